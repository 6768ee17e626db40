// Tests of files on Windows: positioned reads and writes that leave the
// sequential position alone, UTF-8 names, and the system's error texts.
#include "base/file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/win_text.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class FileWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zu-file-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Make(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::unique_ptr<File> MustOpen(const std::string& path, bool rw = false) {
    auto [f, err] = rw ? File::OpenReadWrite(path) : File::Open(path);
    EXPECT_FALSE(err) << err.message();
    return std::move(f);
  }
  static std::string Text(DWORD code) { return win::ErrorText(code); }

  fs::path dir_;
};

TEST_F(FileWinTest, OpenMissingFileNeverCreatesIt) {
  std::string path = (dir_ / "absent").string();
  for (bool rw : {false, true}) {
    auto [f, err] = rw ? File::OpenReadWrite(path) : File::Open(path);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(err.message(), "open " + path + ": " + Text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(err.op(), "open");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileWinTest, PositionedReadsAndWritesLeaveThePositionAlone) {
  std::string path = Make("p", "0123456789abcdef");
  auto f = MustOpen(path, true);
  std::string buf(3, '\0');
  ASSERT_FALSE(ReadFull(*f, buf).err);
  EXPECT_EQ(buf, "012");

  std::string at(4, '\0');
  IoResult r = f->ReadAt(at, 10);
  EXPECT_EQ(r.n, 4u);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(at, "abcd");

  r = f->WriteAt("XY", 4);
  EXPECT_EQ(r.n, 2u);
  EXPECT_FALSE(r.err);

  // The sequential read carries on at offset 3 and sees the positioned write.
  ASSERT_FALSE(ReadFull(*f, buf).err);
  EXPECT_EQ(buf, "3XY");

  ASSERT_FALSE(f->Seek(14));
  r = f->Read(buf);
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(buf.substr(0, 2), "ef");
  r = f->Read(buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(r.err == Eof());
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(Slurp(path), "0123XY6789abcdef");
}

TEST_F(FileWinTest, ReadAtPastTheEndReportsWhatArrived) {
  auto f = MustOpen(Make("s", "abcdef"));
  struct Case {
    int64_t off;
    size_t size;
    std::string want;
    bool eof;
  };
  const Case cases[] = {
      {0, 6, "abcdef", false}, {4, 6, "ef", true}, {6, 1, "", true},
      {100, 3, "", true},      {3, 0, "", false},  {INT64_MAX, 4, "", true},
      {INT64_MAX - 1, 4, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.off);
    std::string buf(c.size, '\0');
    IoResult r = f->ReadAt(buf, c.off);
    EXPECT_EQ(buf.substr(0, r.n), c.want);
    if (c.eof) {
      EXPECT_TRUE(r.err == Eof()) << r.err.message();
    } else {
      EXPECT_FALSE(r.err) << r.err.message();
    }
  }
}

TEST_F(FileWinTest, OpenReadWriteNeitherTruncatesNorExtends) {
  std::string path = Make("rw", "keep me");
  auto f = MustOpen(path, true);
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(Slurp(path), "keep me");
  f = MustOpen(path, true);
  EXPECT_EQ(f->WriteAt("ME", 5).n, 2u);
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(Slurp(path), "keep ME");
}

TEST_F(FileWinTest, FailuresArePathErrors) {
  std::string path = Make("e", "data");
  auto f = MustOpen(path);
  std::string buf(2, '\0');
  struct Case {
    const char* what;
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {"write to read-only", f->WriteAt("x", 0).err,
       "write " + path + ": " + Text(ERROR_ACCESS_DENIED)},
      {"negative read offset", f->ReadAt(buf, -1).err, "read " + path + ": negative offset"},
      {"negative write offset", f->WriteAt("x", -5).err, "write " + path + ": negative offset"},
      {"write past the largest offset", f->WriteAt("abcd", INT64_MAX - 1).err,
       "write " + path + ": " + Text(ERROR_FILE_TOO_LARGE)},
      {"negative seek", f->Seek(-1), "seek " + path + ": negative offset"},
      {"first close", f->Close(), ""},
      {"second close", f->Close(), "close " + path + ": file already closed"},
      {"read after close", f->Read(buf).err, "read " + path + ": file already closed"},
      {"read at after close", f->ReadAt(buf, 0).err, "read " + path + ": file already closed"},
      {"seek after close", f->Seek(0), "seek " + path + ": file already closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.err.message(), c.want);
    EXPECT_EQ(c.err.is_path_error(), !c.want.empty());
  }
  EXPECT_EQ(Slurp(path), "data");
}

TEST_F(FileWinTest, DirectoriesAndFilesInUseAreRefused) {
  auto [d, err] = File::Open(dir_.string());
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(err.message(), "open " + dir_.string() + ": " + Text(ERROR_ACCESS_DENIED));

  // Another holder that lets others read but not write: reading is still
  // allowed, writing is refused, and the file stays as it was.
  std::string path = Make("held", "x");
  win::OwnedHandle held(CreateFileW(win::Widen(path)->c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.valid());
  auto [f, rw_err] = File::OpenReadWrite(path);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(rw_err.message(), "open " + path + ": " + Text(ERROR_SHARING_VIOLATION));
  EXPECT_NE(MustOpen(path), nullptr);
  held.Reset();
  EXPECT_EQ(Slurp(path), "x");
}

TEST_F(FileWinTest, NamesAreUtf8) {
  // "é€😀", made through the UTF-16 name the system sees.
  const std::string name = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  fs::path wide = dir_ / fs::path(L"\u00e9\u20ac\U0001F600");
  std::ofstream(wide, std::ios::binary) << "wide";
  auto f = MustOpen((dir_ / "").string() + name, true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->WriteAt("W", 0).n, 1u);
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(Slurp(wide), "Wide");

  // Bytes that are not UTF-8 name no file at all; nothing is created.
  std::string bad = (dir_ / "").string() + "bad\xff";
  auto [g, err] = File::OpenReadWrite(bad);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(err.message(), "open " + bad + ": " + Text(ERROR_INVALID_NAME));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace base
