// %q quoting: printable characters are copied, everything else becomes a
// backslash escape; runs of plain ASCII are copied in one piece.
#include "base/quote.h"

#include "base/utf8.h"

namespace zu::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// True for the ASCII bytes that appear as they are.
constexpr bool isPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

void appendHex(std::string& out, char prefix, uint32_t v, int digits) {
  out.push_back('\\');
  out.push_back(prefix);
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHex[(v >> shift) & 0xF]);
  }
}

void appendAsciiEscape(std::string& out, unsigned char c) {
  char e = 0;
  switch (c) {
    case '"': e = '"'; break;
    case '\\': e = '\\'; break;
    case '\a': e = 'a'; break;
    case '\b': e = 'b'; break;
    case '\f': e = 'f'; break;
    case '\n': e = 'n'; break;
    case '\r': e = 'r'; break;
    case '\t': e = 't'; break;
    case '\v': e = 'v'; break;
  }
  if (e != 0) {
    out.push_back('\\');
    out.push_back(e);
  } else {
    appendHex(out, 'x', c, 2);
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && isPlainAscii(static_cast<unsigned char>(s[run]))) {
      ++run;
    }
    out.append(s, i, run - i);
    i = run;
    if (i == s.size()) break;

    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      appendAsciiEscape(out, c);
      ++i;
      continue;
    }
    Rune r = DecodeRune(s.substr(i));
    if (r.r == kRuneError && r.size == 1) {
      appendHex(out, 'x', c, 2);  // a byte that begins no valid sequence
    } else if (IsPrint(r.r)) {
      out.append(s, i, r.size);
    } else if (r.r < 0x10000) {
      appendHex(out, 'u', r.r, 4);
    } else {
      appendHex(out, 'U', r.r, 8);
    }
    i += r.size;
  }
  out.push_back('"');
  return out;
}

}  // namespace zu::base
