// A wall clock that works most of its readings out from a fast tick counter
// and a recent real reading, and reads the real clock whenever it cannot.
#pragma once

#include <cstdint>

namespace zu::base {

// One real reading of the clocks, the tick counter read before, between and
// after the two of them.
struct tickAnchor {
  uint64_t before = 0;
  int64_t realtime = 0;  // the wall clock, nanoseconds since the Unix epoch
  uint64_t between = 0;
  int64_t monotonic = 0;  // nanoseconds from an arbitrary origin
  uint64_t after = 0;
};

// What the interpolating clock knows and decides, apart from where its
// readings come from (tickClock below reads them).
//
// A rate (nanoseconds per tick) is measured against the monotonic clock,
// which the time service slews as it slews the wall clock but never steps,
// over a baseline of at least kBaseline between two anchors, longer when
// its ends were read slowly, so that the rate is right to kRatePrecision. A
// new baseline starts where the last one ended, so a changed rate is
// followed within two baselines. Until a rate is known every reading is the
// wall clock's own. The first rate comes sooner, from kFirstBaseline, right
// to kCoarsePrecision; it serves until the first full baseline ends. With a
// rate, a reading is the last anchor's wall-clock time plus the ticks since
// it times the rate, while those ticks are fewer than a window's worth:
// kWindow, or less for a rate less precise than kRatePrecision, so that the
// rate's error over a window stays within 1 ns. Past the window, or when the
// counter went backwards, the clocks are read again (a new anchor). A
// worked-out reading is thus off by the rate's error over at most a window
// (1 ns) plus the anchor's placement in its readings (half their spread: a
// few ns, kMaxSpread / 2 at most), and by what a change of the time
// service's pace within one window makes (50 ns for a change of 500 ppm).
//
// An anchor whose readings took longer than kMaxSpread is not used: it is
// tried again at once, after kRetries such in a row only a window later,
// with plain readings meanwhile. One whose monotonic reading the rate fails
// to predict (the counter jumped or changed its pace) drops the rate and
// starts a baseline.
//
// A reading that follows a worked-out one is never earlier than it by less
// than kHold: such a step back is the error of the extrapolation, and the
// last reading is given again until the clock passes it. A larger step back
// is the system clock being set, and shows. A step of the system clock shows
// at the next anchor, within a window.
class tickState {
 public:
  static constexpr int64_t kWindow = 100'000;           // ns worked out from one anchor
  static constexpr int64_t kBaseline = 10'000'000;      // ns of monotonic time a rate is measured over
  static constexpr int64_t kFirstBaseline = 1'000'000;  // ... and the first rate
  static constexpr int64_t kMaxSpread = 250;            // ns that each of an anchor's two readings may take
  static constexpr int kRetries = 3;                    // slow anchors in a row that are retried at once
  static constexpr int64_t kHold = 1'000'000;           // a smaller step back after a worked-out reading is held
  static constexpr double kRatePrecision = 1e-5;        // relative error a measured rate may have, at most
  static constexpr double kCoarsePrecision = 1e-4;      // ... and the first rate
  static constexpr int64_t kPredictSlack = 400;         // ns of error the rate may show over one anchor's span ...
  static constexpr double kPredictDrift = 100e-6;       // ... plus this much of the span

  // Whether a reading can be worked out from the tick counter now.
  bool anchored() const { return windowTicks_ != 0; }
  // Whether a rate is known.
  bool calibrated() const { return calibrated_; }

  // The reading at tick count `ticks`, when it lies in the current anchor's
  // window.
  bool extrapolate(uint64_t ticks, int64_t& nanos) {
    const uint64_t since = ticks - anchorTicks_;
    if (since >= windowTicks_) return false;
    int64_t v = anchorNanos_ + static_cast<int64_t>((since * mult_ + (uint64_t{1} << (kShift - 1))) >> kShift);
    if (v < last_) v = last_;
    last_ = v;
    lastWorkedOut_ = true;
    nanos = v;
    return true;
  }

  // While there is no anchor to work from: whether the plain reading
  // `realtime` says that a new one is due (a baseline may be long enough, or
  // a window has passed since an anchor failed).
  bool anchorDue(int64_t realtime) const { return realtime < dueFrom_ || realtime - dueFrom_ >= dueAfter_; }
  // The reading given for the plain reading `realtime`.
  int64_t plain(int64_t realtime) { return settle(realtime); }
  // Takes in an anchor and gives the reading for it.
  int64_t anchor(const tickAnchor& a);

 private:
  static constexpr int kShift = 32;  // mult_ is nanoseconds per tick in 32.32 fixed point

  // Where the monotonic clock was read, in ticks, and what it said.
  struct mark {
    uint64_t ticks = 0;
    int64_t monotonic = 0;
    uint64_t spread = 0;  // ticks its reading took
    int64_t realtime = 0;
  };

  // The first rate comes from a shorter baseline, to a coarser precision.
  int64_t baselineNeeded() const { return calibrated_ ? kBaseline : kFirstBaseline; }
  double precisionNeeded() const { return calibrated_ ? kRatePrecision : kCoarsePrecision; }
  int64_t settle(int64_t nanos);
  int64_t failed(int64_t realtime);
  void startBaseline(const mark& m);
  void retryAfter(int64_t realtime, int64_t nanos) {
    dueFrom_ = realtime;
    dueAfter_ = nanos;
  }
  bool measureRate(const mark& m);

  // The current anchor and rate.
  uint64_t anchorTicks_ = 0;
  int64_t anchorNanos_ = 0;
  uint64_t windowTicks_ = 0;  // 0: no anchor to work from
  int64_t window_ = kWindow;  // ns worked out from one anchor at the current rate
  uint64_t mult_ = 0;
  double nanosPerTick_ = 0;
  bool calibrated_ = false;
  // The last anchor's monotonic reading, which the rate must predict.
  mark previous_;
  // The start of the baseline.
  mark base_;
  bool haveBase_ = false;
  // Without an anchor, plain readings until dueAfter_ past dueFrom_.
  int64_t dueFrom_ = 0;
  int64_t dueAfter_ = 0;
  int failures_ = 0;  // anchors in a row that were too slow
  // The last reading given, and whether it was worked out (or held).
  int64_t last_ = 0;
  bool lastWorkedOut_ = false;
};

// The interpolating clock over its sources: a type whose trustworthy()
// says whether its tick counter runs at one rate everywhere (asked once),
// ticks() reads that counter, realtime() the wall clock and monotonic() the
// monotonic clock, both in nanoseconds. Without a trustworthy counter every
// reading is realtime()'s. One clock serves one thread.
template <class Sources>
class tickClock {
 public:
  constexpr tickClock() = default;
  explicit constexpr tickClock(Sources sources) : sources_(sources) {}

  // The current reading of the wall clock, in nanoseconds since the Unix
  // epoch.
  int64_t now() {
    int64_t nanos;
    if (state_.anchored() && state_.extrapolate(sources_.ticks(), nanos)) return nanos;
    return read();
  }

  // Whether readings are worked out from the tick counter.
  bool interpolating() const { return state_.calibrated(); }

 private:
  enum class trust : uint8_t { kUnknown, kTrusted, kUntrusted };

  // Kept out of now(), whose fast path then needs no registers saved.
  [[gnu::noinline]] int64_t read() {
    if (trust_ == trust::kUnknown) trust_ = sources_.trustworthy() ? trust::kTrusted : trust::kUntrusted;
    if (trust_ == trust::kUntrusted) return sources_.realtime();
    if (!state_.anchored()) {
      const int64_t real = sources_.realtime();
      if (!state_.anchorDue(real)) return state_.plain(real);
    }
    tickAnchor a;
    a.before = sources_.ticks();
    a.realtime = sources_.realtime();
    a.between = sources_.ticks();
    a.monotonic = sources_.monotonic();
    a.after = sources_.ticks();
    return state_.anchor(a);
  }

  Sources sources_{};
  tickState state_;
  trust trust_ = trust::kUnknown;
};

namespace clock_internal {
// On POSIX hosts: whether this thread's WallNow works its readings out from
// the CPU's tick counter (not where the counter is not trustworthy, nor
// before a rate is known).
bool wallNowInterpolates();
}  // namespace clock_internal

}  // namespace zu::base
