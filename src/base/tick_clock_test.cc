// Tests of the interpolating wall clock: a fake machine's tick counter and
// clocks take it through rate changes, counter jumps and clock steps; and
// the host's own WallNow is held against the system clock.
#include "base/tick_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "base/clock.h"

#ifndef _WIN32
#include <time.h>
#endif

namespace zu::base {
namespace {

// A machine whose time passes as its clocks are read.
struct fakeMachine {
  int64_t now = 0;  // true time, nanoseconds since the machine started
  double ticksPerNano = 2.4;
  double counter = 5e12;                           // the tick counter, with its fraction
  int64_t wallOffset = 1'700'000'000'000'000'000;  // the system clock's time at `now` == 0
  bool trusted = true;
  int64_t stall = 0;  // every seventh clock read is held up this long after its value is taken
  int64_t clockReads = 0;
  int64_t realtimeReads = 0;
  int64_t lastRealtime = 0;

  void advance(int64_t nanos) {
    now += nanos;
    counter += static_cast<double>(nanos) * ticksPerNano;
  }
  void afterClockRead() {
    advance(15);
    if (stall != 0 && ++clockReads % 7 == 0) advance(stall);
  }
  int64_t wall() const { return now + wallOffset; }
};

// Each read takes time, half of it before the value is taken.
struct fakeSources {
  fakeMachine* m = nullptr;
  bool trustworthy() const { return m->trusted; }
  uint64_t ticks() const {
    m->advance(5);
    const auto t = static_cast<uint64_t>(m->counter);
    m->advance(5);
    return t;
  }
  int64_t realtime() const {
    m->advance(15);
    m->lastRealtime = m->wall();
    ++m->realtimeReads;
    m->afterClockRead();
    return m->lastRealtime;
  }
  int64_t monotonic() const {
    m->advance(15);
    const int64_t v = m->now + 3'000'000'000;
    m->afterClockRead();
    return v;
  }
};

TEST(TickClockTest, FollowsTheSystemClockThroughChanges) {
  // One change at 40 ms into 100 ms of readings 200 ns apart. Readings lie
  // between the system clock's time before and after them, to within kTol,
  // and to within `offBy` for `settle` after the change.
  const int64_t kTol = 2;
  const int64_t kAt = 40'000'000, kEnd = 100'000'000, kGap = 200;
  const int64_t kWindow = tickState::kWindow;
  struct Case {
    const char* name;
    bool trusted;
    double rate;   // ticks per nanosecond from the change on (0: unchanged)
    double jump;   // ticks the counter jumps by
    int64_t step;  // nanoseconds the system clock is set by
    int64_t settle, offBy;
    int64_t stall = 0;  // fakeMachine::stall
  } cases[] = {
      {"steady", true, 0, 0, 0, 0, 0},
      {"clock reads now and then interrupted", true, 0, 0, 0, 0, 0, 20'000},
      {"no trustworthy counter", false, 1.2, -1e9, -5'000'000'000, 0, 0},
      {"counter slows by a fifth", true, 1.92, 0, 0, 2 * kWindow, kWindow / 4},
      {"counter speeds up by a fifth", true, 2.88, 0, 0, 2 * kWindow, kWindow / 4},
      {"rate slewed by 400 ppm", true, 2.4 * (1 + 400e-6), 0, 0, 3 * tickState::kBaseline, 45},
      {"counter jumps back", true, 0, -2.4e9, 0, 0, 0},
      {"counter jumps ahead by less than a window", true, 0, 2.4 * 30'000, 0, 2 * kWindow, 30'000},
      {"counter jumps ahead by a second", true, 0, 2.4e9, 0, 0, 0},
      {"clock set ahead", true, 0, 0, 5'000'000'000, 2 * kWindow, 5'000'000'000},
      {"clock set back", true, 0, 0, -5'000'000'000, 2 * kWindow, 5'000'000'000},
      {"clock set back a little", true, 0, 0, -200'000, 2 * kWindow + 200'000, 200'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeMachine m;
    m.trusted = c.trusted;
    m.stall = c.stall;
    tickClock<fakeSources> clock(fakeSources{&m});
    bool changed = false, dropped = false;
    int64_t last = 0, readings = 0, early = 0, earlyReads = 0, late = 0, lateReads = 0;
    while (m.now < kEnd) {
      if (!changed && m.now >= kAt) {
        changed = true;
        if (c.rate != 0) m.ticksPerNano = c.rate;
        m.counter += c.jump;
        m.wallOffset += c.step;
      }
      const int64_t reads = m.realtimeReads;
      const int64_t before = m.wall();
      const int64_t v = clock.now();
      const int64_t after = m.wall();
      const int64_t tol = changed && m.now < kAt + c.settle ? c.offBy : kTol;
      ASSERT_GE(v, before - tol) << "at " << m.now;
      ASSERT_LE(v, after + tol) << "at " << m.now;
      // Until a rate is known, and always without a trustworthy counter,
      // each reading is the system clock's own.
      if (m.now < tickState::kFirstBaseline || !c.trusted) {
        ASSERT_EQ(v, m.lastRealtime) << "at " << m.now;
        ASSERT_GT(m.realtimeReads, reads);
      }
      // Only the system clock set back by more than kHold shows as a step
      // back, once, within a window of the change.
      if (readings > 0 && v < last) {
        ASSERT_TRUE(c.step <= -tickState::kHold && changed && m.now < kAt + 2 * kWindow && !dropped) << "at " << m.now;
        dropped = true;
      }
      if (m.now >= 2 * tickState::kFirstBaseline && m.now < tickState::kBaseline) {
        ++early;
        earlyReads += m.realtimeReads - reads;
      }
      if (m.now >= kEnd - 30'000'000) {
        ++late;
        lateReads += m.realtimeReads - reads;
      }
      last = v;
      ++readings;
      m.advance(kGap);
    }
    EXPECT_EQ(dropped, c.step <= -tickState::kHold);
    // The first rate serves soon after the start, before a full baseline;
    // long after the change the counter serves again: about one system
    // clock read per window's worth of readings (more where anchors fail).
    if (c.trusted) {
      EXPECT_LT(earlyReads * 10, early);
      EXPECT_LT(lateReads * 10, late);
      EXPECT_TRUE(clock.interpolating());
    } else {
      EXPECT_EQ(lateReads, late);
    }
  }
}

#ifndef _WIN32
int64_t systemNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Readings each between the system clock's before and after it, until
// WallNow has worked them out for 20 ms (half a second at most); returns
// whether it did.
bool readAgainstTheSystemClock() {
  const int64_t kTol = 5'000;
  const int64_t start = systemNanos();
  int64_t since = -1;  // when WallNow began to work its readings out
  for (;;) {
    const int64_t before = systemNanos();
    const WallTime w = WallNow();
    const int64_t after = systemNanos();
    const int64_t v = w.seconds * 1'000'000'000 + w.nanoseconds;
    if (v < before - kTol || v > after + kTol) {
      ADD_FAILURE() << "WallNow " << v << " outside [" << before << ", " << after << "]";
      return false;
    }
    if (since < 0 && clock_internal::wallNowInterpolates()) since = after;
    if (since >= 0 ? after - since >= 20'000'000 : after - start >= 500'000'000) return since >= 0;
  }
}

TEST(TickClockTest, WallNowReadsAsTheSystemClockOnEachThread) {
  bool other = false;
  std::thread t([&other] { other = readAgainstTheSystemClock(); });
  t.join();
  const bool here = readAgainstTheSystemClock();
  if (!here && !other) GTEST_SKIP() << "no trustworthy tick counter here: WallNow reads the system clock each time";
  EXPECT_TRUE(here && other);
}
#endif

}  // namespace
}  // namespace zu::base
