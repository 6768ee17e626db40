// The lines of finished tests and packages, dots and passed-through output,
// gathered as the model tells of each event.
#include "report/finished_lines.h"

#include <cstdint>
#include <cstring>

#include "report/summary.h"
#include "report/terminal_text.h"

namespace zu::report {

namespace {

constexpr size_t kDotsPerLine = 80;

// The seconds `s` with two decimals, as a test program reports its times,
// written at `at` (at most 16 bytes); its length.
size_t timeText(char* at, double s) {
  // Written as a negation so that NaN, which fails both comparisons, gives `?` too. The upper
  // bound keeps the result to twelve digits and a point, within the 16 bytes callers set aside.
  if (!(s >= 0 && s < 1e9)) {
    *at = '?';
    return 1;
  }
  uint64_t v = static_cast<uint64_t>(s * 100 + 0.5);
  char digits[16];
  size_t n = 0;
  // Digits come out lowest first, and at least three of them, so that small times keep their
  // zeros: 0.01 s is v = 1, stored as 1, 0, 0 and turned round to 0.01.
  for (; n < 3 || v > 0; n++) {
    digits[n] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  size_t len = 0;
  for (size_t k = n; k-- > 0;) {
    if (k == 1) at[len++] = '.';
    at[len++] = digits[k];
  }
  return len;
}

// Whether a name is printable ASCII throughout, to be written as it is:
// eight bytes at a time, then the rest.
bool plainName(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t x = w ^ (kOnes * 0x7F);
    // A byte's high bit ends up set if the byte is below 0x20, is 0x80 or more, or is 0x7F (x is
    // then 0 there). A subtraction can borrow from the next byte and mark that one wrongly, but
    // only when a lower byte has already failed, so the answer for the eight stands.
    if ((((w - kOnes * 0x20) & ~w) | w | ((x - kOnes) & ~x)) & kHigh) return false;
  }
  for (; i < s.size(); i++) {
    // With a signed char, bytes from 0x80 up are negative and fail the first test; with an
    // unsigned one, the second.
    if (s[i] < 0x20 || s[i] >= 0x7F) return false;
  }
  return true;
}

}  // namespace

const std::string& FinishedLines::packageName(size_t pkg) {
  // Both lists are filled together, without gaps, up to the package asked for, so an index means
  // the same package in each. The reference returned lasts until a later call adds a package.
  while (pkgNames_.size() <= pkg) {
    const std::string& name = r_.packageAt(pkgNames_.size()).name;
    pkgNames_.push_back(name.empty() ? "(no package)" : TerminalName(name));
    pkgLeads_.push_back("  " + pkgNames_.back() + "  ");
  }
  return pkgNames_[pkg];
}

void FinishedLines::paint(const char* code, std::string_view word) {
  if (color_) {
    text_.append("\x1b[");
    text_.append(code);
    text_.push_back('m');
    text_.append(word);
    text_.append("\x1b[0m");
  } else {
    text_.append(word);
  }
}

void FinishedLines::Saw(size_t, const Event& e) {
  if (style_ != LineStyle::kOutput || !e.hasOutput || !IsWord(e.Action, "output")) return;
  AppendTerminalText(text_, e.Output, {.color = color_});
}

void FinishedLines::Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
                          const KeptOutput&) {
  if (style_ == LineStyle::kDots) {
    static constexpr const char* kCodes[] = {"32", "1;31", "33", "1;31"};
    static constexpr std::string_view kDots[] = {".", "F", "s", "E"};
    const int i = static_cast<int>(outcome);
    paint(kCodes[i], kDots[i]);
    if (++dots_ == kDotsPerLine) {
      text_.push_back('\n');
      dots_ = 0;
    }
    return;
  }
  if (style_ != LineStyle::kTests) return;
  // A line per test, of every run's tests: its usual pieces are put
  // together in one buffer and appended at once.
  static constexpr const char* kCodes[] = {"32", "1;31", "33", "1;31"};
  static constexpr std::string_view kWords[] = {"PASS", "FAIL", "SKIP", "FAIL"};
  const int i = static_cast<int>(outcome);
  if (pkg >= pkgLeads_.size()) (void)packageName(pkg);  // its lead made
  const std::string& lead = pkgLeads_[pkg];
  char buf[256];
  size_t n = 0;
  auto put = [&](std::string_view piece) {
    std::memcpy(buf + n, piece.data(), piece.size());
    n += piece.size();
  };
  // paint writes to text_ directly, so buf stays empty here and what is put in it later still
  // lands after the word.
  if (color_) {
    paint(kCodes[i], kWords[i]);
  } else {
    std::memcpy(buf, kWords[i].data(), 4);
    n = 4;
  }
  // The 48 bytes kept back cover the word (4), the longest ending (17) and the newline. A longer
  // or unprintable name goes straight to text_, after what buf holds, and buf starts again for the
  // ending. The lead needs no check: packageName made it safe.
  if (lead.size() + test.size() > sizeof buf - 48 || !plainName(test)) {
    text_.append(buf, n);
    n = 0;
    text_.append(lead);
    AppendTerminalText(text_, test, {.oneLine = true});
  } else {
    put(lead);
    put(test);
  }
  if (outcome == Outcome::kUnfinished) {
    put(" (did not finish)");
  } else if (elapsed) {
    buf[n++] = ' ';
    buf[n++] = '(';
    n += timeText(buf + n, *elapsed);
    buf[n++] = 's';
    buf[n++] = ')';
  }
  buf[n++] = '\n';
  text_.append(buf, n);
}

void FinishedLines::PackageEnded(const Package& p) {
  if (style_ != LineStyle::kPackages) return;
  const PackageVerdict v = VerdictOf(p);
  paint(v.sgr, v.word);
  text_.append("  ");
  text_.append(packageName(p.index));
  const Counts c = r_.StandingCounts(p.index);
  text_.append("  " + std::to_string(c.tests - c.failures - c.errors - c.skipped - c.flaky) + " passed, ");
  if (c.flaky) text_.append(std::to_string(c.flaky) + " flaky, ");
  text_.append(std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped");
  if (c.errors) text_.append(", " + std::to_string(c.errors) + " did not finish");
  char time[16];
  text_.append(" (");
  text_.append(time, timeText(time, p.elapsed));
  text_.append("s)");
  if (!p.final) text_.append("  (no final event)");
  if (!p.programEnd.empty()) text_.append("  (" + TerminalName(p.programEnd) + ")");
  text_.push_back('\n');
}

void FinishedLines::Take(std::string& out) {
  if (text_.empty()) return;
  const size_t n = text_.size();
  // A colour reset after the newline moves no cursor, so the line still counts as ended.
  atLineStart_ = text_[n - 1] == '\n' || (n >= 5 && text_.compare(n - 5, 5, "\n\x1b[0m") == 0);
  if (out.empty()) {
    out.swap(text_);
  } else {
    out.append(text_);
  }
  text_.clear();
}

void FinishedLines::EndLine() {
  if (style_ == LineStyle::kDots && dots_ > 0) {
    text_.push_back('\n');
    dots_ = 0;
  } else if (style_ == LineStyle::kOutput && !atLineStart_ && text_.empty()) {
    // The open line has already been taken, so atLineStart_ is all that tells of it.
    text_.push_back('\n');
  } else if (style_ == LineStyle::kOutput && !text_.empty() && text_.back() != '\n') {
    text_.push_back('\n');
  }
}

void FinishedLines::Notice(std::string_view line) {
  if (style_ == LineStyle::kDots && dots_ > 0) {
    text_.push_back('\n');
    dots_ = 0;
  } else if (!(text_.empty() ? atLineStart_ : text_.back() == '\n' || text_.ends_with("\n\x1b[0m"))) {
    text_.push_back('\n');
  }
  text_.append(TerminalName(line));
  text_.push_back('\n');
}

}  // namespace zu::report
