// The package name run mode gives a program's events when no -p names one:
// the program's file name without its .exe and then its .test ending.
#pragma once

#include <string>
#include <string_view>

namespace zu::report {

// "./demo.test", "bin\demo.test.exe" and "demo" give "demo"; a name that
// is only an ending (".test") is kept whole.
std::string PackageOfProgram(std::string_view path);

}  // namespace zu::report
