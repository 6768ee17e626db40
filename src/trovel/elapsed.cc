// The elapsed time of a result report: the decimal number or word between
// its parentheses, read as a double the way a strict number parser reads it.
#include "trovel/elapsed.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace zu::trovel {
namespace {

bool equalFoldASCII(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerB[i]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is, as a whole, a decimal floating-point number (a sign,
// digits with an optional point anywhere among them, an optional exponent),
// and if so whether its magnitude is at least 1: what tells a number too
// large for a double from one too small.
std::optional<bool> decimalAtLeastOne(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  // The power of ten of the first digit that is not zero.
  int64_t lead = 0;
  bool nonZero = false;
  size_t digits = 0;
  for (; i < s.size() && isDigit(s[i]); i++, digits++) {
    if (nonZero)
      lead++;
    else if (s[i] != '0')
      nonZero = true;
  }
  if (i < s.size() && s[i] == '.') {
    for (i++; i < s.size() && isDigit(s[i]); i++, digits++) {
      if (!nonZero) {
        lead--;
        nonZero = s[i] != '0';
      }
    }
  }
  if (digits == 0) return std::nullopt;
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    size_t expDigits = 0;
    for (; i < s.size() && isDigit(s[i]); i++, expDigits++) {
      if (exp < 1000000) exp = exp * 10 + (s[i] - '0');
    }
    if (expDigits == 0) return std::nullopt;
    if (negative) exp = -exp;
  }
  if (i != s.size()) return std::nullopt;
  return nonZero && lead + exp >= 0;
}

// The usual report time, digits with a point among them and no exponent,
// of at most fifteen digits: their integer divided by a power of ten is
// already the correctly rounded value, as both are exact doubles. Nothing
// for any other text.
std::optional<double> parseShortDecimal(std::string_view s) {
  static constexpr double powers[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) i++;
  int64_t k = 0;
  int digits = 0;
  int decimals = -1;  // digits after the point, once there is one
  for (; i < s.size(); i++) {
    if (isDigit(s[i])) {
      if (++digits > 15) return std::nullopt;
      k = k * 10 + (s[i] - '0');
      if (decimals >= 0) decimals++;
    } else if (s[i] == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const double v = static_cast<double>(k) / powers[decimals < 0 ? 0 : decimals];
  return negative ? -v : v;
}

}  // namespace

// Too small a value rounds to zero. The words for infinity take a sign,
// "nan" none.
std::optional<double> parseElapsed(std::string_view s) {
  std::string_view word = s;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  if (equalFoldASCII(word, "inf") || equalFoldASCII(word, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (equalFoldASCII(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (const std::optional<double> v = parseShortDecimal(s)) return v;
  const std::optional<bool> atLeastOne = decimalAtLeastOne(s);
  if (!atLeastOne) return std::nullopt;
  // from_chars takes no plus sign.
  const char* const end = s.data() + s.size();
  const char* const first = s[0] == '+' ? s.data() + 1 : s.data();
  double v = 0;
  const std::from_chars_result r = std::from_chars(first, end, v);
  if (r.ptr != end) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    if (*atLeastOne) return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  return v;
}

}  // namespace zu::trovel
