// Tests of files on POSIX hosts: names the system cannot take, directories,
// and permissions, with the system's own texts.
#include "base/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/file_testing.h"

namespace zu::base {
namespace {

using testing::FileTest;

TEST_F(FileTest, ANameWithANulByteOpensNothing) {
  std::string path = Make("cut", "x");
  std::string bad = path + std::string("\0tail", 5);
  auto f = File::OpenReadWrite(bad);
  ASSERT_FALSE(f.ok());
  const Error& err = f.error();
  EXPECT_EQ(err.message(), "open " + bad + ": Invalid argument");
}

TEST_F(FileTest, ReadingADirectoryFailsWithTheSystemText) {
  auto f = MustOpen(dir_.string());
  std::string buf(4, '\0');
  IoResult r = f->Read(buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err.message(), "read " + dir_.string() + ": Is a directory");
  EXPECT_EQ(f->ReadAt(buf, 0).err.message(), "read " + dir_.string() + ": Is a directory");
}

TEST_F(FileTest, OpenWithoutPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  std::string path = Make("locked", "x");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  auto f = File::OpenReadWrite(path);
  ASSERT_FALSE(f.ok());
  const Error& err = f.error();
  EXPECT_EQ(err.message(), "open " + path + ": Permission denied");
}

// Opening a FIFO that has no writer waits for none, and a FIFO is refused:
// it has no offsets to read at.
TEST_F(FileTest, AFifoIsRefusedAtOnce) {
  const std::string path = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  for (bool rw : {false, true}) {
    auto f = rw ? File::OpenReadWrite(path) : File::Open(path);
    ASSERT_FALSE(f.ok());
    const Error& err = f.error();
    EXPECT_EQ(err.message(),
              "open " + path + ": not a file that can be read at an offset (a pipe, FIFO, socket or terminal)");
  }
}

// A new file is made with mode 0600 and never through a symbolic link, not
// even a dangling one; a file opened without following links is a regular
// file, and neither a link, a directory nor a FIFO (which it does not wait
// on) is one.
TEST_F(FileTest, NoLinkIsFollowed) {
  const std::string target = Make("target", "x");
  const std::string link = (dir_ / "link").string();
  const std::string dangling = (dir_ / "dangling").string();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(File::CreateNew(link).error().message(), "create " + link + ": File exists");
  EXPECT_EQ(File::CreateNew(dangling).error().message(), "create " + dangling + ": File exists");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));

  const std::string made = (dir_ / "made").string();
  const mode_t old = umask(0);
  auto f = File::CreateNew(made);
  umask(old);
  ASSERT_TRUE(f.ok()) << f.error().message();
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(File::OpenRegularNoFollow(link).error().message(), "open " + link + ": Too many levels of symbolic links");
  EXPECT_EQ(File::OpenRegularNoFollow(fifo).error().message(), "open " + fifo + ": not a regular file");
  EXPECT_EQ(File::OpenRegularNoFollow(dir_.string()).error().message(),
            "open " + dir_.string() + ": not a regular file");
  EXPECT_EQ(CurrentUser().value(), "uid " + std::to_string(geteuid()));
}

}  // namespace
}  // namespace zu::base
