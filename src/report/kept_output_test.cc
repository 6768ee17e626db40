// The output budget: everything while it fits, then the head and the tail
// with one line that counts what was left out.
#include "report/kept_output.h"

#include <gtest/gtest.h>

#include <string>

namespace zu::report {
namespace {

TEST(KeptOutput, HeadAndTailPastTheBudget) {
  const struct {
    size_t budget;
    std::vector<std::string> parts;
    std::string want;
  } cases[] = {
      {10, {"abc\n", "def\n"}, "abc\ndef\n"},
      {10, {"0123456789"}, "0123456789"},
      // One byte over: 5 of the head, the last 5, and the 1 between.
      {10, {"0123456789X"}, "01234\n[... 1 bytes left out ...]\n6789X"},
      // Many small writes go round the ring of the tail.
      {6, {"ab", "cd", "ef", "gh", "ij", "kl", "mn"}, "abc\n[... 8 bytes left out ...]\nlmn"},
      // A write larger than the whole budget.
      {4, {"a", "0123456789"}, "a0\n[... 7 bytes left out ...]\n89"},
      {0, {"abc"}, "[... 3 bytes left out ...]\n"},
  };
  for (const auto& c : cases) {
    KeptOutput k(c.budget);
    size_t total = 0;
    for (const auto& p : c.parts) {
      k.Append(p);
      total += p.size();
    }
    EXPECT_EQ(k.Text(), c.want) << c.budget;
    EXPECT_EQ(k.total(), total);
  }
}

TEST(KeptOutput, TailIsTheLastBytesWhateverTheCuts) {
  // Every cut of a long text into pieces keeps the same head and tail.
  std::string text;
  for (int i = 0; i < 500; i++) text += std::to_string(i) + ",";
  for (size_t piece : {1, 3, 7, 64, 1000}) {
    KeptOutput k(100);
    for (size_t at = 0; at < text.size(); at += piece) k.Append(text.substr(at, piece));
    const std::string got = k.Text();
    EXPECT_EQ(got.substr(0, 50), text.substr(0, 50)) << piece;
    EXPECT_EQ(got.substr(got.size() - 50), text.substr(text.size() - 50)) << piece;
    EXPECT_NE(got.find("[... " + std::to_string(text.size() - 100) + " bytes left out ...]"), std::string::npos);
  }
}

}  // namespace
}  // namespace zu::report
