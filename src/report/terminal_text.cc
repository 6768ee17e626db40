// The terminal's text policy: the page's SGR styles kept when colour is on,
// every other sequence removed, controls and reordering characters shown.
#include "report/terminal_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "report/terminal_escape.h"

namespace zu::report {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void visibleByte(std::string& out, unsigned char c) {
  out.append("\\x");
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

void visibleRune(std::string& out, char32_t r) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
}

bool isBidiControl(char32_t r) { return (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069); }

// The SGR sequence that sets `st` from any style.
void appendStyle(std::string& out, const TextStyle& st) {
  out.append("\x1b[0");
  if (st.bold) out.append(";1");
  if (st.faint) out.append(";2");
  if (st.italic) out.append(";3");
  if (st.underline) out.append(";4");
  if (st.fg >= 0) out.append(";" + std::to_string(st.fg < 8 ? 30 + st.fg : 90 + st.fg - 8));
  if (st.bg >= 0) out.append(";" + std::to_string(st.bg < 8 ? 40 + st.bg : 100 + st.bg - 8));
  out.push_back('m');
}

bool plainByte(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// The length of the run at the start of `s` that is written as it is:
// printable ASCII, and tab and line feed unless `oneLine`. Eight bytes at a
// time while none of them is a control character or past ASCII.
size_t plainRun(std::string_view s, bool oneLine) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  size_t i = 0;
  for (;;) {
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const uint64_t below20 = (w - kOnes * 0x20) & ~w & kHigh;
      const uint64_t x = w ^ (kOnes * 0x7F);
      const uint64_t del = (x - kOnes) & ~x & kHigh;
      if ((below20 | (w & kHigh) | del) != 0) break;
      i += 8;
    }
    if (i >= s.size()) return s.size();
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (plainByte(c) || (!oneLine && (c == '\n' || c == '\t'))) {
      i++;
      continue;
    }
    return i;
  }
}

// Columns of one character on a terminal. Wide ranges are taken broadly:
// counting a narrow character as wide only leaves a line shorter.
size_t runeColumns(char32_t r) {
  if ((r >= 0x0300 && r <= 0x036F) || (r >= 0x200B && r <= 0x200F) || (r >= 0xFE00 && r <= 0xFE0F)) return 0;
  if ((r >= 0x1100 && r <= 0x115F) || (r >= 0x2300 && r <= 0x23FF) || (r >= 0x2600 && r <= 0x27BF) ||
      (r >= 0x2B00 && r <= 0x2BFF) || (r >= 0x2E80 && r <= 0xA4CF) || (r >= 0xA960 && r <= 0xA97F) ||
      (r >= 0xAC00 && r <= 0xD7A3) || (r >= 0xF900 && r <= 0xFAFF) || (r >= 0xFE10 && r <= 0xFE6F) ||
      (r >= 0xFF00 && r <= 0xFF60) || (r >= 0xFFE0 && r <= 0xFFE6) || (r >= 0x16FE0 && r <= 0x1B2FF) ||
      (r >= 0x1F000 && r <= 0x1FAFF) || (r >= 0x20000 && r <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

}  // namespace

void AppendTerminalText(std::string& out, std::string_view s, TerminalText how) {
  TextStyle st, shown;  // the style of the text to come, and the one written
  auto text = [&](std::string_view t) {
    if (how.color && !(shown == st)) {
      appendStyle(out, st);
      shown = st;
    }
    out.append(t);
  };
  size_t i = 0;
  while (i < s.size()) {
    const size_t run = plainRun(s.substr(i), how.oneLine);
    if (run > 0) {
      text(s.substr(i, run));
      i += run;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\x1b' || IsC1At(s.substr(i))) {
      const EscapeSequence q = EscapeAt(s.substr(i));
      if (q.length == 0) {
        text("\\x1b");  // a lone ESC, shown
        i++;
        continue;
      }
      if (q.sgr) ApplySgr(st, q.params);
      i += q.length;
      continue;
    }
    if (c == '\n' || c == '\t') {
      text(how.oneLine ? (c == '\n' ? "\\n" : "\\t") : s.substr(i, 1));
      i++;
      continue;
    }
    if (c == '\r') {
      const bool endsLine = !how.oneLine && i + 1 < s.size() && s[i + 1] == '\n';
      text(endsLine ? "\r" : "\\r");
      i++;
      continue;
    }
    if (c < 0x80) {
      std::string v;
      visibleByte(v, c);
      text(v);
      i++;
      continue;
    }
    const base::Rune r = base::DecodeRune(s.substr(i));
    std::string v;
    if (r.r == base::kRuneError && r.size == 1) {
      visibleByte(v, c);
    } else if (isBidiControl(r.r)) {
      visibleRune(v, r.r);
    } else {
      v.assign(s.substr(i, r.size));
    }
    text(v);
    i += r.size;
  }
  if (how.color && !(shown == TextStyle{})) out.append("\x1b[0m");
}

size_t TerminalColumns(std::string_view safe) {
  size_t cols = 0;
  for (size_t i = 0; i < safe.size();) {
    if (safe[i] == '\x1b') {
      const EscapeSequence q = EscapeAt(safe.substr(i));
      i += q.length > 0 ? q.length : 1;
      continue;
    }
    const base::Rune r = base::DecodeRune(safe.substr(i));
    cols += runeColumns(r.r);
    i += r.size > 0 ? r.size : 1;
  }
  return cols;
}

void FitTerminalColumns(std::string& safe, size_t columns) {
  if (TerminalColumns(safe) <= columns) return;
  static constexpr std::string_view kCut = "...";
  const size_t room = columns > kCut.size() ? columns - kCut.size() : 0;
  size_t cols = 0, i = 0;
  bool styled = false;
  while (i < safe.size()) {
    if (safe[i] == '\x1b') {
      const EscapeSequence q = EscapeAt(safe.substr(i));
      styled = safe.substr(i, q.length) != "\x1b[0m";
      i += q.length > 0 ? q.length : 1;
      continue;
    }
    const base::Rune r = base::DecodeRune(safe.substr(i));
    if (cols + runeColumns(r.r) > room) break;
    cols += runeColumns(r.r);
    i += r.size > 0 ? r.size : 1;
  }
  safe.resize(i);
  if (styled) safe.append("\x1b[0m");
  safe.append(kCut.substr(0, std::min(kCut.size(), columns - std::min(columns, cols))));
}

}  // namespace zu::report
