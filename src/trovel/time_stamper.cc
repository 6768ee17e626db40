// The time stamper: a line start is the second's cached head, the fraction
// of the reading and the second's cached tail.
#include "trovel/time_stamper.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "trovel/json_fields.h"
#include "trovel/rfc3339.h"

namespace zu::trovel {
namespace {

// The brace, the key and its quote, and the nineteen bytes of date and time.
constexpr size_t kHeadSize = 1 + std::string_view("\"Time\":\"").size() + 19;
// The longest fraction: the full stop and nine digits.
constexpr size_t kFractionSize = 10;
// The longest zone ("-07:00"), the quote and the comma.
constexpr size_t kTailSize = 6 + 2;

}  // namespace

uint64_t timeStamper::newSecond(int64_t unixNanos) {
  static_assert(kHeadSize <= sizeof head_ && kTailSize <= sizeof tail_);
  static_assert(kHeadSize + kFractionSize + kTailSize <= kLineStartSize);
  // The blocks startInSecond copies, and the byte writeFraction writes past
  // the longest fraction, stay within the line's start and its slack.
  static_assert(sizeof head_ <= kLineStartSize + kWriteSlack);
  static_assert(kHeadSize + kFractionSize + std::max(sizeof tail_, size_t{1}) <= kLineStartSize + kWriteSlack);
  const base::WallTime t = base::WallTimeOf(unixNanos);
  char start[kLineStartSize + kWriteSlack];
  start[0] = '{';
  const size_t n = static_cast<size_t>(writeTimeField(start + 1, zone_(t.seconds, 0)) - start);
  headLen_ = static_cast<uint8_t>(kHeadSize);
  tailLen_ = static_cast<uint8_t>(n - kHeadSize);
  std::memcpy(head_, start, headLen_);
  std::memcpy(tail_, start + headLen_, tailLen_);
  secondStart_ = unixNanos - t.nanoseconds;
  valid_ = true;
  return static_cast<uint64_t>(t.nanoseconds);
}

char* timeStamper::startInSecond(char* p, uint64_t into) const {
  std::memcpy(p, head_, sizeof head_);
  p += headLen_;
  if (into != 0) p = writeFraction(p, static_cast<int>(into));
  std::memcpy(p, tail_, sizeof tail_);
  return p + tailLen_;
}

}  // namespace zu::trovel
