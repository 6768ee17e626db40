// Tests of the files written and streamed once, on every host: a new file
// written from the start, a read to the end, a rename over an existing file
// (and over one a reader still holds), removal.
#include "base/out_file.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "testing/file_testing.h"

namespace zu::base {
namespace {

using testing::FileTest;

namespace fs = std::filesystem;

std::string readAll(InputFile& in) {
  std::string got;
  std::array<char, 3> buf{};  // small, so that a file takes several reads
  for (;;) {
    IoResult r = in.Read(buf);
    got.append(buf.data(), r.n);
    if (r.err) {
      EXPECT_TRUE(r.err.Is(Eof())) << r.err.message();
      return got;
    }
  }
}

std::unique_ptr<InputFile> mustOpenInput(const std::string& path) {
  auto in = InputFile::Open(path);
  EXPECT_TRUE(in.ok()) << in.error().message();
  return in ? std::move(in).value() : nullptr;
}

TEST_F(FileTest, OutputFileStartsEmptyAndAppends) {
  const std::string path = Make("out", "an older and longer content");
  auto created = OutputFile::Create(path);
  ASSERT_TRUE(created.ok()) << created.error().message();
  auto& out = created.value();
  EXPECT_EQ(out->Write("one ").n, 4u);
  EXPECT_EQ(out->Write("two").n, 3u);
  EXPECT_FALSE(out->Close());
  EXPECT_EQ(Slurp(path), "one two");
  const Error again = out->Close();
  EXPECT_TRUE(again.message().starts_with("close " + path + ": ")) << again.message();
  EXPECT_TRUE(out->Write("x").err);

  auto none = OutputFile::Create((dir_ / "no" / "dir" / "f").string());
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().message().starts_with("open ")) << none.error().message();
}

TEST_F(FileTest, InputFileReadsToTheEnd) {
  auto in = mustOpenInput(Make("in", "a few bytes\n"));
  ASSERT_TRUE(in);
  EXPECT_EQ(readAll(*in), "a few bytes\n");
  auto missing = InputFile::Open((dir_ / "absent").string());
  ASSERT_FALSE(missing.ok());
  const Error& err = missing.error();
  EXPECT_TRUE(err.message().starts_with("open " + (dir_ / "absent").string() + ": ")) << err.message();
}

TEST_F(FileTest, RenameOverAnExistingFile) {
  const std::string to = Make("report.xml", "old report");
  const std::string from = Make("report.xml.tmp", "new report");
  {
    // A reader that opened the old file keeps reading it whole. (On Windows
    // the name of a file held open cannot be taken over: the rename fails
    // and leaves both files as they were.)
    auto reader = mustOpenInput(to);
    ASSERT_TRUE(reader);
    const Error busy = RenameOver(from, to);
#ifdef _WIN32
    EXPECT_TRUE(busy.message().starts_with("rename " + from + ": ")) << busy.message();
    EXPECT_EQ(Slurp(from), "new report");
#else
    EXPECT_FALSE(busy) << busy.message();
#endif
    EXPECT_EQ(readAll(*reader), "old report");
  }
  if (fs::exists(from)) {
    ASSERT_FALSE(RenameOver(from, to));
  }
  EXPECT_EQ(Slurp(to), "new report");
  EXPECT_FALSE(fs::exists(from));

  // A name the file cannot take leaves both where they were.
  fs::create_directory(dir_ / "taken");
  const std::string other = Make("other.tmp", "other");
  const Error err = RenameOver(other, (dir_ / "taken").string());
  EXPECT_TRUE(err.message().starts_with("rename " + other + ": ")) << err.message();
  EXPECT_EQ(Slurp(other), "other");
  EXPECT_TRUE(fs::is_directory(dir_ / "taken"));

  EXPECT_FALSE(RemoveFile(other));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(RemoveFile(other).message().starts_with("remove " + other + ": "));
}

}  // namespace
}  // namespace zu::base
