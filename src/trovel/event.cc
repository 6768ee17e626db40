// The JSON pieces of an event line: its fields, escapes and number forms
// fixed to the byte, and the time format.
#include "trovel/event.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "trovel/byte_scan.h"

namespace zu::trovel {
namespace {

constexpr std::string_view kTimeKey = "\"Time\":\"";
constexpr std::string_view kActionKey = "\"Action\":";
constexpr std::string_view kPackageKey = ",\"Package\":";
constexpr std::string_view kTestKey = ",\"Test\":";
constexpr std::string_view kElapsedKey = ",\"Elapsed\":";
static_assert(kActionKey.size() <= kKeyRoom && kPackageKey.size() <= kKeyRoom && kTestKey.size() <= kKeyRoom &&
              kElapsedKey.size() <= kKeyRoom && kOutputKey.size() <= kKeyRoom);
// The longest number writeJSONNumber writes: a sign, seventeen digits, the
// point and an exponent of three digits ("-1.2345678901234567e-308"), or
// in plain notation the sign, "0.", five zeros and seventeen digits.
static_assert(1 + 2 + 5 + 17 <= kNumberSize && kElapsedKey.size() + kNumberSize <= kElapsedFieldSize);
// The brace, the key, the longest time ("2006-01-02T15:04:05.999999999-07:00")
// with its quote, and the comma.
static_assert(1 + kTimeKey.size() + 35 + 2 <= kLineStartSize);

// The blocks that writeString copies, and the escapes it copies in one
// eight-byte piece, fit in the slack after a line; the blocks that
// writePaddedString reads fit in the slack after padded storage.
constexpr size_t kStringBlock = 32;
static_assert(kStringBlock <= kWriteSlack && 8 <= kWriteSlack && kStringBlock <= kReadSlack);

// The escape of each ASCII byte that needs one: \u00XX, except for the five
// that have a short form. Each entry is padded to eight bytes, so that it is
// copied in one piece.
struct asciiEscapes {
  std::array<std::array<char, 8>, 0x80> text{};
  std::array<uint8_t, 0x80> size{};
  constexpr asciiEscapes() {
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x80; c++) {
      text[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0, 0};
      size[c] = 6;
    }
    const std::pair<char, char> shortForms[] = {{'"', '"'}, {'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (auto [c, letter] : shortForms) {
      text[static_cast<unsigned char>(c)] = {'\\', letter, 0, 0, 0, 0, 0, 0};
      size[static_cast<unsigned char>(c)] = 2;
    }
  }
};
constexpr asciiEscapes kEscapes;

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

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* putTwoDigits(char* p, int v) {
  std::memcpy(p, &kTwoDigits.digits[2 * (v % 100)], 2);
  return p + 2;
}

// The length of the character at `in` when it is one that is copied as it
// is: a valid two-, three- or four-byte form other than U+2028 and U+2029.
// Zero for anything else: an invalid byte or one of those two.
size_t copiedCharacter(const unsigned char* in, const unsigned char* end) {
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char c = in[0];
  const ptrdiff_t left = end - in;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(in[1]) ? 2 : 0;
  if (c >= 0xE1 && c <= 0xEF && c != 0xED && left >= 3 && continuation(in[1]) && continuation(in[2])) {
    if (c == 0xE2 && in[1] == 0x80 && (in[2] == 0xA8 || in[2] == 0xA9)) return 0;
    return 3;
  }
  // The rarer ones: E0 and ED with their narrower second byte, four-byte forms.
  const base::Rune r = base::DecodeRune(std::string_view(reinterpret_cast<const char*>(in), static_cast<size_t>(left)));
  if (r.size == 1 || r.r == 0x2028 || r.r == 0x2029) return 0;
  return r.size;
}

// Writes the escape of the ASCII byte at `in`, one that is not plain, and
// moves both pointers past it. The room for a block is there, so the escape
// is copied in one eight-byte piece.
inline void writeEscape(const unsigned char*& in, char*& p) {
  const unsigned char c = *in;
  std::memcpy(p, kEscapes.text[c].data(), 8);
  p += kEscapes.size[c];
  in++;
}

// writeSpecial for a byte from 0x80 up.
inline void writeNonASCII(const unsigned char*& in, const unsigned char* end, char*& p) {
  const unsigned char c = *in;
  if (const size_t n = copiedCharacter(in, end)) {
    for (size_t i = 0; i < n; i++) p[i] = static_cast<char>(in[i]);
    p += n;
    in += n;
    return;
  }
  // U+2028, U+2029 (three bytes each), or a byte that starts no valid
  // sequence (one byte).
  if (c == 0xE2 && end - in >= 3 && in[1] == 0x80 && (in[2] == 0xA8 || in[2] == 0xA9)) {
    std::memcpy(p, in[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
    p += 6;
    in += 3;
    return;
  }
  std::memcpy(p, "\\ufffd", 6);
  p += 6;
  in++;
}

// Writes the one byte or character at `in` that is not plain and moves both
// pointers past it.
inline void writeSpecial(const unsigned char*& in, const unsigned char* end, char*& p) {
  if (*in < 0x80) {
    writeEscape(in, p);
  } else {
    writeNonASCII(in, end, p);
  }
}

// writeJSONString with the block scan of `scan`. Whole blocks of the string
// are copied as they are and the output moves on by the length of the plain
// run at their start; no block is read past the end of the string.
template <class scan>
char* writeString(char* p, std::string_view s) {
  *p++ = '"';
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = in + s.size();
  while (end - in >= 32) {
    const uint32_t bits = scan::notPlain(in) | scan::notPlain(in + 16) << 16;
    std::memcpy(p, in, kStringBlock);
    if (bits == 0) {
      p += 32;
      in += 32;
      continue;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  while (end - in >= 16) {
    const uint32_t bits = scan::notPlain(in);
    std::memcpy(p, in, 16);
    if (bits == 0) {
      p += 16;
      in += 16;
      continue;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  // The last bytes, fewer than a block, are read straight into registers.
  while (in < end) {
    const size_t rest = static_cast<size_t>(end - in);
    uint64_t lo, hi;
    loadShort(in, rest, lo, hi);
    const uint32_t bits = scan::notPlain(lo, hi) & ((1u << rest) - 1);
    storeShort(reinterpret_cast<unsigned char*>(p), lo, hi);
    if (bits == 0) {
      p += rest;
      break;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  *p++ = '"';
  return p;
}

// writeString for a text in padded storage: each step reads and copies a
// block of thirty-two bytes, of which only those before the end count.
template <class scan>
char* writePaddedString(char* p, std::string_view s) {
  *p++ = '"';
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = in + s.size();
  while (in < end) {
    const size_t rest = static_cast<size_t>(end - in);
    uint32_t bits = scan::notPlain32(in);
    std::memcpy(p, in, kStringBlock);
    if (rest < 32) bits &= (1u << rest) - 1;
    if (bits == 0) {
      const size_t step = rest < 32 ? rest : 32;
      p += step;
      in += step;
      continue;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  *p++ = '"';
  return p;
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

char* writeJSONString(char* p, std::string_view s) { return writeString<hostScan>(p, s); }

char* writeJSONStringPortable(char* p, std::string_view s) { return writeString<portableScan>(p, s); }

char* writePaddedJSONString(char* p, std::string_view s) { return writePaddedString<hostScan>(p, s); }

char* writePaddedJSONStringPortable(char* p, std::string_view s) { return writePaddedString<portableScan>(p, s); }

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

char* writeTimeField(char* p, const base::LocalTime& t) {
  p = put(p, kTimeKey);
  p = writeRFC3339(p, t);
  // Closes the quote that kTimeKey opened.
  return put(p, "\",");
}

char* writeActionField(char* p, std::string_view action) {
  p = put(p, kActionKey);
  return writeJSONString(p, action);
}

// `v` must be finite, as JSON has no infinity or NaN; eventWriter::writeOther turns those away
// first.
char* writeElapsedField(char* p, double v) {
  p = put(p, kElapsedKey);
  return writeJSONNumber(p, v);
}

namespace {

// An empty value leaves `p` unmoved, without even a comma.
char* writeTextField(char* p, std::string_view key, std::string_view value) {
  if (value.empty()) return p;
  p = put(p, key);
  return writeJSONString(p, value);
}

}  // namespace

char* writePackageField(char* p, std::string_view value) { return writeTextField(p, kPackageKey, value); }

char* writeTestField(char* p, std::string_view value) { return writeTextField(p, kTestKey, value); }

char* writePaddedTestField(char* p, std::string_view value) {
  if (value.empty()) return p;
  p = put(p, kTestKey);
  return writePaddedJSONString(p, value);
}

base::Error unsupportedValue(double v) {
  const char* what = std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
  return base::Error::New(std::string("json: unsupported value: ") + what);
}

}  // namespace zu::trovel
