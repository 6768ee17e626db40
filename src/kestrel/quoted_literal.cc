// Quoted-literal decoding. It works on untrusted bytes from a file and
// reports every malformed literal as "no value".
#include "kestrel/quoted_literal.h"

#include <cstdint>

#include "base/utf8.h"
#include "kestrel/hex_digit.h"

namespace zu::kestrel {
namespace {

constexpr char32_t maxRune = 0x10FFFF;

// Appends one character that is not an escape: valid UTF-8 is copied as it
// stands, a byte that starts no valid sequence becomes U+FFFD. Returns the
// number of bytes consumed (at least 1; `s` is not empty).
size_t copyChar(std::string_view s, std::string& out) {
  base::Rune r = base::DecodeRune(s);
  if (r.r == base::kRuneError && r.size <= 1) {
    base::AppendRune(out, base::kRuneError);
    return 1;
  }
  out.append(s.substr(0, r.size));
  return r.size;
}

// Decodes the escape that starts with the backslash at s[0] inside a literal
// delimited by `quote`. Appends its value and returns the number of bytes
// consumed, or 0 when the escape is invalid.
size_t decodeEscape(std::string_view s, char quote, std::string& out) {
  if (s.size() < 2) return 0;
  char c = s[1];
  switch (c) {
    case 'a': out += '\a'; return 2;
    case 'b': out += '\b'; return 2;
    case 'f': out += '\f'; return 2;
    case 'n': out += '\n'; return 2;
    case 'r': out += '\r'; return 2;
    case 't': out += '\t'; return 2;
    case 'v': out += '\v'; return 2;
    case '\\': out += '\\'; return 2;
    case '"':
    case '\'':
      if (c != quote) return 0;
      out += c;
      return 2;
    case 'x':
    case 'u':
    case 'U': {
      size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
      if (s.size() < 2 + digits) return 0;
      uint32_t v = 0;
      for (size_t i = 0; i < digits; i++) {
        int d = hexValue(s[2 + i]);
        if (d < 0) return 0;
        v = v << 4 | static_cast<uint32_t>(d);
      }
      if (c == 'x') {
        out += static_cast<char>(v);
      } else {
        if (v > maxRune) return 0;
        base::AppendRune(out, static_cast<char32_t>(v));
      }
      return 2 + digits;
    }
    default: break;
  }
  if (c < '0' || c > '7' || s.size() < 4) return 0;
  uint32_t v = 0;
  for (size_t i = 1; i <= 3; i++) {
    char d = s[i];
    if (d < '0' || d > '7') return 0;
    v = v * 8 + static_cast<uint32_t>(d - '0');
  }
  if (v > 255) return 0;
  out += static_cast<char>(v);
  return 4;
}

std::optional<std::string> unquoteDouble(std::string_view body) {
  // `body` follows the opening quote and must end with the closing one.
  std::string out;
  size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    if (c == '"') {
      if (i + 1 != body.size()) return std::nullopt;  // text after the literal
      return out;
    }
    if (c == '\n') return std::nullopt;
    size_t n = c == '\\' ? decodeEscape(body.substr(i), '"', out) : copyChar(body.substr(i), out);
    if (n == 0) return std::nullopt;
    i += n;
  }
  return std::nullopt;  // no closing quote
}

std::optional<std::string> unquoteBack(std::string_view body) {
  size_t end = body.find('`');
  if (end == std::string_view::npos || end + 1 != body.size()) return std::nullopt;
  std::string out;
  out.reserve(end);
  for (char c : body.substr(0, end)) {
    if (c != '\r') out += c;
  }
  return out;
}

std::optional<std::string> unquoteSingle(std::string_view body) {
  std::string out;
  if (body == "'") return out;
  if (body.empty() || body[0] == '\n' || body[0] == '\'') return std::nullopt;
  size_t n = body[0] == '\\' ? decodeEscape(body, '\'', out) : copyChar(body, out);
  if (n == 0 || body.substr(n) != "'") return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> unquote(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  std::string_view body = text.substr(1);
  switch (text[0]) {
    case '"': return unquoteDouble(body);
    case '`': return unquoteBack(body);
    case '\'': return unquoteSingle(body);
    default: return std::nullopt;
  }
}

}  // namespace zu::kestrel
