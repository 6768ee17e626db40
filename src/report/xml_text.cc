// The character policy of the reports' XML.
#include "report/xml_text.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace zu::report {

namespace {

constexpr char kHex[] = "0123456789abcdef";

constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080, kLow7 = 0x7f7f7f7f7f7f7f7f;

// 0x80 in each byte of `w` that equals `c`, exactly.
uint64_t equal8(uint64_t w, unsigned char c) {
  const uint64_t v = w ^ (kOnes * c);
  return ~(((v & kLow7) + kLow7) | v) & kHigh;
}

// Whether one of the eight bytes of `w` ends a run of plain characters: a
// control character (in text other than tab and line feed), a byte of a
// multi-byte character, or & < > ".
bool special8(uint64_t w, bool attribute) {
  uint64_t control = ~((w & kLow7) + kOnes * 0x60) & ~w & kHigh;  // below 0x20
  if (!attribute) control &= ~(equal8(w, '\n') | equal8(w, '\t'));
  return (control | (w & kHigh) | equal8(w, '&') | equal8(w, '<') | equal8(w, '>') | equal8(w, '"')) != 0;
}

bool plain(unsigned char c, bool attribute) {
  if (c < 0x20) return !attribute && (c == '\n' || c == '\t');
  return c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"';
}

void visibleByte(std::string& out, unsigned char c) {
  out.append("\\x");
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// The length of the escape sequence that starts at s[0] == ESC, or 0 when
// it is not one that is removed.
size_t sequenceLength(std::string_view s) {
  if (s.size() < 2) return 0;
  if (s[1] == '[') {
    size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) i++;  // parameters
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) i++;  // intermediates
    if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) return i + 1;
    return i;  // cut short: what there is of it goes
  }
  if (s[1] == ']') {
    size_t i = 2;
    while (i < s.size()) {
      if (s[i] == '\a') return i + 1;
      if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
      if (s[i] == '\n') return i;  // unterminated: up to the end of the line
      i++;
    }
    return i;
  }
  return 0;
}

}  // namespace

void AppendXml(std::string& out, std::string_view s, bool attribute) {
  size_t i = 0;
  while (i < s.size()) {
    // Runs of plain characters (in text: lines with their line feeds) are
    // copied at once, found eight bytes at a time.
    size_t j = i;
    for (uint64_t w; j + 8 <= s.size(); j += 8) {
      std::memcpy(&w, s.data() + j, 8);
      if (special8(w, attribute)) break;
    }
    while (j < s.size() && plain(static_cast<unsigned char>(s[j]), attribute)) j++;
    out.append(s.substr(i, j - i));
    i = j;
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '&':
        out.append("&amp;");
        i++;
        continue;
      case '<':
        out.append("&lt;");
        i++;
        continue;
      case '>':
        out.append("&gt;");
        i++;
        continue;
      case '"':
        out.append("&quot;");
        i++;
        continue;
      case '\t':
        out.append(attribute ? "&#9;" : "\t");
        i++;
        continue;
      case '\n':
        out.append(attribute ? "&#10;" : "\n");
        i++;
        continue;
      case '\r':
        out.append("&#13;");
        i++;
        continue;
      case 0x1b:
        if (size_t n = sequenceLength(s.substr(i)); n > 0) {
          i += n;
          continue;
        }
        break;
      default: break;
    }
    if (c < 0x20) {
      visibleByte(out, c);
      i++;
      continue;
    }
    const base::Rune r = base::DecodeRune(s.substr(i));
    if (r.r == base::kRuneError && r.size == 1) {
      visibleByte(out, c);
    } else if (r.r == 0xFFFE || r.r == 0xFFFF) {
      out.append(r.r == 0xFFFE ? "\\ufffe" : "\\uffff");
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
}

}  // namespace zu::report
