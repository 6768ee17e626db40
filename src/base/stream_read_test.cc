// Tests of exact reads over readers that deliver data in arbitrary pieces and
// end or fail in the ways real files and pipes do.
#include "base/stream_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zu::base {
namespace {

// A reader that plays back a script: each step delivers some bytes and
// possibly an error with them; after the script every read gives Eof().
class ScriptReader : public Reader {
 public:
  struct Step {
    std::string bytes;
    Error err;
  };
  explicit ScriptReader(std::vector<Step> steps) : steps_(std::move(steps)) {}

  IoResult Read(std::span<char> buf) override {
    if (next_ == steps_.size()) return {0, Eof()};
    Step& s = steps_[next_];
    size_t n = std::min(buf.size(), s.bytes.size());
    s.bytes.copy(buf.data(), n);
    s.bytes.erase(0, n);
    if (!s.bytes.empty()) return {n, Error()};  // the rest comes next time
    ++next_;
    return {n, s.err};
  }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

TEST(ReadFullTest, Outcomes) {
  const Error disk = Error::New("disk on fire");
  struct Case {
    const char* what;
    std::vector<ScriptReader::Step> steps;
    size_t wantN;
    std::string wantBytes;
    Error wantErr;  // empty: success
  };
  const std::vector<Case> cases = {
      {"one read fills it", {{"abcdef", {}}}, 4, "abcd", {}},
      {"many small reads", {{"a", {}}, {"", {}}, {"bc", {}}, {"d", {}}}, 4, "abcd", {}},
      {"data and EOF together fill it", {{"abcd", Eof()}}, 4, "abcd", {}},
      {"nothing at all", {}, 0, "", Eof()},
      {"EOF after an empty read", {{"", Eof()}}, 0, "", Eof()},
      {"ends part-way", {{"ab", {}}}, 2, "ab", UnexpectedEof()},
      {"ends part-way with the bytes", {{"abc", Eof()}}, 3, "abc", UnexpectedEof()},
      {"fails before any byte", {{"", disk}}, 0, "", disk},
      {"fails part-way", {{"ab", {}}, {"c", disk}}, 3, "abc", disk},
      {"late failure after a full buffer", {{"abcd", disk}}, 4, "abcd", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptReader r(c.steps);
    std::string buf(4, '\0');
    IoResult res = ReadFull(r, buf);
    EXPECT_EQ(res.n, c.wantN);
    EXPECT_EQ(buf.substr(0, res.n), c.wantBytes);
    if (c.wantErr) {
      EXPECT_TRUE(res.err == c.wantErr) << res.err.message();
    } else {
      EXPECT_FALSE(res.err) << res.err.message();
    }
  }
}

TEST(ReadFullTest, EmptyBufferReadsNothing) {
  ScriptReader r({});
  IoResult res = ReadFull(r, std::span<char>());
  EXPECT_EQ(res.n, 0u);
  EXPECT_FALSE(res.err);
}

}  // namespace
}  // namespace zu::base
