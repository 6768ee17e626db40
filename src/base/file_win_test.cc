// Tests of files on Windows: directories and files held by others, and
// UTF-8 names, with the system's own texts.
#include "base/file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/win_text.h"
#include "testing/file_testing.h"

namespace zu::base {
namespace {

using testing::FileTest;

namespace fs = std::filesystem;

std::string Text(DWORD code) { return win::errorText(code); }

TEST_F(FileTest, DirectoriesAndFilesInUseAreRefused) {
  auto d = File::Open(dir_.string());
  ASSERT_FALSE(d.ok());
  const Error& err = d.error();
  EXPECT_EQ(err.message(), "open " + dir_.string() + ": " + Text(ERROR_ACCESS_DENIED));

  // Another holder that lets others read but not write: reading is still
  // allowed, writing is refused, and the file stays as it was.
  std::string path = Make("held", "x");
  win::ownedHandle held(
      CreateFileW(win::widen(path)->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held.valid());
  auto f = File::OpenReadWrite(path);
  ASSERT_FALSE(f.ok());
  const Error& rwErr = f.error();
  EXPECT_EQ(rwErr.message(), "open " + path + ": " + Text(ERROR_SHARING_VIOLATION));
  EXPECT_NE(MustOpen(path), nullptr);
  held.reset();
  EXPECT_EQ(Slurp(path), "x");
}

TEST_F(FileTest, NamesAreUtf8) {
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
  auto g = File::OpenReadWrite(bad);
  ASSERT_FALSE(g.ok());
  const Error& err = g.error();
  EXPECT_EQ(err.message(), "open " + bad + ": " + Text(ERROR_INVALID_NAME));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zu::base
