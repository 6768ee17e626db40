// Tests of the write mode as one operation: another process changing the
// file between the hash pass and the rewrite, code signatures over the load
// commands, and the runs in which many occurrences are rewritten.
#include "kestrel/write_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/rewrite.h"
#include "testing/memory_file.h"
#include "testing/support.h"

namespace zu::kestrel {
namespace {

using zu::testing::MemoryFile;
using zu::testing::ReadFileBytes;
using zu::testing::ShellQuote;
using zu::testing::TempDir;
using zu::testing::WriteFileBytes;

const std::string kID = "abc/ABCDEFGHIJKLMNOPQRST";
const std::string kMarker = "\xff Zu build ID: \"" + kID + "\"\n \xff";

std::string Filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 7 + i / 53) % 26);
  return s;
}

// A file whose marker and two more occurrences carry kID.
std::string Program() { return "MZ" + kMarker + Filler(5000) + kID + Filler(3000) + kID + Filler(10); }

TEST(WriteFile, RefusesAFileChangedBetweenThePasses) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog.exe");
  const std::string q = ShellQuote(file);
  const size_t second = Program().find(kID, 100);
  struct Case {
    const char* name;
    std::string cmd;  // what another process does between the passes
  };
  const Case cases[] = {
      {"renamed over by a copy", "cp " + q + " " + q + ".new && mv " + q + ".new " + q},
      {"truncated", "truncate -s 4000 " + q},
      {"grown", "printf tail >> " + q},
      {"an occurrence overwritten",
       "printf XXXX | dd of=" + q + " bs=1 seek=" + std::to_string(second + 5) + " conv=notrunc status=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, Program());
    std::string left;  // the file as the other process left it
    base::Result<std::string> got = writeFileWith(file, kID, [&] {
      ASSERT_TRUE(zu::testing::Run(c.cmd));
      left = ReadFileBytes(file);
    });
    EXPECT_EQ(got.err.message(), file + ": file changed while it was being rewritten; nothing written");
    EXPECT_TRUE(ReadFileBytes(file) == left);
  }

  // Untouched between the passes, the same file is rewritten.
  WriteFileBytes(file, Program());
  base::Result<std::string> got = writeFileWith(file, kID, [] {});
  ASSERT_FALSE(got.err) << got.err.message();
  EXPECT_EQ(ReadFileBytes(file).find(kID), std::string::npos);
  EXPECT_EQ(ReadFileBytes(file).find(got.value), 18u);
}

// A 64-bit little-endian Mach-O header with one code-signature command
// (the header and load commands take 48 bytes), then the marker.
std::string MachoWithSignatureAt(uint32_t dataoff, uint32_t datasize) {
  std::string f;
  auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; i++) f += char(v >> (8 * i));
  };
  for (uint32_t v : {0xfeedfacfu, 0x0100000cu, 0u, 2u, 1u, 16u, 0u, 0u, 0x1du, 16u}) u32(v);
  u32(dataoff);
  u32(datasize);
  return f + kMarker + Filler(600) + kID + Filler(300);
}

TEST(WriteFile, RefusesASignatureOverTheLoadCommands) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("a.out");
  struct Case {
    uint32_t dataoff, datasize;
    bool refused;
  };
  const Case cases[] = {
      {0, 114, true},    // the whole header and more
      {40, 8, true},     // inside the code-signature command itself
      {47, 1, true},     // the last byte of the load commands
      {48, 0, false},    // an empty window
      {800, 60, false},  // behind the load commands and the IDs: excluded from the hash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataoff) + "+" + std::to_string(c.datasize));
    const std::string content = MachoWithSignatureAt(c.dataoff, c.datasize);
    WriteFileBytes(file, content);
    base::Result<std::string> got = WriteFile(file, kID);
    if (c.refused) {
      EXPECT_EQ(got.err.message(), "parse " + file + ": code signature overlaps the Mach-O header and load commands");
      EXPECT_TRUE(ReadFileBytes(file) == content);

      MemoryFile f(content);
      EXPECT_TRUE(Rewrite(f, std::vector<int64_t>{64, 1000}, "abc/BBBBBBBBBBBBBBBBBBBB").Is(errSignatureOverHeader));
      EXPECT_TRUE(f.data() == content);
    } else {
      ASSERT_FALSE(got.err) << got.err.message();
      const std::string out = ReadFileBytes(file);
      EXPECT_EQ(out.size(), content.size());
      EXPECT_EQ(out.find(kID), std::string::npos);
      EXPECT_EQ(out.substr(0, 48), content.substr(0, 48));
    }
  }
}

// Runs of nearby occurrences go in one write each, through a buffer of at
// most 1 MiB; the bytes between them stay as they were.
TEST(Rewrite, CoalescesNearbyOccurrences) {
  const std::string oldID = "old/ID12", newID = "new/ID34";
  std::string content;
  std::vector<int64_t> pos;
  auto add = [&](size_t gap) {
    content += Filler(gap);
    pos.push_back(int64_t(content.size()));
    content += oldID;
  };
  for (int i = 0; i < 200000; i++) add(0);  // 1.6 MB of adjacent IDs: two runs
  for (int i = 0; i < 1000; i++) add(100);  // nearby: the same run as the last ones
  for (int i = 0; i < 3; i++) add(10000);   // far apart: one write each
  content += Filler(7);
  std::string want = content;
  for (int64_t p : pos) want.replace(size_t(p), newID.size(), newID);

  MemoryFile f(content);
  ASSERT_TRUE(HoldsAt(f, pos, oldID).value);
  f.ClearLog();
  ASSERT_FALSE(Rewrite(f, pos, newID));
  EXPECT_TRUE(f.data() == want);
  size_t writes = 0;
  for (const MemoryFile::Access& a : f.log()) {
    if (a.op != MemoryFile::Op::kWriteAt) continue;
    writes++;
    EXPECT_LE(a.size, size_t{1} << 20);
  }
  EXPECT_EQ(writes, 5u);

  EXPECT_TRUE(HoldsAt(f, pos, newID).value);
  EXPECT_FALSE(HoldsAt(f, pos, oldID).value);
  f.data()[size_t(pos[200500]) + 3] = 'x';
  EXPECT_FALSE(HoldsAt(f, pos, newID).value);
  f.data()[size_t(pos[200500]) + 3] = newID[3];
  f.data().resize(size_t(pos.back()) + 3);
  EXPECT_FALSE(HoldsAt(f, pos, newID).value);
}

}  // namespace
}  // namespace zu::kestrel
