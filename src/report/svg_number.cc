// Number formatting for the page, the same on every host: through
// snprintf with fixed precision only.
#include "report/svg_number.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zu::report {

void AppendCoord(std::string& out, double v) {
  long long tenths = std::isfinite(v) ? std::llround(std::clamp(v, -1e12, 1e12) * 10) : 0;
  if (tenths < 0) {
    out.push_back('-');
    tenths = -tenths;
  }
  out.append(std::to_string(tenths / 10));
  if (tenths % 10 != 0) {
    out.push_back('.');
    out.push_back(static_cast<char>('0' + tenths % 10));
  }
}

std::string Seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f s", std::isfinite(s) ? s : 0.0);
  return buf;
}

}  // namespace zu::report
