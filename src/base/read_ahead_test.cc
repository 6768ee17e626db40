// Reading ahead: every byte arrives once and in order, a piece held by the
// consumer is never written over, and the read that ends the data ends it.
#include "base/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zu::base {
namespace {

// Counts bytes out in reads of 1 to 11 bytes, then ends with `last`.
class countingReader : public Reader {
 public:
  countingReader(size_t total, Error last) : total_(total), last_(std::move(last)) {}
  IoResult Read(std::span<char> buf) override {
    if (at_ == total_) return {0, last_};
    const size_t n = std::min({buf.size(), total_ - at_, 1 + at_ % 11});
    for (size_t i = 0; i < n; i++) buf[i] = static_cast<char>('a' + (at_ + i) % 26);
    at_ += n;
    return {n, Error()};
  }

 private:
  size_t total_, at_ = 0;
  Error last_;
};

TEST(ReadAhead, EveryByteOnceInOrderUntilTheLastRead) {
  for (const Error& last : {Eof(), UnexpectedEof()}) {
    for (size_t pieces : {1, 2, 3}) {
      countingReader r(5000, last);
      ReadAhead ahead(r, 7, pieces);
      std::string got;
      for (;;) {
        std::string_view piece;
        IoResult res = ahead.Next(piece);
        // The producer runs on meanwhile: the piece held must stay as read.
        const std::string copy(piece);
        std::this_thread::yield();
        EXPECT_EQ(piece, copy);
        got += piece;
        if (res.err) {
          EXPECT_TRUE(res.err.Is(last));
          break;
        }
      }
      ASSERT_EQ(got.size(), 5000u) << pieces;
      for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], 'a' + i % 26) << i;
    }
  }
}

// Dropped before the data ends, it stops its thread.
TEST(ReadAhead, EndsEarly) {
  countingReader r(size_t{1} << 30, Eof());
  ReadAhead ahead(r, 64, 2);
  std::string_view piece;
  EXPECT_FALSE(ahead.Next(piece).err);
}

}  // namespace
}  // namespace zu::base
