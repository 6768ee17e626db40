// Tests of files opened by name on every host: exact and positioned reads,
// positioned writes that leave the sequential position alone, error texts.
#include "base/file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "base/stream_read.h"
#include "testing/file_testing.h"

#ifdef _WIN32
#include "base/win_text.h"
#endif

namespace zu::base {
namespace {

using testing::FileTest;

namespace fs = std::filesystem;

// The system's words for the failures these tests provoke.
struct HostTexts {
  // What a missing file, a write to a file opened for reading, and a write past the largest offset
  // are expected to say.
  std::string notFound, readOnly, tooLarge;
};

HostTexts Texts() {
#ifdef _WIN32
  return {win::errorText(ERROR_FILE_NOT_FOUND), win::errorText(ERROR_ACCESS_DENIED),
          win::errorText(ERROR_FILE_TOO_LARGE)};
#else
  // A write to a descriptor opened read-only fails with EBADF, hence "Bad file descriptor" where
  // Windows speaks of denied access.
  return {"No such file or directory", "Bad file descriptor", "File too large"};
#endif
}

TEST_F(FileTest, OpenMissingFileNeverCreatesIt) {
  std::string path = (dir_ / "absent").string();
  // Both modes are tried, since opening for writing is where a stray create would show.
  for (bool rw : {false, true}) {
    auto f = rw ? File::OpenReadWrite(path) : File::Open(path);
    ASSERT_FALSE(f.ok());
    const Error& err = f.error();
    EXPECT_EQ(err.message(), "open " + path + ": " + Texts().notFound);
    EXPECT_TRUE(err.IsPathError());
    EXPECT_EQ(err.op(), "open");
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(FileTest, SequentialReadsEndWithEof) {
  auto f = MustOpen(Make("a", "hello world"));
  std::string buf(5, '\0');
  IoResult r = ReadFull(*f, buf);
  EXPECT_EQ(r.n, 5u);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(buf, "hello");

  std::string rest(10, '\0');
  // Only 6 of the 10 bytes are left after "hello", so a partly filled buffer is UnexpectedEof;
  // when none is left, as below, it is plain Eof.
  r = ReadFull(*f, rest);
  EXPECT_EQ(r.n, 6u);
  EXPECT_TRUE(r.err == UnexpectedEof());
  EXPECT_EQ(rest.substr(0, 6), " world");

  r = f->Read(buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(r.err == Eof());
  r = ReadFull(*f, buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(r.err == Eof());
}

TEST_F(FileTest, PositionedReadsAndWritesLeaveThePositionAlone) {
  std::string path = Make("p", "0123456789abcdef");
  auto f = MustOpen(path, true);
  std::string buf(3, '\0');
  // Moves the sequential position to 3, which the positioned calls below must not disturb.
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

  // Two of the 16 bytes lie from offset 14 on: the read is short without an error, and the end is
  // reported only by the next one.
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

TEST_F(FileTest, ReadAtPastTheEndReportsWhatArrived) {
  auto f = MustOpen(Make("s", "abcdef"));
  struct Case {
    int64_t off;
    size_t size;
    std::string want;
    bool eof;
  };
  // {0, 6} takes exactly the whole file and so never meets the end, while {4, 6} gets 2 bytes and
  // then Eof. An empty buffer asks for nothing, so {3, 0} gives neither bytes nor Eof. At
  // INT64_MAX - 1 only one byte may be asked for, so that no offset overflows.
  const Case cases[] = {
      {0, 6, "abcdef", false},  {4, 6, "ef", true},           {6, 1, "", true}, {100, 3, "", true}, {3, 0, "", false},
      {INT64_MAX, 4, "", true}, {INT64_MAX - 1, 4, "", true},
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

TEST_F(FileTest, OpenReadWriteNeitherTruncatesNorExtends) {
  std::string path = Make("rw", "keep me");
  auto f = MustOpen(path, true);
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(Slurp(path), "keep me");

  f = MustOpen(path, true);
  // Offsets 5 and 6 are the last two of 7 bytes, so the write replaces "me" without making the
  // file longer.
  IoResult r = f->WriteAt("ME", 5);
  EXPECT_EQ(r.n, 2u);
  EXPECT_FALSE(r.err);
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(Slurp(path), "keep ME");
}

TEST_F(FileTest, FailuresArePathErrors) {
  std::string path = Make("e", "data");
  auto f = MustOpen(path);
  std::string buf(2, '\0');
  const HostTexts texts = Texts();
  struct Case {
    const char* what;
    Error err;
    std::string want;
  };
  // The calls run as the table is built, and braces evaluate from left to right, so the rows after
  // "first close" meet a closed file and must stay behind it. The write past the largest offset
  // gets its own error although the file is read-only, because its range is checked before the
  // system is asked to write.
  const Case cases[] = {
      {"write to read-only", f->WriteAt("x", 0).err, "write " + path + ": " + texts.readOnly},
      {"negative read offset", f->ReadAt(buf, -1).err, "read " + path + ": negative offset"},
      {"negative write offset", f->WriteAt("x", -5).err, "write " + path + ": negative offset"},
      {"write past the largest offset", f->WriteAt("abcd", INT64_MAX - 1).err, "write " + path + ": " + texts.tooLarge},
      {"negative seek", f->Seek(-1), "seek " + path + ": negative offset"},
      {"first close", f->Close(), ""},
      {"second close", f->Close(), "close " + path + ": file already closed"},
      {"read after close", f->Read(buf).err, "read " + path + ": file already closed"},
      {"read at after close", f->ReadAt(buf, 0).err, "read " + path + ": file already closed"},
      {"seek after close", f->Seek(0), "seek " + path + ": file already closed"},
      {"lock after close", f->Lock(), "lock " + path + ": file already closed"},
      {"identity after close", f->Identity().error(), "stat " + path + ": file already closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.err.message(), c.want);
    // An empty want marks a call that succeeds, and success is no path error.
    EXPECT_EQ(c.err.IsPathError(), !c.want.empty());
  }
  EXPECT_EQ(Slurp(path), "data");
}

// A second lock waits until the first goes with its file, whichever opens
// hold them; meanwhile other opens read and write as usual.
TEST_F(FileTest, LockWaitsForTheHolder) {
  using namespace std::chrono_literals;
  const std::string path = Make("l", "data");
  auto holder = MustOpen(path);
  ASSERT_FALSE(holder->Lock());
  std::atomic<bool> locked{false};
  Error waitErr;
  // Opens the file for itself: the lock belongs to an open, so the two contend even inside one
  // process.
  std::thread waiter([&] {
    auto f = MustOpen(path);
    waitErr = f->Lock();
    locked = true;
  });
  // Time for the waiter to reach Lock and be held there.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(locked);
  auto rw = MustOpen(path, true);
  EXPECT_FALSE(rw->WriteAt("D", 0).err);
  std::string buf(4, '\0');
  EXPECT_FALSE(rw->ReadAt(buf, 0).err);
  EXPECT_EQ(buf, "Data");
  // Closing the holder's file is what lets the waiter go on.
  ASSERT_FALSE(holder->Close());
  // waitErr is a plain object written by the thread, so it is read only after the join.
  waiter.join();
  EXPECT_TRUE(locked);
  EXPECT_FALSE(waitErr) << waitErr.message();
}

// Two opens of one file share an identity, two files with the same bytes do
// not, and the size and times are those at the time of asking: a write that
// keeps the size still moves both times.
TEST_F(FileTest, IdentityTellsFilesApart) {
  const std::string a = Make("a", "1234");
  auto fa = MustOpen(a);
  auto fa2 = MustOpen(a, true);
  auto fb = MustOpen(Make("b", "1234"));
  Result<FileIdentity> ida = fa->Identity();
  ASSERT_TRUE(ida.ok()) << ida.error().message();
  EXPECT_EQ(ida.value().size, 4);
  EXPECT_TRUE(fa2->Identity().value() == ida.value());
  EXPECT_FALSE(fb->Identity().value() == ida.value());
  // Offset 4 is the end of the file, so this adds a fifth byte. The identity asked through fa
  // shows the new size, with index and device as before.
  ASSERT_FALSE(fa2->WriteAt("5", 4).err);
  Result<FileIdentity> grown = fa->Identity();
  EXPECT_EQ(grown.value().size, 5);
  EXPECT_EQ(grown.value().index, ida.value().index);
  EXPECT_EQ(grown.value().device, ida.value().device);

  // The host's clock for file times may advance in steps of milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Overwrites the "2", so the size stays 5 and only the times can tell the change.
  ASSERT_FALSE(fa2->WriteAt("x", 1).err);
  Result<FileIdentity> same = fa->Identity();
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_EQ(same.value().size, 5);
  EXPECT_NE(same.value().modified, grown.value().modified);
  EXPECT_NE(same.value().changed, grown.value().changed);
  EXPECT_FALSE(same.value() == grown.value());
}

// A new file is made only where nothing has the name; it can be written,
// synced and read back without following links, and its owner is the user
// who made it.
TEST_F(FileTest, NewFilesAndTheirOwner) {
  const std::string path = (dir_ / "new").string();
  auto made = File::CreateNew(path);
  ASSERT_TRUE(made.ok()) << made.error().message();
  ASSERT_FALSE(made.value()->WriteAt("record", 0).err);
  EXPECT_FALSE(made.value()->Sync());
  // Syncs the directory that holds the new name on POSIX hosts; on Windows it does nothing and
  // succeeds.
  EXPECT_FALSE(SyncDirectoryOf(path));
  Result<std::string> owner = made.value()->Owner();
  ASSERT_TRUE(owner.ok()) << owner.error().message();
  // Both sides use one text form: a uid on POSIX hosts, a security identifier on Windows.
  EXPECT_EQ(owner.value(), CurrentUser().value());
  ASSERT_FALSE(made.value()->Close());
  EXPECT_EQ(made.value()->Sync().message(), "sync " + path + ": file already closed");

  // The name is taken now. Only the start of the message is compared, as Texts has no entry for
  // this failure.
  auto again = File::CreateNew(path);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().message().starts_with("create " + path + ": ")) << again.error().message();
  EXPECT_EQ(Slurp(path), "record");

  auto read = File::OpenRegularNoFollow(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  std::string buf(6, '\0');
  EXPECT_EQ(read.value()->ReadAt(buf, 0).n, 6u);
  EXPECT_EQ(buf, "record");

  const std::string missing = (dir_ / "missing").string();
  auto none = File::OpenRegularNoFollow(missing);
  ASSERT_FALSE(none.ok());
  // The FileNotFound test and the system's message must both work on the same error, so callers
  // need not compare texts.
  EXPECT_TRUE(none.error().Is(FileNotFound()));
  EXPECT_EQ(none.error().message(), "open " + missing + ": " + Texts().notFound);
  // A directory is there, so its refusal must not pass for a missing file.
  EXPECT_FALSE(File::OpenRegularNoFollow(dir_.string()).error().Is(FileNotFound()));
}

}  // namespace
}  // namespace zu::base
