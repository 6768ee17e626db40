// Tests of the pattern search: the leftmost occurrence, as a plain find
// gives it, for texts that keep the shifts fast and texts that force the
// linear fallback, with one search reused across texts as the hash pass does.
#include "kestrel/pattern_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zu::kestrel {
namespace {

TEST(PatternSearch, FindsTheLeftmostOccurrence) {
  const std::string periodic = std::string(3000, 'a') + "b";
  struct Case {
    const char* name;
    std::string pat;
    std::vector<std::string> texts;  // searched in turn by one search
  };
  const std::vector<Case> cases = {
      {"one byte", "x", {"", "x", "abcx", "abc", "xx"}},
      {"longer than the text", "abcdef", {"abcde", "abcdef"}},
      {"at the very end", "ab/cd", {"xxxxxxxxab/c", "xxxxxxxxab/cd", "ab/cab/cd"}},
      {"shared head, differing tail", "abcdefghij/k", {"abcdefghij/x abcdefghij/k", "abcdefghiXX/k"}},
      {"periodic text, then plain",
       std::string(200, 'a') + "b",
       {periodic, std::string(5000, 'a'), periodic + "a", "ab", "xyz" + periodic}},
      {"periodic pattern", "ababac", {"abababababababacabababac", "abababab", "ababac"}},
      {"first and last bytes everywhere",
       std::string(200, 'a') + "ba",
       {std::string(5000, 'a'), std::string(5000, 'a') + "ba", std::string(3000, 'a') + "b" + std::string(3000, 'a')}},
  };
  for (const Case& c : cases) {
    patternSearch search(c.pat);
    for (const std::string& text : c.texts) {
      EXPECT_EQ(search.Find(text), std::string_view(text).find(c.pat)) << c.name << ": " << text.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace zu::kestrel
