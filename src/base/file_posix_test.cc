// Tests of files on POSIX hosts: names the system cannot take, directories,
// and permissions, with the system's own texts.
#include "base/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zu::base
