// The time of an event in RFC 3339 form, with the fraction of a second
// written from tables of digits.
#include "trovel/rfc3339.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace zu::trovel {
namespace {

// The two decimal digits of each number below 100.
struct twoDigitTable {
  std::array<char, 200> digits{};
  constexpr twoDigitTable() {
    for (int i = 0; i < 100; i++) {
      digits[2 * i] = static_cast<char>('0' + i / 10);
      digits[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr twoDigitTable kTwoDigits;

// The three decimal digits of each number below 1000, and in the fourth
// byte how many of them are left without the zeros that end them.
struct threeDigitTable {
  std::array<std::array<char, 4>, 1000> entry{};
  constexpr threeDigitTable() {
    for (int i = 0; i < 1000; i++) {
      const int kept = i == 0 ? 0 : i % 100 == 0 ? 1 : i % 10 == 0 ? 2 : 3;
      entry[i] = {static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10),
                  static_cast<char>('0' + i % 10), static_cast<char>(kept)};
    }
  }
};
constexpr threeDigitTable kThreeDigits;

char* putTwoDigits(char* p, int v) {
  std::memcpy(p, &kTwoDigits.digits[2 * (v % 100)], 2);
  return p + 2;
}

}  // namespace

// The three groups of three digits are worked out apart and copied from a
// table, with the length of each group less its trailing zeros.
char* writeFraction(char* p, int ns) {
  const auto v = static_cast<uint32_t>(ns);
  const uint32_t millis = v / 1000000, micros = v / 1000 % 1000, nanos = v % 1000;
  *p = '.';
  std::memcpy(p + 1, kThreeDigits.entry[millis].data(), 4);
  std::memcpy(p + 4, kThreeDigits.entry[micros].data(), 4);
  std::memcpy(p + 7, kThreeDigits.entry[nanos].data(), 4);
  if (nanos != 0) return p + 7 + kThreeDigits.entry[nanos][3];
  if (micros != 0) return p + 4 + kThreeDigits.entry[micros][3];
  return p + 1 + kThreeDigits.entry[millis][3];
}

char* writeRFC3339(char* p, const base::LocalTime& t) {
  const int year = t.year < 0 ? 0 : t.year % 10000;
  p = putTwoDigits(p, year / 100);
  p = putTwoDigits(p, year % 100);
  *p++ = '-';
  p = putTwoDigits(p, t.month);
  *p++ = '-';
  p = putTwoDigits(p, t.day);
  *p++ = 'T';
  p = putTwoDigits(p, t.hour);
  *p++ = ':';
  p = putTwoDigits(p, t.minute);
  *p++ = ':';
  p = putTwoDigits(p, t.second);
  if (t.nanosecond != 0) p = writeFraction(p, t.nanosecond);
  if (t.utcOffset == 0) {
    *p++ = 'Z';
    return p;
  }
  const int minutes = (t.utcOffset < 0 ? -t.utcOffset : t.utcOffset) / 60;
  *p++ = t.utcOffset < 0 ? '-' : '+';
  p = putTwoDigits(p, minutes / 60);
  *p++ = ':';
  return putTwoDigits(p, minutes % 60);
}

}  // namespace zu::trovel
