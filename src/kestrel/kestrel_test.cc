// Tests for the exported reads: open failures, files too short
// to be recognised, and a read through the real file.
#include "zu/kestrel/kestrel.h"

#include <gtest/gtest.h>

#include "kestrel/marker.h"
#include "kestrel/test_fixtures.h"

namespace zu::kestrel {
namespace {

using testing::expectId;
using testing::MemoryFile;
using testing::TempDir;
using testing::WriteFileBytes;

std::string marker(std::string_view content) {
  return std::string(zuBuildPrefix) + std::string(content) + std::string(zuBuildEnd);
}

TEST(ReadBuildId, FileErrorsAndShortFiles) {
  TempDir tmp;
  IdResult missing = ReadBuildId(tmp.Path("nope"));
  EXPECT_TRUE(missing.error().message().starts_with("open " + tmp.Path("nope") + ": ")) << missing.error().message();
#ifndef _WIN32
  EXPECT_EQ(missing.error().message(), "open " + tmp.Path("nope") + ": No such file or directory");
#endif

  for (size_t n : {0, 7}) {
    WriteFileBytes(tmp.Path("short"), std::string(n, 'a'));
    IdResult r = ReadBuildId(tmp.Path("short"));
    EXPECT_EQ(r.error(), base::Eof()) << n << " bytes: " << r.error().message();
  }
  // Eight bytes is enough to be scanned.
  WriteFileBytes(tmp.Path("eight"), "12345678");
  expectId(ReadBuildId(tmp.Path("eight")), "");

  WriteFileBytes(tmp.Path("pe"), "MZ" + marker("disk/id"));
  expectId(ReadBuildId(tmp.Path("pe")), "disk/id");
}

// The open file and the bytes in memory read as the named file does, with
// the same errors and kinds, whatever the open file's read position.
TEST(ReadBuildId, OpenFileAndMemoryReadAsTheNamedFile) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string bytes;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"a marker", "MZ" + marker("mem/id") + std::string(5000, 'x'), ErrorKind::kNone},
      {"too short to be recognised", "1234567", ErrorKind::kMalformed},
      {"an archive cut inside a member header", "!<arch>\nname/           0", ErrorKind::kMalformed},
      {"a truncated ELF header",
       "\x7f"
       "ELF\x02\x01\x01" +
           std::string(20, '\0'),
       ErrorKind::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(tmp.Path("f"), c.bytes);
    IdResult byName = ReadBuildId(tmp.Path("f"));
    EXPECT_EQ(KindOf(base::ErrorOf(byName)), c.kind) << base::ErrorOf(byName).message();
    IdResult inMemory = ReadBuildIdFromMemory(c.bytes, tmp.Path("f"));
    EXPECT_EQ(base::ErrorOf(inMemory).message(), base::ErrorOf(byName).message());
    if (inMemory && byName) {
      EXPECT_EQ(inMemory.value(), byName.value());
    }
    for (int64_t pos : {int64_t{0}, int64_t{3}, int64_t(c.bytes.size()) + 10}) {
      MemoryFile f(c.bytes);
      ASSERT_FALSE(f.Seek(pos));
      IdResult open = ReadBuildIdFrom(f, tmp.Path("f"));
      EXPECT_EQ(base::ErrorOf(open).message(), base::ErrorOf(byName).message()) << pos;
      if (open && byName) {
        EXPECT_EQ(open.value(), byName.value()) << pos;
      }
    }
  }
  EXPECT_EQ(KindOf(ReadBuildId(tmp.Path("nope")).error()), ErrorKind::kIo);
  EXPECT_EQ(KindOf(base::Error()), ErrorKind::kNone);
}

}  // namespace
}  // namespace zu::kestrel
