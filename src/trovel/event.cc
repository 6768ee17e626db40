// The JSON form of an event line: keys in field order, empty text fields and
// absent optional fields left out, escapes and number forms fixed to the byte.
#include "trovel/event.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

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

// The escape written for an ASCII byte of class kEscape.
std::string_view escapeFor(unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  // Each entry is "\u00XX"; the short escapes are picked out first.
  static const auto table = [] {
    std::array<std::array<char, 6>, 0x80> t{};
    for (int i = 0; i < 0x80; i++) t[i] = {'\\', 'u', '0', '0', hex[i >> 4], hex[i & 15]};
    return t;
  }();
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return std::string_view(table[c].data(), 6);
  }
}

void appendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}


}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;  // start of the bytes copied unchanged
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const uint8_t cls = classes[c];
    if (cls == kPlain) {
      p++;
      continue;
    }
    std::string_view escape;
    size_t size = 1;
    if (cls == kEscape) {
      escape = escapeFor(c);
    } else {
      const base::Rune r = base::DecodeRune(std::string_view(p, static_cast<size_t>(end - p)));
      size = r.size;
      if (r.r == base::kRuneError && r.size == 1) escape = "\\ufffd";
      else if (r.r == 0x2028) escape = "\\u2028";
      else if (r.r == 0x2029) escape = "\\u2029";
      else {
        p += size;  // a valid character stays in the run
        continue;
      }
    }
    out.append(run, static_cast<size_t>(p - run));
    out.append(escape);
    p += size;
    run = p;
  }
  out.append(run, static_cast<size_t>(p - run));
  out.push_back('"');
}

void appendJSONNumber(std::string& out, double v) {
  if (v == 0) {
    out.append(std::signbit(v) ? "-0" : "0");
    return;
  }
  // Shortest round-trip digits, as d.ddde±x.
  char buf[64];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    p++;
  }
  std::string_view mantissa(p, static_cast<size_t>(end - p));
  const size_t e = mantissa.find('e');
  int exp = 0;
  std::from_chars(mantissa.data() + e + (mantissa[e + 1] == '+' ? 2 : 1),
                  mantissa.data() + mantissa.size(), exp);
  char digits[32];
  size_t n = 0;
  for (char c : mantissa.substr(0, e)) {
    if (c != '.') digits[n++] = c;
  }
  const std::string_view d(digits, n);

  const double abs = std::fabs(v);
  if (abs >= 1e-6 && abs < 1e21) {
    if (exp >= 0) {
      const size_t intDigits = static_cast<size_t>(exp) + 1;
      if (n <= intDigits) {
        out.append(d);
        out.append(intDigits - n, '0');
      } else {
        out.append(d.substr(0, intDigits));
        out.push_back('.');
        out.append(d.substr(intDigits));
      }
    } else {
      out.append("0.");
      out.append(static_cast<size_t>(-exp - 1), '0');
      out.append(d);
    }
    return;
  }
  out.push_back(d[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(d.substr(1));
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char expDigits[8];
  const char* expEnd = std::to_chars(expDigits, expDigits + sizeof expDigits, exp < 0 ? -exp : exp).ptr;
  out.append(expDigits, static_cast<size_t>(expEnd - expDigits));
}

void appendRFC3339(std::string& out, const base::LocalTime& t) {
  const int year = t.year < 0 ? 0 : t.year % 10000;
  appendTwoDigits(out, year / 100);
  appendTwoDigits(out, year % 100);
  out.push_back('-');
  appendTwoDigits(out, t.month);
  out.push_back('-');
  appendTwoDigits(out, t.day);
  out.push_back('T');
  appendTwoDigits(out, t.hour);
  out.push_back(':');
  appendTwoDigits(out, t.minute);
  out.push_back(':');
  appendTwoDigits(out, t.second);
  if (t.nanosecond != 0) {
    char frac[9];
    int ns = t.nanosecond;
    for (int i = 8; i >= 0; i--) {
      frac[i] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    size_t len = 9;
    while (frac[len - 1] == '0') len--;
    out.push_back('.');
    out.append(frac, len);
  }
  if (t.utc_offset == 0) {
    out.push_back('Z');
    return;
  }
  const int minutes = (t.utc_offset < 0 ? -t.utc_offset : t.utc_offset) / 60;
  out.push_back(t.utc_offset < 0 ? '-' : '+');
  appendTwoDigits(out, minutes / 60);
  out.push_back(':');
  appendTwoDigits(out, minutes % 60);
}

base::Error appendEventJSON(std::string& out, const event& e) {
  if (e.Elapsed && !std::isfinite(*e.Elapsed)) {
    const char* what = std::isnan(*e.Elapsed) ? "NaN" : *e.Elapsed > 0 ? "+Inf" : "-Inf";
    return base::Error::New(std::string("json: unsupported value: ") + what);
  }
  out.push_back('{');
  if (e.Time) {
    out.append("\"Time\":\"");
    appendRFC3339(out, *e.Time);
    out.append("\",");
  }
  out.append("\"Action\":");
  appendJSONString(out, e.Action);
  if (!e.Package.empty()) {
    out.append(",\"Package\":");
    appendJSONString(out, e.Package);
  }
  if (!e.Test.empty()) {
    out.append(",\"Test\":");
    appendJSONString(out, e.Test);
  }
  if (e.Elapsed) {
    out.append(",\"Elapsed\":");
    appendJSONNumber(out, *e.Elapsed);
  }
  if (e.Output) {
    out.append(",\"Output\":");
    appendJSONString(out, e.Output->MarshalText());
  }
  out.push_back('}');
  return base::Error();
}

}  // namespace trovel
