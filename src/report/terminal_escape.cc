// The escape sequences of terminal text read out of test output, for the
// page's spans and the terminal's own text.
#include "report/terminal_escape.h"

#include <algorithm>
#include <vector>

namespace zu::report {

namespace {

constexpr char kEsc = '\x1b';

// The nearest of the sixteen colours to an RGB colour.
int nearest16(int r, int g, int b) {
  const int bits = (r > 127 ? 1 : 0) | (g > 127 ? 2 : 0) | (b > 127 ? 4 : 0);
  const int hi = std::max(r, std::max(g, b));
  return bits == 0 ? (hi > 63 ? 8 : 0) : bits + (hi > 200 ? 8 : 0);
}

// The nearest of the sixteen colours to one of the 256.
int palette256(int n) {
  if (n < 16) return n;
  if (n < 232) {
    static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return nearest16(kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]);
  }
  return n < 244 ? 8 : 7;
}

// The numbers of an SGR's parameters, `;`-separated; a `:`-separated group
// counts as its first number followed by the rest.
std::vector<int> sgrParams(std::string_view p) {
  std::vector<int> out;
  int v = 0;
  for (char c : p) {
    if (c == ';' || c == ':') {
      out.push_back(v);
      v = 0;
    } else {
      v = std::min(v * 10 + (c - '0'), 9999);
    }
  }
  out.push_back(v);
  return out;
}

bool isST(std::string_view s, size_t i) {
  return (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') ||
         (static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C);
}

// A string sequence (OSC, DCS, SOS, PM, APC) from s[2]: its length up to and
// with BEL (OSC) or ESC \ or ST, or up to the end of the line or of `s`.
size_t stringLength(std::string_view s, bool bel) {
  for (size_t i = 2; i < s.size(); i++) {
    if (bel && s[i] == '\a') return i + 1;
    if (isST(s, i)) return i + 2;
    if (s[i] == '\n') return i;
  }
  return s.size();
}

}  // namespace

void ApplySgr(TextStyle& st, std::string_view p) {
  const std::vector<int> n = sgrParams(p);
  for (size_t i = 0; i < n.size(); i++) {
    const int c = n[i];
    if (c == 0) {
      st = TextStyle{};
    } else if (c == 1) {
      st.bold = true;
    } else if (c == 2) {
      st.faint = true;
    } else if (c == 3) {
      st.italic = true;
    } else if (c == 4 || c == 21) {
      st.underline = true;
    } else if (c == 22) {
      st.bold = st.faint = false;
    } else if (c == 23) {
      st.italic = false;
    } else if (c == 24) {
      st.underline = false;
    } else if (c >= 30 && c <= 37) {
      st.fg = c - 30;
    } else if (c == 39) {
      st.fg = -1;
    } else if (c >= 40 && c <= 47) {
      st.bg = c - 40;
    } else if (c == 49) {
      st.bg = -1;
    } else if (c >= 90 && c <= 97) {
      st.fg = c - 90 + 8;
    } else if (c >= 100 && c <= 107) {
      st.bg = c - 100 + 8;
    } else if (c == 38 || c == 48 || c == 58) {
      // An extended colour: 5;N or 2;R;G;B (with an optional colour space
      // before R in the `:` form is not told apart; it is rare).
      int colour = -1;
      if (i + 2 < n.size() && n[i + 1] == 5) {
        colour = palette256(std::min(n[i + 2], 255));
        i += 2;
      } else if (i + 4 < n.size() && n[i + 1] == 2) {
        colour = nearest16(std::min(n[i + 2], 255), std::min(n[i + 3], 255), std::min(n[i + 4], 255));
        i += 4;
      } else {
        i = n.size();
      }
      if (c == 38) st.fg = colour;
      if (c == 48) st.bg = colour;
    }
  }
}

EscapeSequence EscapeAt(std::string_view s) {
  if (s.size() < 2) return {};
  const bool c1 = IsC1At(s);
  // The C1 form of a sequence has the same kind byte as the ESC form,
  // shifted by 0x40: U+009B is ESC [.
  const char k = c1 ? static_cast<char>(static_cast<unsigned char>(s[1]) - 0x40) : s[1];
  if (k == '[') {
    size_t i = 2;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) i++;
    const size_t paramsEnd = i;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) i++;
    if (i < s.size() && s[i] >= 0x40 && s[i] <= 0x7E) {
      const std::string_view params = s.substr(2, paramsEnd - 2);
      const bool plain = params.find_first_not_of("0123456789;:") == std::string_view::npos;
      return {i + 1, s[i] == 'm' && paramsEnd == i && plain, params};
    }
    return {i, false, {}};  // cut short: what there is of it goes
  }
  if (k == ']') return {stringLength(s, true), false, {}};
  if (k == 'P' || k == 'X' || k == '^' || k == '_') return {stringLength(s, false), false, {}};
  if (c1) return {2, false, {}};  // any other C1 control, alone
  size_t i = 1;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) i++;
  if (i < s.size() && s[i] >= 0x30 && s[i] <= 0x7E) return {i + 1, false, {}};
  return {i > 1 ? i : 0, false, {}};
}

}  // namespace zu::report
