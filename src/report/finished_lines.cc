// The lines of finished tests and packages, dots and passed-through output,
// gathered as the model tells of each event.
#include "report/finished_lines.h"

#include <cmath>

#include "report/terminal_text.h"

namespace zu::report {

namespace {

constexpr size_t kDotsPerLine = 80;

// "(1.25s)": two decimals, as a test program reports its times.
void appendTime(std::string& out, double s) {
  out.push_back('(');
  if (s >= 0 && s < 1e9) {
    uint64_t v = static_cast<uint64_t>(std::llround(s * 100));
    char buf[24];
    char* end = buf + sizeof buf;
    char* at = end;
    for (int digits = 0; digits < 3 || v > 0; digits++) {
      if (digits == 2) *--at = '.';
      *--at = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    out.append(at, static_cast<size_t>(end - at));
  } else {
    out.append("?");
  }
  out.append("s)");
}

}  // namespace

const std::string& FinishedLines::packageName(size_t pkg) {
  while (pkgNames_.size() <= pkg) {
    const std::string& name = r_.packageAt(pkgNames_.size()).name;
    pkgNames_.push_back(name.empty() ? "(no package)" : TerminalName(name));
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
  switch (outcome) {
    case Outcome::kPass: paint("32", "PASS"); break;
    case Outcome::kFail:
    case Outcome::kUnfinished: paint("1;31", "FAIL"); break;
    case Outcome::kSkip: paint("33", "SKIP"); break;
  }
  text_.append("  ");
  text_.append(packageName(pkg));
  text_.append("  ");
  AppendTerminalText(text_, test, {.oneLine = true});
  if (outcome == Outcome::kUnfinished) {
    text_.append(" (did not finish)");
  } else if (elapsed) {
    text_.push_back(' ');
    appendTime(text_, *elapsed);
  }
  text_.push_back('\n');
}

void FinishedLines::PackageEnded(const Package& p) {
  if (style_ != LineStyle::kPackages) return;
  if (p.Failed()) {
    paint("1;31", "FAIL    ");
  } else if (p.results == 0) {
    paint("33", "no tests");
  } else {
    paint("32", "ok      ");
  }
  text_.append("  ");
  text_.append(packageName(p.index));
  const Counts& c = p.counts;
  text_.append("  " + std::to_string(c.tests - c.failures - c.errors - c.skipped) + " passed, " +
               std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped");
  if (c.errors) text_.append(", " + std::to_string(c.errors) + " did not finish");
  text_.push_back(' ');
  appendTime(text_, p.elapsed);
  if (!p.final) text_.append("  (no final event)");
  if (!p.programEnd.empty()) text_.append("  (" + TerminalName(p.programEnd) + ")");
  text_.push_back('\n');
}

void FinishedLines::Take(std::string& out) {
  if (text_.empty()) return;
  const size_t n = text_.size();
  atLineStart_ = text_[n - 1] == '\n' || (n >= 5 && text_.compare(n - 5, 5, "\n\x1b[0m") == 0);
  out.append(text_);
  text_.clear();
}

void FinishedLines::EndLine() {
  if (style_ == LineStyle::kDots && dots_ > 0) {
    text_.push_back('\n');
    dots_ = 0;
  } else if (style_ == LineStyle::kOutput && !atLineStart_ && text_.empty()) {
    text_.push_back('\n');
  } else if (style_ == LineStyle::kOutput && !text_.empty() && text_.back() != '\n') {
    text_.push_back('\n');
  }
}

}  // namespace zu::report
