// Tests of the gather buffer: lines leave together when flushed, early when
// the next one does not fit, and a line larger than the buffer still leaves
// whole.
#include "trovel/gather_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/support.h"

namespace zu::trovel {
namespace {

TEST(GatherBufferTest, WritesWhatItGatheredWhenFlushedOrFull) {
  // A destination whose failures the buffer leaves to the one who flushes.
  testing::CollectSink w;
  w.failure = base::Error::New("ignored");
  gatherBuffer g(w, 16);
  g.flush();
  EXPECT_TRUE(w.Pieces().empty());  // nothing gathered, nothing written

  g.append("one\n");
  g.append("two\n");
  EXPECT_TRUE(w.Pieces().empty());
  // Reserved room that is not committed adds nothing.
  char* p = g.reserve(8);
  std::memcpy(p, "three\nxx", 8);
  g.commit(6);
  g.append("four\n");  // 4 + 4 + 6 + 5 bytes: does not fit, the first three go
  EXPECT_EQ(w.Pieces(), (std::vector<std::string>{"one\ntwo\nthree\n"}));
  g.append(std::string(40, 'x') + "\n");  // larger than the buffer: it grows to 41
  g.append("five\n");
  g.flush();
  EXPECT_EQ(w.Pieces(),
            (std::vector<std::string>{"one\ntwo\nthree\n", "four\n", std::string(40, 'x') + "\n", "five\n"}));
  g.flush();
  EXPECT_EQ(w.writes, 4u);
}

}  // namespace
}  // namespace zu::trovel
