// How a test program picks its tests by a -test.run pattern, and the
// pattern that picks exactly one test by its name.
#include "report/test_pattern.h"

#include <algorithm>
#include <utility>

#include "base/quote.h"

namespace zu::report {

// Splits at each slash and keeps empty parts: "a//b" gives "a", "" and "b", and an empty name
// gives one empty part, so the result is never empty. The parts are views into the caller's text.
std::vector<std::string_view> NameParts(std::string_view name) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

// Splits only at slashes outside a character class: "a[/]b/c" gives "a[/]b" and "c".
std::vector<std::string_view> PatternParts(std::string_view pattern) {
  std::vector<std::string_view> parts;
  bool inClass = false;
  size_t start = 0;
  for (size_t i = 0; i < pattern.size(); i++) {
    const char c = pattern[i];
    if (c == '\\') {
      // Steps over the escaped character, so an escaped bracket does not open or close a class and
      // an escaped slash does not split.
      i++;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '/' && !inClass) {
      parts.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(pattern.substr(std::min(start, pattern.size())));
  return parts;
}

std::string QuoteNamePart(std::string_view part) {
  std::string out;
  out.reserve(part.size() + 2);
  for (char c : part) {
    switch (c) {
      // Brackets become hex escapes, so the quoted text contains no bracket character.
      case '[': out += "\\x5b"; break;
      case ']': out += "\\x5d"; break;
      case '\\':
      case '.':
      case '+':
      case '*':
      case '?':
      case '(':
      case ')':
      case '|':
      case '{':
      case '}':
      case '^':
      case '$': out += '\\', out += c; break;
      default: out += c;
    }
  }
  return out;
}

std::string ExactPattern(std::string_view name) {
  std::string out;
  for (std::string_view part : NameParts(name)) {
    // Even an empty part adds its two anchors, so only the first part finds `out` empty: "a/"
    // gives "^a$/^$".
    if (!out.empty()) out += '/';
    out += '^';
    out += QuoteNamePart(part);
    out += '$';
  }
  return out;
}

base::Result<RunPattern> RunPattern::Parse(std::string_view pattern) {
  RunPattern p;
  const std::vector<std::string_view> parts = PatternParts(pattern);
  for (size_t i = 0; i < parts.size(); i++) {
    base::Result<NameRegex> re = NameRegex::Compile(parts[i]);
    if (!re) {
      return base::Error::New("part " + std::to_string(i + 1) + " of -test.run " + base::Quote(pattern) + ": " +
                              re.error().message());
    }
    // Both vectors grow together, so an index means the same part in each.
    p.texts_.emplace_back(parts[i]);
    p.parts_.push_back(std::move(re).value());
  }
  return p;
}

bool RunPattern::Runs(std::string_view name) const {
  const std::vector<std::string_view> parts = NameParts(name);
  // Levels are compared only as deep as both sides go: the pattern "A/b" also runs its parent "A"
  // and, below it, "A/b/c".
  for (size_t i = 0; i < parts.size() && i < parts_.size(); i++) {
    if (!parts_[i].Search(parts[i])) return false;
  }
  return true;
}

}  // namespace zu::report
