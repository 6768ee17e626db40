// Tests for the exported reads: open failures, files too short
// to be recognised, and a read through the real file.
#include "zu/kestrel/kestrel.h"

#include <gtest/gtest.h>

#include "kestrel/marker.h"
#include "kestrel/test_fixtures.h"

namespace zu::kestrel {
namespace {

using testing::expectId;
using testing::TempDir;
using testing::WriteFileBytes;

std::string marker(std::string_view content) {
  return std::string(zuBuildPrefix) + std::string(content) + std::string(zuBuildEnd);
}

TEST(ReadBuildId, FileErrorsAndShortFiles) {
  TempDir tmp;
  IdResult missing = ReadBuildId(tmp.Path("nope"));
  EXPECT_TRUE(missing.err.message().starts_with("open " + tmp.Path("nope") + ": ")) << missing.err.message();
#ifndef _WIN32
  EXPECT_EQ(missing.err.message(), "open " + tmp.Path("nope") + ": No such file or directory");
#endif

  for (size_t n : {0, 7}) {
    WriteFileBytes(tmp.Path("short"), std::string(n, 'a'));
    IdResult r = ReadBuildId(tmp.Path("short"));
    EXPECT_EQ(r.err, base::Eof()) << n << " bytes: " << r.err.message();
  }
  // Eight bytes is enough to be scanned.
  WriteFileBytes(tmp.Path("eight"), "12345678");
  expectId(ReadBuildId(tmp.Path("eight")), "");

  WriteFileBytes(tmp.Path("pe"), "MZ" + marker("disk/id"));
  expectId(ReadBuildId(tmp.Path("pe")), "disk/id");
}

}  // namespace
}  // namespace zu::kestrel
