// What the summary and the status line may put on a terminal: their own
// text is printable ASCII and line feeds, with colour only the SGR codes of
// the verdicts; other bytes reach them only inside the names and the output
// that the events carry, which they show as the tests wrote them.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace zu::fuzzing {

// The colour codes of the summary.
inline constexpr std::string_view kSgr[] = {"\x1b[1;31m", "\x1b[32m", "\x1b[33m", "\x1b[0m"};

// Whether the byte at `i` of `s` lies inside an occurrence of one of
// `fields`; sets `end` past the occurrence that reaches furthest.
inline bool inField(std::string_view s, size_t i, const std::vector<std::string>& fields, size_t& end) {
  bool found = false;
  for (const std::string& f : fields) {
    if (f.empty()) continue;
    const size_t from = i + 1 >= f.size() ? i + 1 - f.size() : 0;
    for (size_t at = s.find(f, from); at != std::string_view::npos && at <= i; at = s.find(f, at + 1)) {
      if (at + f.size() > i) {
        end = std::max(end, at + f.size());
        found = true;
      }
    }
  }
  return found;
}

// Checks `s` against the policy: every byte outside printable ASCII (and,
// when `lines`, the line feed), and every colour code when `color`, lies
// inside one of `fields`.
inline void TerminalPolicy(std::string_view s, const std::vector<std::string>& fields, bool color, bool lines) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x20 && c < 0x7f) || (lines && c == '\n')) {
      i++;
      continue;
    }
    if (color && c == 0x1b) {
      bool sgr = false;
      for (std::string_view code : kSgr) {
        if (s.substr(i).starts_with(code)) {
          i += code.size();
          sgr = true;
          break;
        }
      }
      if (sgr) continue;
    }
    size_t end = i;
    check(inField(s, i, fields, end), "a byte outside the terminal policy");
    i = end;
  }
}

}  // namespace zu::fuzzing
