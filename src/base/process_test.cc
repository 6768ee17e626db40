// Tests of the host-independent half of running a program: the text of
// Windows exit codes.
#include "base/process.h"

#include <gtest/gtest.h>

namespace zu::base {
namespace {

TEST(WindowsExitTextTest, DecimalBelow65536HexAbove) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1, "exit status 1"},
      {3, "exit status 3"},
      {65535, "exit status 65535"},
      {65536, "exit status 0x10000"},
      {0xC0000005, "exit status 0xc0000005"},
      {0xFFFFFFFF, "exit status 0xffffffff"},
  };
  for (const auto& [code, want] : cases) EXPECT_EQ(WindowsExitText(code), want);
}

}  // namespace
}  // namespace zu::base
