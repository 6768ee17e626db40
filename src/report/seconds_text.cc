// Times in seconds as text: the usual small positive times by integer
// arithmetic, the rest through the C library.
#include "report/seconds_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zu::report {

// The thousandths are found by integer arithmetic, unless the product with
// 1000 lies so near a half that its rounding error could turn the result.
void AppendSeconds3(std::string& out, double s) {
  if (s >= 0 && s < 1e6 && !std::signbit(s)) {
    const double x = s * 1000;
    const uint64_t whole = static_cast<uint64_t>(x);  // x is below 1e9: the floor, exactly
    const double frac = x - static_cast<double>(whole);
    if (std::abs(frac - 0.5) > 1e-6) {
      const uint64_t n = whole + (frac > 0.5);
      char buf[32];
      char* end = buf + sizeof buf;
      char* at = end;
      uint64_t v = n;
      for (int digits = 0; digits < 4 || v > 0; digits++) {
        if (digits == 3) *--at = '.';
        *--at = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      out.append(at, static_cast<size_t>(end - at));
      return;
    }
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.3f", s);
  out.append(buf, std::min(sizeof buf - 1, static_cast<size_t>(std::max(0, n))));
}

std::string Seconds3(double s) {
  std::string out;
  AppendSeconds3(out, s);
  return out;
}

std::string Seconds2(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

}  // namespace zu::report
