// Tests of the ad-hoc signature: sizes, the exact bytes of a signature, how
// far the file is read, read failures, and finding the load command.
#include "codesign/codesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/sha256.h"

namespace codesign {
namespace {

// Delivers a byte string in reads of at most `step` bytes; after `failAt`
// bytes, fails with `failure` instead of delivering more.
class StringReader : public base::Reader {
 public:
  explicit StringReader(std::string data, size_t step = 1000) : data_(std::move(data)), step_(step) {}
  void FailAt(size_t at, base::Error failure) {
    failAt_ = at;
    failure_ = failure;
  }
  base::IoResult Read(std::span<char> buf) override {
    size_t limit = std::min(data_.size(), failAt_);
    if (pos_ >= limit) return {0, pos_ == failAt_ ? failure_ : base::Eof()};
    size_t n = std::min({buf.size(), step_, limit - pos_});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return {n, base::Error()};
  }
  size_t pos() const { return pos_; }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
  size_t failAt_ = SIZE_MAX;
  base::Error failure_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i * 7 + i / 4096);
  return s;
}

std::string Digest(std::string_view bytes) {
  base::Sha256Digest d = base::Sha256::Sum(bytes);
  return std::string(d.data(), d.size());
}

std::string Unhex(std::string_view hex) {
  std::string out;
  int nibbles = 0, acc = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    acc = acc * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    if (++nibbles % 2 == 0) {
      out += char(acc);
      acc = 0;
    }
  }
  return out;
}

TEST(Size, CountsPagesAndIdentifier) {
  struct Case {
    int64_t codeSize;
    std::string id;
    int64_t want;
  };
  const Case cases[] = {
      {0, "a.out", 114}, {1, "a.out", 146},  {4096, "a.out", 146}, {4097, "a.out", 178},
      {8192, "a.out", 178}, {0, "", 109}, {16512, "a.out", 274}, {int64_t{1} << 32, "x", 110 + 32 * (int64_t{1} << 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(Size(c.codeSize, c.id), c.want) << c.codeSize << " " << c.id;
}

// The whole signature of a two-page file, byte for byte.
TEST(Sign, WritesTheExactLayout) {
  const std::string file = Pattern(8192);
  StringReader data(file);
  std::string out(178, '\0');
  ASSERT_FALSE(Sign(out, data, "a.out", 8192, 0, 16384, true));

  const std::string header = Unhex(
      "fade0cc0 000000b2 00000001"
      "00000000 00000014"
      "fade0c02 0000009e 00020400 00020002 0000005e 00000058 00000000 00000002 00002000"
      "2002000c 00000000 00000000 00000000 00000000 0000000000000000"
      "0000000000000000 0000000000004000 0000000000000001"
      "612e6f757400");
  ASSERT_EQ(header.size(), 114u);
  EXPECT_EQ(out.substr(0, 114), header);
  EXPECT_EQ(out.substr(114, 32), Digest(file.substr(0, 4096)));
  EXPECT_EQ(out.substr(146, 32), Digest(file.substr(4096, 4096)));
}

// A page that the code limit cuts short is hashed up to the limit, the rest
// of that page is read but nothing after it, and bytes of `out` beyond the
// signature stay as they were.
TEST(Sign, StopsAtTheCodeLimit) {
  const std::string file = Pattern(20000);
  StringReader data(file, 777);
  const int64_t sz = Size(4097, "id");
  std::string out(sz + 10, '\x5a');
  ASSERT_FALSE(Sign(out, data, "id", 4097, 0x100, 0x2000, false));

  EXPECT_EQ(data.pos(), 8192u);
  const size_t hashes = 109 + 2;
  EXPECT_EQ(out.substr(hashes, 32), Digest(file.substr(0, 4096)));
  EXPECT_EQ(out.substr(hashes + 32, 32), Digest(file.substr(4096, 1)));
  EXPECT_EQ(out.substr(sz), std::string(10, '\x5a'));
  EXPECT_EQ(out.substr(20 + 64, 8), Unhex("0000000000000100"));  // execSegBase
  EXPECT_EQ(out.substr(20 + 72, 8), Unhex("0000000000002000"));  // execSegLimit
  EXPECT_EQ(out.substr(20 + 80, 8), std::string(8, '\0'));       // not a main executable
}

// Data that ends before the code limit: the short page is hashed with what
// it has and later slots keep what `out` held.
TEST(Sign, DataEndingEarlyLeavesLaterSlots) {
  const std::string file = Pattern(5000);
  StringReader data(file);
  const int64_t sz = Size(3 * 4096, "a.out");
  std::string out(sz, '\x5a');
  ASSERT_FALSE(Sign(out, data, "a.out", 3 * 4096, 0, 0, true));
  EXPECT_EQ(out.substr(114, 32), Digest(file.substr(0, 4096)));
  EXPECT_EQ(out.substr(146, 32), Digest(file.substr(4096)));
  EXPECT_EQ(out.substr(178), std::string(32, '\x5a'));
}

TEST(Sign, EmptyCodeReadsNothing) {
  StringReader data(Pattern(100));
  std::string out(114, '\0');
  ASSERT_FALSE(Sign(out, data, "a.out", 0, 0, 0, true));
  EXPECT_EQ(data.pos(), 0u);
  EXPECT_EQ(out.substr(108), std::string("a.out\0", 6));
  EXPECT_EQ(out.substr(4, 4), Unhex("00000072"));
}

TEST(Sign, ReturnsReadFailures) {
  const base::Error failure = base::Error::New("read a.out: input/output error");
  for (size_t at : {size_t{0}, size_t{4096 + 10}}) {
    StringReader data(Pattern(3 * 4096));
    data.FailAt(at, failure);
    std::string out(Size(3 * 4096, "a.out"), '\0');
    base::Error err = Sign(out, data, "a.out", 3 * 4096, 0, 0, true);
    EXPECT_TRUE(err.Is(failure)) << at << ": " << err.message();
  }
}

TEST(Put, DropsWhatDoesNotFit) {
  std::string buf(6, '.');
  std::span<char> rest = puts(buf, "abc");
  EXPECT_EQ(rest.size(), 3u);
  rest = put32be(rest, 0x01020304);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(buf, "abc\x01\x02\x03");
  EXPECT_TRUE(put64be(rest, 1).empty());
  EXPECT_TRUE(put8(rest, 1).empty());
}

}  // namespace
}  // namespace codesign
