// The in-memory file keeps a real file's contract: positioned calls leave
// the sequential position alone, and faults stop a request where they sit.
#include "testing/memory_file.h"

#include <gtest/gtest.h>

namespace zu::testing {
namespace {

TEST(MemoryFileTest, PositionedCallsLeaveTheSequentialPosition) {
  MemoryFile f("abcdefgh");
  char buf[3];
  ASSERT_FALSE(f.Read(buf).err);
  ASSERT_EQ(f.ReadAt(buf, 5).n, 3u);
  EXPECT_EQ(std::string_view(buf, 3), "fgh");
  ASSERT_EQ(f.WriteAt("XY", 9).n, 2u);  // past the end: zeros in between
  EXPECT_EQ(f.data(), std::string("abcdefgh\0XY", 11));
  EXPECT_EQ(f.position(), 3);
  base::IoResult r = f.Read(buf);
  EXPECT_EQ(std::string_view(buf, r.n), "def");
  ASSERT_FALSE(f.Seek(10));
  r = f.Read(buf);
  EXPECT_EQ(r.n, 1u);
  r = f.Read(buf);
  EXPECT_EQ(r.n, 0u);
  EXPECT_TRUE(r.err.Is(base::Eof()));
  EXPECT_EQ(f.bytesRead(), 10u);  // what arrived, not what was asked for
}

TEST(MemoryFileTest, FaultsStopRequestsWhereTheySit) {
  MemoryFile f("abcdefgh");
  f.FailAt(4, base::Error::New("disk on fire"));
  char buf[6];
  base::IoResult r = f.ReadAt(buf, 1);
  EXPECT_EQ(r.n, 3u);
  EXPECT_EQ(r.err.message(), "disk on fire");
  r = f.Read(buf);
  EXPECT_EQ(r.n, 4u);
  EXPECT_FALSE(r.err);
  r = f.Read(buf);
  EXPECT_EQ(r.err.message(), "disk on fire");
  r = f.WriteAt("123", 2);
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(f.data(), "ab12efgh");

  MemoryFile cut("abcdefgh");
  cut.CutAt(4);
  r = cut.ReadAt(buf, 2);
  EXPECT_EQ(r.n, 2u);
  EXPECT_TRUE(r.err.Is(base::Eof()));
  ASSERT_EQ(cut.log().size(), 1u);
  EXPECT_EQ(cut.log()[0].off, 2);
  EXPECT_EQ(cut.log()[0].size, 6u);
  cut.KeepLog(false);
  (void)cut.ReadAt(buf, 0);  // two bytes short: counted, not logged
  EXPECT_EQ(cut.log().size(), 1u);
  EXPECT_EQ(cut.bytesRead(), 6u);
}

}  // namespace
}  // namespace zu::testing
