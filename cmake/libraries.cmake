# The libraries as a project that embeds them sees them: zu::trovel,
# zu::kestrel and zu::base, either static archives or one shared library
# (BUILD_SHARED_LIBS) exporting only the public API.
#
# Inside this build every library is a static archive, which the programs and
# the tests link whatever kind is installed: they use internal code that the
# shared library does not export. The archives are position-independent, so
# that the installed ones can go into a consumer's own shared library, and
# compiled with hidden visibility, so that only what include/zu/ marks ZU_API
# leaves a shared library built from them.

set(ZU_LIBRARIES zu_base zu_sha256 zu_crypto zu_objfile zu_codesign zu_kestrel zu_trovel)
# The libraries whose headers are under include/zu/, the others' users.
set(ZU_PUBLIC_LIBRARIES base kestrel trovel)

foreach(lib IN LISTS ZU_LIBRARIES)
  string(REGEX REPLACE "^zu_" "" short ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${short})
  add_library(zu::${short} ALIAS ${lib})
  get_target_property(type ${lib} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    # The headers need C++20, and so does whoever includes them.
    target_compile_features(${lib} PUBLIC cxx_std_20)
    set_target_properties(${lib} PROPERTIES
      POSITION_INDEPENDENT_CODE ON
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
endforeach()

if(NOT BUILD_SHARED_LIBS)
  set(ZU_INSTALLED_LIBRARIES ${ZU_LIBRARIES})
  return()
endif()

if(WIN32 OR APPLE)
  message(FATAL_ERROR "BUILD_SHARED_LIBS=ON builds an ELF shared library (Linux and the like); "
    "configure this host's build without it to install static libraries")
endif()

# One shared library of every library's objects: the libraries share the
# base layer and its values (Eof() is recognised by identity), so they must
# not each carry a copy of it. The SONAME changes with the major version
# only; the version script exports the zu:: names that survived the hidden
# visibility, and nothing of the C++ library's templates.
set(zu_objects)
foreach(lib IN LISTS ZU_LIBRARIES)
  get_target_property(type ${lib} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND zu_objects $<TARGET_OBJECTS:${lib}>)
  endif()
endforeach()
add_library(zu_shared SHARED ${zu_objects})
set(zu_version_script ${PROJECT_SOURCE_DIR}/cmake/libzu.map)
set_target_properties(zu_shared PROPERTIES
  OUTPUT_NAME zu
  EXPORT_NAME zu
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${zu_version_script})
target_link_options(zu_shared PRIVATE -Wl,--version-script=${zu_version_script} -Wl,--no-undefined)
target_link_libraries(zu_shared PRIVATE ZLIB::ZLIB OpenSSL::Crypto)
target_compile_features(zu_shared PUBLIC cxx_std_20)
target_include_directories(zu_shared INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The targets a consumer links, the same names as with the archives.
set(ZU_INSTALLED_LIBRARIES zu_shared)
foreach(short IN LISTS ZU_PUBLIC_LIBRARIES)
  add_library(zu_${short}_api INTERFACE)
  set_target_properties(zu_${short}_api PROPERTIES EXPORT_NAME ${short})
  target_link_libraries(zu_${short}_api INTERFACE zu_shared)
  list(APPEND ZU_INSTALLED_LIBRARIES zu_${short}_api)
endforeach()
