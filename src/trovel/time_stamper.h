// The time stamper: the opening brace and Time field of event lines made at
// readings of the wall clock, with the calendar looked up once per second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/clock.h"
#include "trovel/room.h"

namespace zu::trovel {

// Writes the start of event lines for readings of the wall clock, in the
// local zone of the moment. The calendar and the zone's offset are looked up
// once per second of readings; within that second only the fraction is
// formatted. The offset of a zone changes only at whole seconds, so this
// gives the bytes that a full conversion of every reading would give.
class timeStamper {
 public:
  // `zone` breaks readings down; tests give their own.
  using zoneFunc = base::LocalTime (*)(int64_t unixSeconds, int nanoseconds);
  explicit timeStamper(zoneFunc zone = base::LocalTimeAt) : zone_(zone) {}

  // Starts a line at `p` with the opening brace, the Time field for the
  // reading `unixNanos` (nanoseconds since the Unix epoch) and its comma.
  // Returns where the rest of the line goes: at most kLineStartSize bytes
  // on, with up to kWriteSlack bytes written past it.
  char* writeLineStart(char* p, int64_t unixNanos) {
    uint64_t into = static_cast<uint64_t>(unixNanos) - static_cast<uint64_t>(secondStart_);
    if (!valid_ || into >= uint64_t{base::kNanosPerSecond}) [[unlikely]] {
      into = newSecond(unixNanos);
    }
    return startInSecond(p, into);
  }

 private:
  // Looks the second of `unixNanos` up; returns the nanoseconds into it.
  uint64_t newSecond(int64_t unixNanos);
  char* startInSecond(char* p, uint64_t into) const;

  zoneFunc zone_;
  bool valid_ = false;
  int64_t secondStart_ = 0;  // the current second, in nanoseconds since the epoch
  // The line start of the second's first moment, cut where the fraction
  // goes: from the brace to the whole seconds, then from the zone to the
  // comma. Each is copied in one block of its array's size.
  char head_[32] = {};
  uint8_t headLen_ = 0;
  char tail_[16] = {};
  uint8_t tailLen_ = 0;
};

}  // namespace zu::trovel
