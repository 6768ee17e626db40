// JSON numbers as an event line carries them: the shortest form that reads
// back as the same double, and the error for a value that has none.
#include "trovel/json_number.h"

#include <charconv>
#include <cmath>
#include <string>

#include "trovel/put.h"
#include "trovel/room.h"

namespace zu::trovel {

// The longest number writeJSONNumber writes: a sign, seventeen digits, the
// point and an exponent of three digits ("-1.2345678901234567e-308"), or
// in plain notation the sign, "0.", five zeros and seventeen digits.
static_assert(1 + 2 + 5 + 17 <= kNumberSize);

char* writeJSONNumber(char* p, double v) {
  if (v == 0) return put(p, std::signbit(v) ? "-0" : "0");
  // Most values are report times with at most three decimals. When v is
  // exactly what k / 1000 rounds to, the digits of k are the shortest that
  // read back as v: two decimals of at most fifteen digits never round to
  // the same double.
  if (const double abs = std::fabs(v); abs >= 1e-3 && abs < 1e12) {
    const long long k = std::llround(v * 1000);
    if (static_cast<double>(k) / 1000 == v) {
      if (k < 0) *p++ = '-';
      const unsigned long long u = static_cast<unsigned long long>(k < 0 ? -k : k);
      p = std::to_chars(p, p + 20, u / 1000).ptr;
      if (const unsigned frac = static_cast<unsigned>(u % 1000); frac != 0) {
        *p = '.';
        p[1] = static_cast<char>('0' + frac / 100);
        p[2] = static_cast<char>('0' + frac / 10 % 10);
        p[3] = static_cast<char>('0' + frac % 10);
        p += frac % 100 == 0 ? 2 : frac % 10 == 0 ? 3 : 4;
      }
      return p;
    }
  }
  // The shortest round-trip digits, as d.ddde±x.
  char buf[40];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const char* q = buf;
  if (*q == '-') {
    *p++ = '-';
    q++;
  }
  const std::string_view sci(q, static_cast<size_t>(end - q));
  const size_t e = sci.find('e');
  int exp = 0;
  (void)std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  char digitBuf[20];
  size_t n = 0;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digitBuf[n++] = c;
  }
  const std::string_view digits(digitBuf, n);

  const double abs = std::fabs(v);
  if (abs >= 1e-6 && abs < 1e21) {
    if (exp < 0) {
      p = put(p, "0.");
      std::memset(p, '0', static_cast<size_t>(-exp - 1));
      p += -exp - 1;
      return put(p, digits);
    }
    const size_t intDigits = static_cast<size_t>(exp) + 1;
    if (n <= intDigits) {
      p = put(p, digits);
      std::memset(p, '0', intDigits - n);
      return p + (intDigits - n);
    }
    p = put(p, digits.substr(0, intDigits));
    *p++ = '.';
    return put(p, digits.substr(intDigits));
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    p = put(p, digits.substr(1));
  }
  *p++ = 'e';
  *p++ = exp < 0 ? '-' : '+';
  return std::to_chars(p, p + 8, exp < 0 ? -exp : exp).ptr;
}

base::Error unsupportedValue(double v) {
  const char* what = std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
  return base::Error::New(std::string("json: unsupported value: ") + what);
}

}  // namespace zu::trovel
