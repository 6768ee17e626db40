# The compiler and linker flags of a Debian package, as dpkg-buildflags gives
# them with every hardening feature on (stack protector, fortified functions,
# PIE, read-only relocations, immediate binding). They come before those of
# the build type; the deb preset's build type adds none of its own.
find_program(ZU_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ZU_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "ZU_DEBIAN_PACKAGE needs dpkg-buildflags: apt-get install dpkg-dev")
endif()

function(zu_dpkg_flag var flag)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ZU_DPKG_BUILDFLAGS} --get ${flag}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

zu_dpkg_flag(zu_cppflags CPPFLAGS)
zu_dpkg_flag(zu_cflags CFLAGS)
zu_dpkg_flag(zu_cxxflags CXXFLAGS)
zu_dpkg_flag(zu_ldflags LDFLAGS)
string(PREPEND CMAKE_C_FLAGS "${zu_cppflags} ${zu_cflags} ")
string(PREPEND CMAKE_CXX_FLAGS "${zu_cppflags} ${zu_cxxflags} ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "${zu_ldflags} ")
string(PREPEND CMAKE_SHARED_LINKER_FLAGS "${zu_ldflags} ")

# Installed programs are stripped as Debian's packaging tools strip them.
set(CMAKE_STRIP ${PROJECT_SOURCE_DIR}/packaging/debian/strip.sh)
