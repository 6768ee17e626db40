// Reading a duration option and writing a duration the way the reports
// name it.
#include "report/duration.h"

#include <cstdio>

#include "base/quote.h"

namespace zu::report {

namespace {

struct unit {
  std::string_view name;
  int64_t nanos;
};

// Longest names first, so that "ms" is not read as "m" then "s".
constexpr unit kUnits[] = {{"ns", 1},
                           {"us", 1'000},
                           {"\xc2\xb5s", 1'000},
                           {"ms", 1'000'000},
                           {"s", 1'000'000'000},
                           {"m", 60'000'000'000},
                           {"h", 3'600'000'000'000}};

}  // namespace

base::Result<int64_t> ParseDuration(std::string_view text) {
  auto bad = [text](const std::string& why) { return base::Error::New(base::Quote(text) + ": " + why); };
  if (text.empty()) return bad("not a duration");
  std::string_view rest = text;
  long double total = 0;
  while (!rest.empty()) {
    // A number: digits, optionally a point and more digits.
    long double whole = 0, frac = 0, scale = 1;
    size_t i = 0, digits = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; i++, digits++) whole = whole * 10 + (rest[i] - '0');
    if (i < rest.size() && rest[i] == '.') {
      for (i++; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; i++, digits++) {
        scale /= 10;
        frac += (rest[i] - '0') * scale;
      }
    }
    if (digits == 0) return bad("a number is missing");
    rest.remove_prefix(i);
    const long double value = whole + frac;
    if (rest.empty()) {
      // A bare number: seconds, and only as the whole text.
      if (total != 0 || text.size() != i) return bad("a unit is missing (ns, us, ms, s, m or h)");
      total = value * 1e9L;
      break;
    }
    const unit* u = nullptr;
    for (const unit& k : kUnits) {
      if (rest.starts_with(k.name)) {
        u = &k;
        break;
      }
    }
    if (!u) {
      size_t end = 0;
      while (end < rest.size() && !(rest[end] >= '0' && rest[end] <= '9') && rest[end] != '.') end++;
      return bad("unknown unit " + std::string(rest.substr(0, end)));
    }
    rest.remove_prefix(u->name.size());
    total += value * static_cast<long double>(u->nanos);
    if (total > static_cast<long double>(kMaxDurationNanos)) break;
  }
  if (total > static_cast<long double>(kMaxDurationNanos)) return bad("longer than a week");
  return static_cast<int64_t>(total);
}

std::string DurationText(int64_t nanos) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(nanos) / 1e9);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " s";
}

}  // namespace zu::report
