// Reading an event's Time: the fields checked one by one, the date counted
// in days from 1970 by the proleptic Gregorian calendar.
#include "report/event_time.h"

namespace zu::report {

namespace {

// The number written by the `n` digits at s[at], or -1.
int digits(std::string_view s, size_t at, size_t n) {
  if (s.size() < at + n) return -1;
  int v = 0;
  for (size_t i = at; i < at + n; i++) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to y-m-d.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the last months of the year before, so a leap day ends its
  // shifted year and no month's start depends on it.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, the division gives the days before the month: May is 2, and (153 * 2 +
  // 2) / 5 = 61, March's 31 and April's 30.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<int64_t> ParseEventTime(std::string_view s) {
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60) {
    return std::nullopt;
  }
  // These reads stay in bounds because the seconds were read, which takes at least 19 bytes.
  if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (d > daysIn(y, mo)) return std::nullopt;
  size_t i = 19;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    i++;
    const size_t first = i;
    int64_t scale = 100'000'000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // After the ninth digit the scale is 0, so later digits add nothing.
      frac += (s[i] - '0') * scale;
      scale /= 10;
      i++;
    }
    if (i == first) return std::nullopt;
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    i++;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    // Minutes that were read prove that the text reaches past the colon, so they must be tested
    // before s[i + 3].
    if (oh < 0 || oh > 23 || om < 0 || om > 59 || s[i + 3] != ':') return std::nullopt;
    offset = (s[i] == '+' ? 1 : -1) * (int64_t{oh} * 3600 + om * 60);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const int64_t secs = daysFromCivil(y, mo, d) * 86400 + int64_t{h} * 3600 + mi * 60 + sec - offset;
  // Tested before the multiplication, which could overflow for a far year.
  if (secs > kMostSeconds || secs < -kMostSeconds) return std::nullopt;
  // The fraction counts forward before 1970 too: 23:59:59.5 on the last day of 1969 is -1 s + 0.5
  // s, or -500'000'000.
  return secs * 1'000'000'000 + frac;
}

}  // namespace zu::report
