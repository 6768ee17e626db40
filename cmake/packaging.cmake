# Binary packages with CPack, of the programs and their documentation (the
# "tools" component): a .tar.gz and a .deb on Linux, a .zip of the three
# .exe files on Windows. Made from the release preset: `cpack --preset release`.
set(CPACK_PACKAGE_NAME zu-tools)
set(CPACK_PACKAGE_VENDOR "The zu tools authors")
set(CPACK_PACKAGE_CONTACT "The zu tools authors <zu-tools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test-output converter, test reporter and build-ID tool of a compiler toolchain")
set(CPACK_PACKAGE_DESCRIPTION
  "trovel turns the verbose text of a compiled test program into JSON event lines; trovel-report writes JUnit XML and a readable summary from those events; kestrel prints the build ID recorded in executables and archives and rewrites its content hash in place.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Only the programs and their documentation; the libraries and headers come
# with `cmake --install`.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};tools;/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/zu-tools")
  # The shared libraries the programs need, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
endif()

include(CPack)
