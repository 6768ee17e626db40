// The clocks on POSIX hosts: clock_gettime for the instant (worked out from
// the CPU's time-stamp counter between readings where that is trustworthy),
// localtime_r for the local calendar and the zone's offset.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/tick_clock.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace zu::base {
namespace {

int64_t nanosOf(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))

// The time-stamp counter serves as a clock only where it runs at one rate
// whatever the cores do (the invariant counter), and where the kernel keeps
// its own time by it, which it does only while the counters of all cores
// agree.
bool tscTrusted() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) == 0 || (edx & (1u << 8)) == 0) return false;
  std::FILE* f = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "re");
  if (f == nullptr) return false;
  char name[16] = {};
  const size_t n = std::fread(name, 1, sizeof name - 1, f);
  std::fclose(f);
  return n == 4 && std::memcmp(name, "tsc\n", 4) == 0;
}

struct tscSources {
  static bool trustworthy() {
    static const bool trusted = tscTrusted();
    return trusted;
  }
  static uint64_t ticks() { return __rdtsc(); }
  static int64_t realtime() { return nanosOf(CLOCK_REALTIME); }
  static int64_t monotonic() { return nanosOf(CLOCK_MONOTONIC); }
};

// Each thread has its own anchor and rate.
thread_local tickClock<tscSources> threadClock;

}  // namespace

int64_t WallNowNanos() { return threadClock.now(); }

namespace clock_internal {
bool wallNowInterpolates() { return threadClock.interpolating(); }
}  // namespace clock_internal

#else

}  // namespace

int64_t WallNowNanos() { return nanosOf(CLOCK_REALTIME); }

namespace clock_internal {
bool wallNowInterpolates() { return false; }
}  // namespace clock_internal

#endif

namespace clock_internal {
void readZone() { tzset(); }
}  // namespace clock_internal

LocalTime LocalTimeAt(int64_t unixSeconds, int nanoseconds) {
  clock_internal::refreshZone();
  std::tm tm{};
  const time_t t = static_cast<time_t>(unixSeconds);
  if (localtime_r(&t, &tm) == nullptr) return LocalTime{};
  return clock_internal::fromTm(tm, nanoseconds, static_cast<int>(tm.tm_gmtoff));
}

}  // namespace zu::base
