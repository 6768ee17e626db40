// What the summary and the status line may put on a terminal: their own
// text is printable ASCII and line feeds, with colour only the SGR codes of
// the verdicts; other bytes reach them only inside the names and the output
// that the events carry, which they show as the tests wrote them.
#pragma once

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace zu::fuzzing {

// The colour codes of the summary.
inline constexpr std::string_view kSgr[] = {"\x1b[1;31m", "\x1b[32m", "\x1b[33m", "\x1b[0m"};

// Whether the byte `c` is text of the summary's own.
inline bool ownByte(unsigned char c, bool lines) { return (c >= 0x20 && c < 0x7f) || (lines && c == '\n'); }

// Checks `s` against the policy: every byte outside printable ASCII (and,
// when `lines`, the line feed), and every colour code when `color`, lies
// inside an occurrence of one of `fields`. Only the fields that hold such
// a byte can explain one; their occurrences are marked first, so that the
// check takes a time linear in the text for each of them.
inline void TerminalPolicy(std::string_view s, const std::vector<std::string>& fields, bool color, bool lines) {
  std::vector<int> cover;  // +1 where an occurrence starts, -1 past its end
  // The searches (glibc's memmem, linear in the text and the field) may
  // scan the text sixteen times in all; a text of fields that repeat past
  // that, which only a few inputs make, goes unchecked.
  uint64_t budget = 16 * uint64_t{s.size()} + (1 << 20);
  for (const std::string& f : fields) {
    if (f.empty() || std::all_of(f.begin(), f.end(), [&](char c) { return ownByte(c, lines); })) continue;
    if (cover.empty()) cover.assign(s.size() + 1, 0);
    for (size_t from = 0; from + f.size() <= s.size();) {
      if (s.size() - from > budget) return;
      budget -= s.size() - from;
      const void* hit = memmem(s.data() + from, s.size() - from, f.data(), f.size());
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
      cover[at]++;
      cover[at + f.size()]--;
      from = at + 1;
    }
  }
  int depth = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (!cover.empty()) depth += cover[i];
    const auto c = static_cast<unsigned char>(s[i]);
    if (ownByte(c, lines) || depth > 0) continue;
    // The escape of a colour code; the rest of the code is printable.
    bool sgr = false;
    if (color && c == 0x1b) {
      for (std::string_view code : kSgr) sgr = sgr || s.substr(i).starts_with(code);
    }
    check(sgr, "a byte outside the terminal policy");
  }
}

}  // namespace zu::fuzzing
