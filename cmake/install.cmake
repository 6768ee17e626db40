# What `cmake --install` puts where (GNUInstallDirs): the programs of
# ZU_PROGRAMS, their manual pages, the documentation and the license
# (component "tools"); the libraries, their public headers, the CMake package
# zu and the pkg-config file zu.pc (component "dev").
include(CMakePackageConfigHelpers)

set(ZU_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zu)

install(TARGETS ${ZU_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# Self-contained programs over a shared simdjson (Debian packages no static
# one): the library goes beside them, in lib/ of the archive, with its
# copyright, and trovel-report looks there first (RUNPATH $ORIGIN/../lib), so
# that the programs run where simdjson is not installed.
if(ZU_STATIC_DEPS AND ZU_SIMDJSON AND TARGET trovel-report AND NOT WIN32)
  get_target_property(configs simdjson::simdjson IMPORTED_CONFIGURATIONS)
  list(GET configs 0 config)
  get_target_property(simdjson_file simdjson::simdjson IMPORTED_LOCATION_${config})
  get_target_property(simdjson_soname simdjson::simdjson IMPORTED_SONAME_${config})
  if(NOT simdjson_file OR NOT simdjson_soname)
    message(FATAL_ERROR "simdjson's CMake package names no shared library to carry beside the programs")
  endif()
  install(FILES ${simdjson_file} DESTINATION lib RENAME ${simdjson_soname} COMPONENT tools)
  set_target_properties(trovel-report PROPERTIES INSTALL_RPATH "\$ORIGIN/../lib")
  # Debian's package of the library is named after its soname: libsimdjson14.
  string(REGEX REPLACE "^(.*)\\.so\\.([0-9]+)$" "\\1\\2" simdjson_package ${simdjson_soname})
  set(ZU_SIMDJSON_COPYRIGHT "/usr/share/doc/${simdjson_package}/copyright" CACHE FILEPATH
    "simdjson's copyright, carried with the library in the self-contained programs' archive")
  if(NOT EXISTS ${ZU_SIMDJSON_COPYRIGHT})
    message(FATAL_ERROR "simdjson's copyright not found at ${ZU_SIMDJSON_COPYRIGHT} (set ZU_SIMDJSON_COPYRIGHT)")
  endif()
  install(FILES ${ZU_SIMDJSON_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME simdjson-copyright COMPONENT tools)
endif()
# The list for scripts that check what was installed or packaged (.ci/run).
list(JOIN ZU_PROGRAMS "\n" programs)
file(WRITE ${CMAKE_BINARY_DIR}/programs.txt "${programs}\n")

# --- manual pages -------------------------------------------------------------
# Installed compressed, as distributions ship them. The Windows archive gets
# them rendered as plain text instead, when groff is there to render them.
set(ZU_MAN_PAGES ${ZU_PROGRAMS})
if(NOT WIN32)
  find_program(ZU_GZIP gzip REQUIRED)
  foreach(page IN LISTS ZU_MAN_PAGES)
    set(src ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${ZU_GZIP} -9nc ${src} > ${out}
      DEPENDS ${src} VERBATIM)
    list(APPEND ZU_MAN_OUTPUTS ${out})
  endforeach()
  add_custom_target(zu_man ALL DEPENDS ${ZU_MAN_OUTPUTS})
  install(FILES ${ZU_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
else()
  find_program(ZU_GROFF groff)
  if(ZU_GROFF)
    foreach(page IN LISTS ZU_MAN_PAGES)
      set(src ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
      set(out ${CMAKE_BINARY_DIR}/man/${page}.txt)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env GROFF_NO_SGR=1
                ${ZU_GROFF} -man -Tascii -P-bcou ${src} > ${out}
        DEPENDS ${src} VERBATIM)
      list(APPEND ZU_MAN_OUTPUTS ${out})
    endforeach()
    add_custom_target(zu_man ALL DEPENDS ${ZU_MAN_OUTPUTS})
    install(FILES ${ZU_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
  endif()
endif()

# --- documentation and license --------------------------------------------------
# Laid out as in the source tree, so that the README's links to docs/ and
# examples/ work where it is installed too.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
install(FILES docs/api.md docs/windows.md docs/report.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT tools)
install(FILES examples/verbose.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT tools)
install(FILES examples/consumer/CMakeLists.txt examples/consumer/main.cc
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/consumer COMPONENT tools)

# --- libraries, headers, CMake package, pkg-config ----------------------------
install(TARGETS ${ZU_INSTALLED_LIBRARIES} EXPORT zuTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_COMPONENT dev)
# The public headers: the include/ tree as it is, headers only.
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.h")
install(EXPORT zuTargets NAMESPACE zu:: DESTINATION ${ZU_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/zuConfig.cmake.in ${CMAKE_BINARY_DIR}/zuConfig.cmake
  INSTALL_DESTINATION ${ZU_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zuConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zuConfig.cmake ${CMAKE_BINARY_DIR}/zuConfigVersion.cmake
  DESTINATION ${ZU_CMAKE_DIR} COMPONENT dev)

if(NOT WIN32)
  file(RELATIVE_PATH ZU_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" ZU_PC_TO_PREFIX "${ZU_PC_TO_PREFIX}")
  if(BUILD_SHARED_LIBS)
    set(ZU_PC_REQUIRES "")
    set(ZU_PC_LIBS "-lzu")
  else()
    set(ZU_PC_REQUIRES "zlib libcrypto")
    set(ZU_PC_LIBS "-lzu_trovel -lzu_kestrel -lzu_codesign -lzu_objfile -lzu_sha256 -lzu_base")
  endif()
  configure_file(cmake/zu.pc.in ${CMAKE_BINARY_DIR}/zu.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/zu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()
