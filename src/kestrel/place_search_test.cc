// Tests of the place search: one ID and two IDs with every mix of them,
// against a plain check at every index, for texts of near misses, periodic
// heads and places cut by the end of the text.
#include "kestrel/place_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zu::kestrel {
namespace {

// The leftmost index at which every byte is that of `a` or of `b`.
size_t Naive(std::string_view text, std::string_view a, std::string_view b) {
  for (size_t p = 0; p + a.size() <= text.size(); p++) {
    bool ok = true;
    for (size_t j = 0; j < a.size() && ok; j++) ok = text[p + j] == a[j] || text[p + j] == b[j];
    if (ok) return p;
  }
  return std::string_view::npos;
}

TEST(PlaceSearch, FindsTheLeftmostPlace) {
  const std::string a = "ab/ABCDEFGH", b = "ab/abcdefgh";
  const std::string periodicA = "a/a/a/a/a/" + std::string(8, 'Q'), periodicB = "a/a/a/a/a/" + std::string(8, 'R');
  std::string periodicText;  // the head matched again and again, the rest failing each time
  for (int i = 0; i < 2000; i++) periodicText += "a/";
  struct Case {
    const char* name;
    std::string a, b;
    std::vector<std::string> texts;  // searched in turn by one search
  };
  const std::vector<Case> cases = {
      {"one ID", a, a, {"xx" + a, "ab/ABCDEFGh", ""}},
      {"either ID or a mix", a, b, {"x" + a, "xx" + b, "ab/AbCdEfGh..", "ab/ABCDEFGx" + b, "ab/ABCD"}},
      {"a place cut by the end", a, b, {"ab/ABCDEFG", "ab/Xab/abcd", "ab/ab/ab/ABCDEFGh"}},
      {"periodic head",
       periodicA,
       periodicB,
       {periodicText, periodicText + "QQQQRRRR", periodicText + "QQQQRRRX" + periodicB, periodicB}},
  };
  for (const Case& c : cases) {
    placeSearch search(c.a, c.b);
    EXPECT_EQ(search.size(), c.a.size());
    for (const std::string& text : c.texts) {
      const size_t want = Naive(text, c.a, c.b);
      EXPECT_EQ(search.Find(text), want) << c.name << ": " << text;
      if (want != std::string_view::npos) {
        EXPECT_TRUE(search.At(std::string_view(text).substr(want, c.a.size())));
      }
    }
  }
  placeSearch search(a, b);
  EXPECT_FALSE(search.At("ab/ABCDEFG"));   // too short
  EXPECT_FALSE(search.At("ab/ABCDEFGX"));  // a byte of neither
  EXPECT_FALSE(search.At("xb/ABCDEFGH"));  // the shared head differs
}

}  // namespace
}  // namespace zu::kestrel
