// The output budget: everything while it fits, then the head and the tail
// with one line that counts what was left out.
#include "report/kept_output.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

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

// Whether `s` is valid UTF-8 throughout.
bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    const base::Rune r = base::DecodeRune(s);
    if (r.r == base::kRuneError && r.size == 1) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

TEST(KeptOutput, CutsBetweenCharacters) {
  const std::string smile = "\xf0\x9f\x98\x80", e = "\xc3\xa9", euro = "\xe2\x82\xac";
  const struct {
    size_t budget;
    std::string text;
    std::string want;
  } cases[] = {
      // 3 bytes of head hold no whole emoji; the last 4 are one.
      {7, smile + smile + smile, "[... 8 bytes left out ...]\n" + smile},
      // The tail starts inside an emoji: its last byte or three are dropped.
      {8, "a" + smile + smile + smile, "a\n[... 8 bytes left out ...]\n" + smile},
      {10, "ab" + e + e + e + e + e + e, "ab" + e + "\n[... 6 bytes left out ...]\n" + e + e},
      {11, "ab" + e + e + e + e + e + e, "ab" + e + "\n[... 4 bytes left out ...]\n" + e + e + e},
      {9, "x" + euro + euro + euro + euro, "x" + euro + "\n[... 6 bytes left out ...]\n" + euro},
      // Bytes that start no character stay at the end of the head; the tail
      // loses the continuation bytes it starts with.
      {6, "\xff\xff\xff\x80\x80\x80\x80", "\xff\xff\xff\n[... 4 bytes left out ...]\n"},
      {6, "abcdefgh" + e, "abc\n[... 4 bytes left out ...]\nh" + e},
  };
  for (const auto& c : cases) {
    KeptOutput k(c.budget);
    k.Append(c.text);
    EXPECT_EQ(k.Text(), c.want) << c.budget << " " << testing::PrintToString(c.text);
  }

  // Any budget, any pieces: valid UTF-8 in, valid UTF-8 out, and the bytes
  // counted as left out are exactly those not shown.
  std::string text;
  for (int i = 0; i < 300; i++) text += i % 4 == 0 ? "a" : i % 4 == 1 ? e : i % 4 == 2 ? euro : smile;
  for (size_t budget = 0; budget < 40; budget++) {
    for (size_t piece : {1, 2, 5, 1000}) {
      KeptOutput k(budget);
      for (size_t at = 0; at < text.size(); at += piece) k.Append(text.substr(at, piece));
      const std::string got = k.Text();
      EXPECT_TRUE(validUtf8(got)) << budget << " " << piece << " " << testing::PrintToString(got);
      const size_t open = got.find("[... "), close = got.find(" bytes left out ...]\n");
      ASSERT_NE(open, std::string::npos);
      const std::string head = got.substr(0, open), tail = got.substr(close + 21);
      const size_t shown = head.size() - (head.empty() ? 0 : 1) + tail.size();  // the line feed after the head
      EXPECT_EQ(std::stoul(got.substr(open + 5, close - open - 5)), text.size() - shown) << budget << " " << piece;
      EXPECT_LE(shown, budget);
    }
  }
}

}  // namespace
}  // namespace zu::report
