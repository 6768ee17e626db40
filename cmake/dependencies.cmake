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
  # GoogleTest with gmock: the installed libraries for a native build, else
  # compiled from the sources the distribution ships (cross builds always).
  set(ZU_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  find_package(GTest QUIET)
  if(GTest_FOUND AND TARGET GTest::gmock AND NOT CMAKE_CROSSCOMPILING)
    add_library(zu_gtest_main INTERFACE)
    target_link_libraries(zu_gtest_main INTERFACE GTest::gtest GTest::gtest_main GTest::gmock)
  elseif(EXISTS ${ZU_GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ZU_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(zu_gtest_main INTERFACE)
    target_link_libraries(zu_gtest_main INTERFACE gtest gtest_main gmock)
  else()
    message(FATAL_ERROR "The tests need GoogleTest with gmock, found neither installed nor as sources in "
      "${ZU_GTEST_SOURCE_DIR}. Install them (Debian: apt-get install libgtest-dev libgmock-dev googletest), "
      "point -DZU_GTEST_SOURCE_DIR at a GoogleTest source tree, or build without the tests: "
      "-DBUILD_TESTING=OFF")
  endif()
endif()

# nlohmann-json (header-only) is trovel-report's JSON library, also where
# simdjson reads its events (src/report/CMakeLists.txt). Without it the other
# programs are still built, unless ZU_ALL_PROGRAMS asks for every one.
set(ZU_NLOHMANN_JSON_DIR "/usr/include/nlohmann" CACHE PATH "Headers of nlohmann-json (the nlohmann directory)")
if(EXISTS ${ZU_NLOHMANN_JSON_DIR}/json.hpp)
  set(ZU_REPORT ON)
else()
  set(ZU_REPORT OFF)
  set(zu_report_missing "nlohmann-json is not in ${ZU_NLOHMANN_JSON_DIR}; Debian's nlohmann-json3-dev brings it: tools/deps.sh installs it")
  if(ZU_ALL_PROGRAMS)
    message(FATAL_ERROR "trovel-report cannot be built, and this build packages every program: ${zu_report_missing}")
  endif()
  message(NOTICE "trovel-report is left out: ${zu_report_missing}")
  list(REMOVE_ITEM ZU_PROGRAMS trovel-report)
endif()

# simdjson reads trovel-report's events where the build finds it (Debian:
# libsimdjson-dev, a shared library only); elsewhere, the 32-bit Windows build
# among them, nlohmann-json's reader does (src/report/CMakeLists.txt).
option(ZU_WITH_SIMDJSON "Read trovel-report's events with simdjson when it is found" ON)
set(ZU_SIMDJSON OFF)
if(ZU_WITH_SIMDJSON AND NOT WIN32)
  find_package(simdjson QUIET)
  if(simdjson_FOUND)
    set(ZU_SIMDJSON ON)
  endif()
endif()
if(NOT ZU_REPORT)
elseif(ZU_SIMDJSON)
  message(STATUS "trovel-report reads its events with simdjson ${simdjson_VERSION}")
else()
  message(STATUS "trovel-report reads its events with nlohmann-json (simdjson not used)")
endif()
