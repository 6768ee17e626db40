// The rule of what a report file replaces, name by name: regular files and
// links to them replaced from beside the file a link names, devices and
// FIFOs written where they are, descriptors, and what is refused; and the
// scratch files, which never write through a name someone planted.
#include "report/report_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/support.h"

namespace zu::report {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `text` as a whole report to `path`: the error's message, or "".
std::string writeReport(const std::string& path, const std::string& text) {
  auto f = ReportFile::For(path);
  if (!f) return f.error().message();
  return WriteReportFile(*f.value(), [&](base::Writer& w) { return w.Write(text).err; }).message();
}

TEST(ReportFile, HowEachNameIsWritten) {
  zu::testing::TempDir dir;
  const std::string d = dir.dir();
  ASSERT_TRUE(
      dir.Run("mkdir sub && echo old >sub/file && ln -s sub/file link && ln -s link chain && "
              "ln -s sub/none dangling && ln -s /dev/null devlink && ln -s /dev/stdout outlink && "
              "mkfifo fifo && ln -s sub dirlink && ln -s loop2 loop1 && ln -s loop1 loop2"));
  using Way = ReportFile::Way;
  const struct {
    std::string path;
    Way way;
    std::string target;
    bool toStdout;
  } cases[] = {
      {"-", Way::kDescriptor, "-", true},
      {"/dev/stdout", Way::kDescriptor, "/dev/stdout", true},
      {"/dev/stderr", Way::kDescriptor, "/dev/stderr", false},
      {"/dev/fd/7", Way::kDescriptor, "/dev/fd/7", false},
      {"/proc/self/fd/1", Way::kDescriptor, "/proc/self/fd/1", true},
      {d + "/outlink", Way::kDescriptor, "/dev/stdout", true},
      {d + "/new", Way::kReplace, d + "/new", false},
      {d + "/sub/file", Way::kReplace, d + "/sub/file", false},
      {d + "/link", Way::kReplace, d + "/sub/file", false},
      {d + "/chain", Way::kReplace, d + "/sub/file", false},
      {d + "/dangling", Way::kReplace, d + "/sub/none", false},
      {"/dev/null", Way::kDevice, "/dev/null", false},
      {d + "/devlink", Way::kDevice, "/dev/null", false},
      {d + "/fifo", Way::kDevice, d + "/fifo", false},
  };
  for (const auto& c : cases) {
    auto f = ReportFile::For(c.path);
    ASSERT_TRUE(f.ok()) << c.path << ": " << f.error().message();
    EXPECT_EQ(f.value()->way(), c.way) << c.path;
    EXPECT_EQ(f.value()->target(), c.target) << c.path;
    EXPECT_EQ(f.value()->ToStdout(), c.toStdout) << c.path;
  }

  // A socket, bound here.
  const std::string sock = dir.Path("sock");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  sock.copy(addr.sun_path, sock.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string rest =
      "; a report replaces only a regular file, or goes to a character device, a FIFO or a "
      "standard stream";
  const struct {
    std::string path, message;
  } refused[] = {
      {d, "write " + d + ": is a directory" + rest},
      {d + "/dirlink", "write " + d + "/dirlink: " + d + "/sub is a directory" + rest},
      {sock, "write " + sock + ": is a socket" + rest},
      {d + "/loop1", "write " + d + "/loop1: too many symbolic links"},
  };
  for (const auto& c : refused) {
    auto f = ReportFile::For(c.path);
    ASSERT_FALSE(f.ok()) << c.path;
    EXPECT_EQ(f.error().message(), c.message);
  }
  ::close(s);

  // A block device (where this user may make one).
  const std::string block = dir.Path("block");
  if (::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0) {
    auto f = ReportFile::For(block);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().message(), "write " + block + ": is a block device" + rest);
  }
}

TEST(ReportFile, ALinkStaysAndTheFileItNamesIsReplacedFromBesideIt) {
  zu::testing::TempDir dir;
  ASSERT_TRUE(dir.Run("mkdir sub && echo old >sub/file && ln -s sub/file link"));
  auto f = ReportFile::For(dir.Path("link"));
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f.value()->ScratchStem(), dir.Path("sub/file"));
  ASSERT_FALSE(f.value()->Open());
  ASSERT_FALSE(f.value()->Write("new report").err);
  // Until the rename, the old file stays and the new one lies beside it.
  EXPECT_EQ(zu::testing::ReadFileBytes(dir.Path("link")), "old\n");
  const std::vector<std::string> during = namesIn(dir.Path("sub"));
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(during[1].starts_with("file.") && during[1].ends_with(".tmp")) << during[1];
  EXPECT_EQ(namesIn(dir.dir()), (std::vector<std::string>{"link", "sub"}));
  ASSERT_FALSE(f.value()->Commit());
  EXPECT_TRUE(fs::is_symlink(dir.Path("link")));
  EXPECT_EQ(zu::testing::ReadFileBytes(dir.Path("sub/file")), "new report");
  EXPECT_EQ(namesIn(dir.Path("sub")), std::vector<std::string>{"file"});

  // A report given up leaves the file as it was and nothing beside it.
  auto again = ReportFile::For(dir.Path("link"));
  ASSERT_TRUE(again.ok());
  ASSERT_FALSE(again.value()->Open());
  (void)again.value()->Write("half");
  again.value()->Abandon();
  EXPECT_EQ(zu::testing::ReadFileBytes(dir.Path("sub/file")), "new report");
  EXPECT_EQ(namesIn(dir.Path("sub")), std::vector<std::string>{"file"});
  // So does one whose body fails.
  EXPECT_EQ(WriteReportFile(*again.value(), [](base::Writer&) { return base::Error::New("body failed"); }).message(),
            "body failed");
  EXPECT_EQ(namesIn(dir.Path("sub")), std::vector<std::string>{"file"});
}

TEST(ReportFile, DevicesAndFifosAreWrittenWhereTheyAre) {
  zu::testing::TempDir dir;
  // The null device stays what it is, with nothing beside it, and scratch
  // files of its report go to the temporary directory.
  const std::vector<std::string> dev = namesIn("/dev");
  EXPECT_EQ(writeReport("/dev/null", "discarded"), "");
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(namesIn("/dev"), dev);
  ::setenv("TMPDIR", dir.dir().c_str(), 1);
  auto null = ReportFile::For("/dev/null");
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(null.value()->ScratchStem(), dir.Path("trovel-report"));
  ::unsetenv("TMPDIR");

  // A FIFO gets the bytes in order, as they are written.
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = zu::testing::ReadFileBytes(fifo); });
  std::string report;
  for (int i = 0; i < 20000; i++) report += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(writeReport(fifo, report), "");
  reader.join();
  EXPECT_EQ(got, report);
  EXPECT_EQ(namesIn(dir.dir()), std::vector<std::string>{"fifo"});
}

TEST(ReportFile, ScratchFilesNeverWriteThroughANameTaken) {
  zu::testing::TempDir dir;
  ASSERT_TRUE(dir.Run("ln -s victim planted && echo mine >taken"));
  for (const char* name : {"planted", "taken"}) {
    EXPECT_FALSE(base::OutputFile::CreateNew(dir.Path(name), true).ok()) << name;
  }
  EXPECT_FALSE(fs::exists(dir.Path("victim")));
  EXPECT_EQ(zu::testing::ReadFileBytes(dir.Path("taken")), "mine\n");
  // A new one is its owner's alone, and named after its stem.
  std::string name;
  auto f = NewScratchFile(dir.Path("cases"), "spool", true, name);
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_TRUE(name.starts_with(dir.Path("cases.")) && name.ends_with(".spool")) << name;
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace zu::report
