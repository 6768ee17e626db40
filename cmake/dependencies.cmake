# Third-party libraries: zlib everywhere; SHA-256 from libcrypto on POSIX hosts
# and from the system's BCrypt on Windows; GoogleTest for the tests.
# Self-contained programs take the archives of zlib and libcrypto.
if(ZU_STATIC_DEPS)
  set(ZLIB_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(ZLIB REQUIRED)

if(WIN32)
  add_library(zu_crypto INTERFACE)
  target_link_libraries(zu_crypto INTERFACE bcrypt)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(zu_crypto INTERFACE)
  target_link_libraries(zu_crypto INTERFACE OpenSSL::Crypto)
endif()

if(BUILD_TESTING)
  find_package(GTest QUIET)
  if(GTest_FOUND AND NOT CMAKE_CROSSCOMPILING)
    add_library(zu_gtest_main INTERFACE)
    target_link_libraries(zu_gtest_main INTERFACE GTest::gtest GTest::gtest_main GTest::gmock)
  else()
    # Cross builds compile GoogleTest from the sources the distribution ships.
    set(ZU_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ZU_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(zu_gtest_main INTERFACE)
    target_link_libraries(zu_gtest_main INTERFACE gtest gtest_main gmock)
  endif()
endif()
