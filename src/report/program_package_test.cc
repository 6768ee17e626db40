// The package name of a program run without -p.
#include "report/program_package.h"

#include <gtest/gtest.h>

namespace zu::report {
namespace {

TEST(PackageOfProgram, FileNameWithoutItsEndings) {
  const std::pair<const char*, const char*> cases[] = {
      {"./demo.test", "demo"},
      {"demo.test.exe", "demo"},
      {"C:\\bin\\demo.test.exe", "demo"},
      {"/usr/lib/x/pkg.test", "pkg"},
      {"demo", "demo"},
      {"demo.exe", "demo"},
      {"a.test.test", "a.test"},
      {".test", ".test"},
      {"dir/", ""},
      {"net.http.test", "net.http"},
      {"demo.tests", "demo.tests"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(PackageOfProgram(path), want) << path;
}

}  // namespace
}  // namespace zu::report
