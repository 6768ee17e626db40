# Binary packages with CPack, of the programs and their documentation (the
# "tools" component): a .tar.gz of self-contained programs (release preset),
# a .deb of programs linked to the system's shared libraries (deb preset), a
# .zip of the .exe files on Windows (windows preset). `cpack --preset NAME`.
set(CPACK_PACKAGE_NAME zu-tools)
set(CPACK_PACKAGE_VENDOR "The zu tools authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test-output converter, test reporter and build-ID tool of a compiler toolchain")
# Lines of at most 79 characters, as the Debian control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "trovel turns the verbose text of a compiled test program into JSON event\n"
  "lines, one event per line, reading the text from its standard input or\n"
  "running the test program itself.\n"
  "\n"
  "trovel-report writes a JUnit XML report and a readable summary from those\n"
  "events, read from files or from a test program it runs itself.\n"
  "\n"
  "kestrel prints the build ID recorded in ELF and Mach-O executables, package\n"
  "archives and object archives, and rewrites its content hash in place.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
# The programs go into every package stripped.
set(CPACK_STRIP_FILES ON)
# Only the programs and their documentation; the libraries and headers come
# with `cmake --install`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};tools;/")

# Who answers for the .deb, and where the project lives: set by whoever builds
# the package. The maintainer defaults to the name and address that Debian's
# own tools read (DEBFULLNAME and DEBEMAIL), else to the git identity of the
# one configuring, else to the author of the sources' latest commit; the
# homepage to none (no Homepage field).
set(ZU_PACKAGE_MAINTAINER "" CACHE STRING "Maintainer of the .deb, \"Name <address>\"")
set(ZU_PACKAGE_HOMEPAGE "" CACHE STRING "Homepage field of the .deb (left out when empty)")
if(ZU_DEBIAN_PACKAGE AND NOT ZU_PACKAGE_MAINTAINER)
  if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    find_package(Git QUIET)
    if(Git_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(name AND email)
        set(maintainer "${name} <${email}>")
      else()
        # No identity of one's own: whoever made the sources' latest commit.
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%an\ <%ae> WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
          OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
    endif()
  endif()
  if(NOT maintainer)
    message(FATAL_ERROR "The .deb needs a maintainer: configure with "
      "-DZU_PACKAGE_MAINTAINER=\"Name <address>\" (or set DEBFULLNAME and DEBEMAIL)")
  endif()
  set(ZU_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING "Maintainer of the .deb, \"Name <address>\"" FORCE)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
elseif(ZU_DEBIAN_PACKAGE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_CONTACT "${ZU_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZU_PACKAGE_MAINTAINER}")
  if(ZU_PACKAGE_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZU_PACKAGE_HOMEPAGE}")
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: the shared libraries the programs link, as dpkg-shlibdeps finds
  # them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # What a Debian package carries beside the documents: the machine-readable
  # copyright file and the changelog, compressed as Debian's tools do it.
  install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
  # lintian's notes that do not apply, each with its reason in the file.
  install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME ${CPACK_PACKAGE_NAME} COMPONENT tools)
  configure_file(packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
  set(changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${ZU_GZIP} -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
  add_custom_target(zu_changelog ALL DEPENDS ${changelog_gz})
  install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
else()
  set(CPACK_GENERATOR TGZ)
endif()

include(CPack)
