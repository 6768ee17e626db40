// The regular expressions test programs select tests by, as far as the
// reporter needs to read them: a small matcher whose time stays bounded.
//
// Rules. A pattern is UTF-8 text; a match is searched anywhere in the text
// (unanchored), character by character (code points; an invalid byte of the
// text is U+FFFD). Understood: literal characters; `.` (any character but a
// line feed); `^` and `$` (start and end of the whole text); `|`; groups
// `(...)` and `(?:...)`; `*`, `+`, `?` and `{n}`, `{n,}`, `{n,m}` (n, m at
// most 1000), each optionally followed by `?` (lazy: the same matches);
// classes `[...]` and `[^...]` with ranges; the escapes \d \D \w \W \s \S
// (ASCII: [0-9], [0-9A-Za-z_], [\t\n\f\r ]), \xHH, \n \t \r \f \v, and a
// backslash before any ASCII punctuation for that character itself. `]`
// and `}` outside a class, and a `{` that starts no count, are literal.
// Anything else (flags `(?i)`, \b, \p{..}, back references, `[:alpha:]`, a
// class that starts with `]`) is refused with an error saying what, so that
// a caller never guesses at a pattern it cannot read.
//
// Bounds: a pattern of at most kMaxPatternBytes bytes, groups nested at
// most kMaxNesting deep and a compiled program of at most kMaxProgram
// steps; matching costs at most (text length + 1) x program size steps,
// without recursion, whatever the pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/error.h"

namespace zu::report {

class NameRegex {
 public:
  static constexpr size_t kMaxPatternBytes = 1 << 20;
  static constexpr int kMaxNesting = 200;
  static constexpr size_t kMaxProgram = 1 << 21;

  // The compiled form of `pattern`, or an error such as
  // "missing closing ): `(a`" or "unsupported escape \b".
  static base::Result<NameRegex> Compile(std::string_view pattern);

  // Whether the expression matches somewhere in `text`.
  bool Search(std::string_view text) const;

  // The size of the compiled program (for the bound in tests).
  size_t size() const { return prog_.size(); }

  // One step of the compiled program, and a set of characters (sorted,
  // disjoint inclusive ranges). Public for the compiler in name_regex.cc.
  struct Range {
    char32_t lo, hi;
  };
  struct Inst {
    enum Op : uint8_t { kChars, kSplit, kJump, kBegin, kEnd, kMatch };
    Op op;
    uint32_t x = 0;  // kChars: index of the set; kSplit, kJump: target
    uint32_t y = 0;  // kSplit: second target
  };

 private:
  NameRegex() = default;
  bool inSet(uint32_t set, char32_t c) const;

  std::vector<Inst> prog_;
  std::vector<std::vector<Range>> sets_;
};

}  // namespace zu::report
