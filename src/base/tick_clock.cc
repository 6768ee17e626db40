// The decisions of the interpolating clock: which anchors to trust, when a
// rate is measured well enough, when it no longer holds.
#include "base/tick_clock.h"

#include <cmath>

namespace zu::base {

int64_t tickState::anchor(const tickAnchor& a) {
  windowTicks_ = 0;  // until this anchor proves usable
  const uint64_t realSpread = a.between - a.before;
  const uint64_t monoSpread = a.after - a.between;
  if (static_cast<int64_t>(realSpread) < 0 || static_cast<int64_t>(monoSpread) < 0) {
    // The counter went backwards while the clocks were read: start afresh.
    calibrated_ = false;
    haveBase_ = false;
    retryAfter(a.realtime, kWindow);
    return settle(a.realtime);
  }
  const mark m{a.between + monoSpread / 2, a.monotonic, monoSpread, a.realtime};
  // Readings interrupted half-way place the anchor badly.
  const auto tooSlow = [&] {
    const double maxSpread = static_cast<double>(kMaxSpread) / nanosPerTick_;
    return static_cast<double>(realSpread) > maxSpread || static_cast<double>(monoSpread) > maxSpread;
  };
  if (calibrated_) {
    if (tooSlow()) return failed(a.realtime);
    // The rate must carry the last anchor's monotonic reading to this one;
    // when it does not, the counter has jumped or changed its pace.
    const auto ticks = static_cast<int64_t>(m.ticks - previous_.ticks);
    const double predicted = static_cast<double>(previous_.monotonic) + static_cast<double>(ticks) * nanosPerTick_;
    const double span = std::fabs(static_cast<double>(m.monotonic - previous_.monotonic));
    if (ticks < 0 || std::fabs(static_cast<double>(m.monotonic) - predicted) > kPredictSlack + kPredictDrift * span) {
      calibrated_ = false;
      startBaseline(m);
      return settle(a.realtime);
    }
  }
  if (!haveBase_) {
    startBaseline(m);
  } else if (measureRate(m) && tooSlow()) {
    return failed(a.realtime);
  }
  if (!calibrated_) return settle(a.realtime);
  failures_ = 0;
  anchorTicks_ = a.before + realSpread / 2;
  anchorNanos_ = a.realtime;
  windowTicks_ = static_cast<uint64_t>(static_cast<double>(window_) / nanosPerTick_);
  previous_ = m;
  return settle(a.realtime);
}

// An interruption now and then is retried at once; a host whose clock
// readings are slow all the time is tried again only a window later, and
// meanwhile read plainly.
int64_t tickState::failed(int64_t realtime) {
  if (failures_ <= kRetries) ++failures_;
  retryAfter(realtime, failures_ <= kRetries ? 0 : kWindow);
  return settle(realtime);
}

void tickState::startBaseline(const mark& m) {
  base_ = m;
  haveBase_ = true;
  retryAfter(m.realtime, baselineNeeded());
}

bool tickState::measureRate(const mark& m) {
  const auto ticks = static_cast<int64_t>(m.ticks - base_.ticks);
  const int64_t nanos = m.monotonic - base_.monotonic;
  if (ticks <= 0 || nanos <= 0) {
    startBaseline(m);
    return false;
  }
  if (nanos < baselineNeeded()) {
    retryAfter(m.realtime, baselineNeeded() - nanos);
    return false;
  }
  // Each end of the baseline is placed to within half its reading's spread:
  // a longer baseline makes up for slow readings.
  const double precision = static_cast<double>(base_.spread + m.spread) / 2 / static_cast<double>(ticks);
  if (precision > precisionNeeded()) {
    retryAfter(m.realtime, kWindow);
    return false;
  }
  const double rate = static_cast<double>(nanos) / static_cast<double>(ticks);
  startBaseline(m);
  // Beyond these the fixed-point reading loses precision or the window holds
  // no tick: a counter faster than 256 GHz or slower than 1 MHz is no use.
  if (rate < 1.0 / 256 || rate > 1000) {
    calibrated_ = false;
    return false;
  }
  nanosPerTick_ = rate;
  window_ = precision <= kRatePrecision
                ? kWindow
                : static_cast<int64_t>(static_cast<double>(kWindow) * kRatePrecision / precision);
  mult_ = static_cast<uint64_t>(std::llround(std::ldexp(rate, kShift)));
  calibrated_ = true;
  previous_ = m;
  return true;
}

int64_t tickState::settle(int64_t nanos) {
  if (lastWorkedOut_ && nanos < last_ && last_ - nanos < kHold) return last_;
  lastWorkedOut_ = false;
  last_ = nanos;
  return nanos;
}

}  // namespace zu::base
