// The JSON form of an event line: keys in field order, empty text fields and
// absent optional fields left out, escapes and number forms fixed to the byte.
#include "trovel/event.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/utf8.h"

namespace trovel {
namespace {

// What a byte needs inside a JSON string: kPlain bytes are copied, kEscape
// bytes are ASCII written as an escape, kHigh bytes start a UTF-8 sequence
// that must be decoded first.
enum byteClass : uint8_t { kPlain, kEscape, kHigh };

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') t[c] = kEscape;
    else if (c >= 0x80) t[c] = kHigh;
    else t[c] = kPlain;
  }
  return t;
}
constexpr std::array<uint8_t, 256> classes = makeClasses();

// The escape of each ASCII byte of class kEscape: \u00XX, except for the
// five that have a short form.
struct asciiEscapes {
  std::array<std::array<char, 6>, 0x80> text{};
  std::array<uint8_t, 0x80> size{};
  constexpr asciiEscapes() {
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x80; c++) {
      text[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      size[c] = 6;
    }
    const std::pair<char, char> shortForms[] = {{'"', '"'}, {'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (auto [c, letter] : shortForms) {
      text[static_cast<unsigned char>(c)] = {'\\', letter};
      size[static_cast<unsigned char>(c)] = 2;
    }
  }
};
constexpr asciiEscapes escapes;

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

char* putTwoDigits(char* p, int v) {
  *p++ = static_cast<char>('0' + v / 10 % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

}  // namespace

namespace {

// Sixteen bytes at a time, in the compiler's portable vector type: it
// becomes the host's vector instructions where there are any. No function
// takes or returns one, so that hosts without them keep their usual calls.
typedef signed char bytes16 __attribute__((vector_size(16)));

// One bit for each of the sixteen bytes at `in` that is not kPlain, the
// first byte lowest. As signed bytes, those from 0x80 up are below 0x20
// too; " and & differ only in bit 2, < and > only in bit 1.
uint32_t notPlainBits(const unsigned char* in) {
  bytes16 v;
  std::memcpy(&v, in, 16);
  const bytes16 marks = (v < 0x20) | ((v | 0x04) == 0x26) | ((v | 0x02) == 0x3e) | (v == 0x5c);
#ifdef __SSE2__
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(marks)));
#else
  uint32_t bits = 0;
  for (int i = 0; i < 16; i++) bits |= static_cast<uint32_t>(marks[i] & 1) << i;
  return bits;
#endif
}

// The index of the first byte at `from` or later among the sixteen at `in`
// that is not kPlain, or 16 when there is none.
size_t firstNotPlain(const unsigned char* in, size_t from) {
  const uint32_t bits = notPlainBits(in) >> from << from;
  return bits == 0 ? 16 : static_cast<size_t>(std::countr_zero(bits));
}

// The length of the character at `in` when it is one of the common ones
// that are copied as they are: a valid two-byte form, or a valid three-byte
// form that leads with E1 to EC, EE or EF and is not U+2028 or U+2029. Zero
// for anything else, which is decoded in full.
size_t commonCharacter(const unsigned char* in, const unsigned char* end) {
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char c = in[0];
  if (c >= 0xC2 && c <= 0xDF) return end - in >= 2 && continuation(in[1]) ? 2 : 0;
  if (c < 0xE1 || c > 0xEF || c == 0xED || end - in < 3) return 0;
  if (!continuation(in[1]) || !continuation(in[2])) return 0;
  if (c == 0xE2 && in[1] == 0x80 && (in[2] == 0xA8 || in[2] == 0xA9)) return 0;
  return 3;
}

}  // namespace

char* writeJSONString(char* p, std::string_view s) {
  *p++ = '"';
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = in + s.size();
  while (in < end) {
    // Runs of plain text go sixteen bytes at a time. A block is copied whole
    // even when the run ends inside it: the room is there, and what follows
    // the run overwrites the rest.
    while (end - in >= 16) {
      const size_t n = firstNotPlain(in, 0);
      std::memcpy(p, in, 16);
      p += n;
      in += n;
      if (n < 16) break;
    }
    // Fewer than sixteen bytes left: the last sixteen of the string, when
    // it has them, show where the run ends, then a shorter string goes byte
    // by byte.
    if (end - in < 16 && s.size() >= 16) {
      const size_t before = 16 - static_cast<size_t>(end - in);
      const size_t n = firstNotPlain(end - 16, before) - before;
      std::memcpy(p, in, n);
      p += n;
      in += n;
    }
    while (in < end && classes[*in] == kPlain) *p++ = static_cast<char>(*in++);
    if (in == end) break;

    const unsigned char c = *in;
    if (classes[c] == kEscape) {
      std::memcpy(p, escapes.text[c].data(), 6);  // the room for six is there
      p += escapes.size[c];
      in++;
      continue;
    }
    if (const size_t n = commonCharacter(in, end)) {
      for (size_t i = 0; i < n; i++) p[i] = static_cast<char>(in[i]);
      p += n;
      in += n;
      continue;
    }
    const base::Rune r =
        base::DecodeRune(std::string_view(reinterpret_cast<const char*>(in), static_cast<size_t>(end - in)));
    if (r.r == base::kRuneError && r.size == 1) {
      p = put(p, "\\ufffd");
    } else if (r.r == 0x2028) {
      p = put(p, "\\u2028");
    } else if (r.r == 0x2029) {
      p = put(p, "\\u2029");
    } else {
      std::memcpy(p, in, r.size);
      p += r.size;
    }
    in += r.size;
  }
  *p++ = '"';
  return p;
}

char* writeJSONNumber(char* p, double v) {
  if (v == 0) return put(p, std::signbit(v) ? "-0" : "0");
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
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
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
  if (t.nanosecond != 0) {
    char frac[9];
    int ns = t.nanosecond;
    for (int i = 8; i >= 0; i--) {
      frac[i] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    size_t len = 9;
    while (frac[len - 1] == '0') len--;
    *p++ = '.';
    p = put(p, std::string_view(frac, len));
  }
  if (t.utc_offset == 0) {
    *p++ = 'Z';
    return p;
  }
  const int minutes = (t.utc_offset < 0 ? -t.utc_offset : t.utc_offset) / 60;
  *p++ = t.utc_offset < 0 ? '-' : '+';
  p = putTwoDigits(p, minutes / 60);
  *p++ = ':';
  return putTwoDigits(p, minutes % 60);
}

size_t maxLineSize(const event& e) {
  size_t text = e.Action.size() + e.Package.size() + e.Test.size();
  if (e.Output) text += e.Output->bytes.size();
  return maxLineSize(text);
}

base::Result<size_t> encodeLine(const event& e, char* out) {
  if (e.Elapsed && !std::isfinite(*e.Elapsed)) {
    const char* what = std::isnan(*e.Elapsed) ? "NaN" : *e.Elapsed > 0 ? "+Inf" : "-Inf";
    return {0, base::Error::New(std::string("json: unsupported value: ") + what)};
  }
  char* p = out;
  *p++ = '{';
  if (e.Time) {
    p = put(p, "\"Time\":\"");
    p = writeRFC3339(p, *e.Time);
    p = put(p, "\",");
  }
  p = put(p, "\"Action\":");
  p = writeJSONString(p, e.Action);
  if (!e.Package.empty()) {
    p = put(p, ",\"Package\":");
    p = writeJSONString(p, e.Package);
  }
  if (!e.Test.empty()) {
    p = put(p, ",\"Test\":");
    p = writeJSONString(p, e.Test);
  }
  if (e.Elapsed) {
    p = put(p, ",\"Elapsed\":");
    p = writeJSONNumber(p, *e.Elapsed);
  }
  if (e.Output) {
    p = put(p, ",\"Output\":");
    p = writeJSONString(p, e.Output->MarshalText());
  }
  *p++ = '}';
  *p++ = '\n';
  return {static_cast<size_t>(p - out), base::Error()};
}

}  // namespace trovel
