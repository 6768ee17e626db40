// Tests of the gather buffer: lines leave together when flushed, early when
// the next one does not fit, and a line larger than the buffer still leaves
// whole.
#include "trovel/gather_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zu::trovel {
namespace {

class Writes : public base::Writer {
 public:
  base::IoResult Write(std::string_view b) override {
    writes.emplace_back(b);
    return {0, base::Error::New("ignored")};
  }
  std::vector<std::string> writes;
};

TEST(GatherBufferTest, WritesWhatItGatheredWhenFlushedOrFull) {
  Writes w;
  gatherBuffer g(w, 16);
  g.flush();
  EXPECT_TRUE(w.writes.empty());  // nothing gathered, nothing written

  g.append("one\n");
  g.append("two\n");
  EXPECT_TRUE(w.writes.empty());
  // Reserved room that is not committed adds nothing.
  char* p = g.reserve(8);
  std::memcpy(p, "three\nxx", 8);
  g.commit(6);
  g.append("four\n");  // 4 + 4 + 6 + 5 bytes: does not fit, the first three go
  EXPECT_EQ(w.writes, (std::vector<std::string>{"one\ntwo\nthree\n"}));
  g.append(std::string(40, 'x') + "\n");  // larger than the buffer: it grows to 41
  g.append("five\n");
  g.flush();
  EXPECT_EQ(w.writes, (std::vector<std::string>{"one\ntwo\nthree\n", "four\n", std::string(40, 'x') + "\n", "five\n"}));
  g.flush();
  EXPECT_EQ(w.writes.size(), 4u);
}

}  // namespace
}  // namespace zu::trovel
