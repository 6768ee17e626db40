// Tests of the rewrite record: its text read back exactly, whatever bytes
// the IDs hold; every other text refused; the record file made new and read
// back with its owner.
#include "kestrel/rewrite_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "testing/support.h"

namespace zu::kestrel {
namespace {

using zu::testing::ReadFileBytes;
using zu::testing::TempDir;
using zu::testing::WriteFileBytes;

const rewriteRecord kRecord{.device = 2049,
                            .index = 18446744073709551615u,
                            .size = 1234567,
                            .oldID = std::string("a\nb\0c/ABCDEFGHIJKLMNOPQRST", 26),
                            .newID = std::string("a\nb\0c/\xff\x80QRSTUVWXYZabcdefgh", 26),
                            .signature = {4096, 4400}};

TEST(RewriteRecord, TextRoundTrips) {
  const std::string text = encodeRecord(kRecord);
  EXPECT_TRUE(text.starts_with("kestrel rewrite record 1\nfile 2049 18446744073709551615 1234567\nold 610a62")) << text;
  base::Result<rewriteRecord> back = decodeRecord(text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(back.value() == kRecord);
  EXPECT_TRUE(decodeRecord(encodeRecord(rewriteRecord{})).value() == rewriteRecord{});
}

TEST(RewriteRecord, AnyOtherTextIsRefused) {
  const std::string good = encodeRecord(kRecord);
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::vector<std::string> bad = {
      "",
      good.substr(0, good.size() - 1),  // the last line feed missing
      good + "more\n",
      with("record 1", "record 2"),
      with("file 2049", "file 02049"),
      with("file 2049", "file -2049"),
      with("1234567", "1234567 8"),
      with("1234567", "-1"),
      with("old 61", "old 6"),
      with("old 61", "old 6G"),
      with("old 61", "old 61 "),
      with("new ", "new"),
      with("signature 4096 4400", "signature 4400 4096"),
      with("signature 4096 4400", "signature 4096"),
      with("file ", "File "),
      "hello\n",
  };
  for (const std::string& text : bad) {
    base::Result<rewriteRecord> got = decodeRecord(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().message(), "not a rewrite record");
  }
}

TEST(RewriteRecord, TheRecordFile) {
  TempDir tmp("zu-record");
  const std::string file = tmp.Path("prog.exe");
  const std::string path = recordPath(file);
  EXPECT_EQ(path, file + ".kestrel-rewrite");
  EXPECT_FALSE(readRecord(path).value().has_value());

  for (bool sync : {false, true}) {
    ASSERT_EQ(writeRecord(path, kRecord, sync).value(), true);
    base::Result<std::optional<storedRecord>> got = readRecord(path);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_TRUE(got.value().has_value());
    EXPECT_EQ(got.value()->bytes, encodeRecord(kRecord));
    EXPECT_EQ(got.value()->owner, base::CurrentUser().value());
    // A second record is never made over the first.
    EXPECT_EQ(writeRecord(path, rewriteRecord{}, sync).value(), false);
    EXPECT_EQ(ReadFileBytes(path), encodeRecord(kRecord));
    std::filesystem::remove(path);
  }
  // No directory to make it in.
  EXPECT_EQ(writeRecord(tmp.Path("missing/prog.kestrel-rewrite"), kRecord, true).value(), false);

  WriteFileBytes(path, std::string(kMaxRecordBytes + 1, 'x'));
  EXPECT_EQ(readRecord(path).error().message(), path + ": longer than a rewrite record");
}

}  // namespace
}  // namespace zu::kestrel
