// Tests of the host name: what a report shows for the system's answer, and
// the answer of this machine.
#include "base/host_name.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include <cstring>

namespace zu::base {
namespace {

TEST(HostName, ShownLowerCasedOrAsLocalhost) {
  struct {
    std::optional<std::string_view> raw;
    std::string want;
  } cases[] = {
      {"build-07", "build-07"},
      {"CI-Runner.Example.COM", "ci-runner.example.com"},
      {"Caf\xc3\x89-\xc3\xa9", "caf\xc3\x89-\xc3\xa9"},  // only ASCII letters change
      {"", "localhost"},
      {std::nullopt, "localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(HostNameOf(c.raw), c.want) << (c.raw ? *c.raw : "(none)");
}

TEST(HostName, ThisMachine) {
  const std::string name = HostName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.find('\0'), std::string::npos);
  for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
#ifndef _WIN32
  // The node name uname gives is the same name.
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(name, HostNameOf(std::string_view(u.nodename, strnlen(u.nodename, sizeof u.nodename))));
#endif
}

}  // namespace
}  // namespace zu::base
