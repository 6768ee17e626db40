// The lines trovel-report writes while the events are read: one as each
// test or package finishes, dots, or the tests' own text passed through,
// every name and output made safe for a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "report/report.h"

namespace zu::report {

enum class LineStyle {
  kTests,     // "PASS  pkg  TestA (0.01s)" as each test ends
  kPackages,  // "ok    pkg  2 passed, 0 failed, 0 skipped (0.31s)" as each package ends
  kDots,      // one character a test: . F s E, 80 to a line
  kOutput,    // the tests' output as it arrives
};

// A recorder of the model (Report::AddRecorder) that gathers the lines of
// `style` for the caller to write after each Feed: Take hands over what
// gathered since the last call.
class FinishedLines final : public Recorder {
 public:
  FinishedLines(const Report& r, LineStyle style, bool color) : r_(r), style_(style), color_(color) {}

  void Saw(size_t pkg, const Event& e) override;
  void Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
             const KeptOutput& out) override;
  void PackageEnded(const Package& p) override;
  bool SeesEvents() const override { return style_ == LineStyle::kOutput; }

  bool empty() const { return text_.empty(); }
  size_t size() const { return text_.size(); }
  // Appends the lines gathered to `out` and forgets them (an empty `out`
  // takes them whole, without a copy).
  void Take(std::string& out);
  // Whether what was handed over so far ends a line (or is nothing), so
  // that a status line drawn now starts a line of its own.
  bool atLineStart() const { return atLineStart_; }
  // Ends a line of dots or of output left open, before the summary.
  void EndLine();
  // A line of run mode's own ("SLOW  TestX (30 s)") among the others, on a
  // line of its own, made safe like a name.
  void Notice(std::string_view line);

 private:
  const std::string& packageName(size_t pkg);
  void paint(const char* code, std::string_view word);

  const Report& r_;
  LineStyle style_;
  bool color_;
  std::string text_;
  bool atLineStart_ = true;
  size_t dots_ = 0;                    // on the line being written
  std::vector<std::string> pkgNames_;  // safe names, by package index
  std::vector<std::string> pkgLeads_;  // "  NAME  ", the piece after a test line's verdict
};

}  // namespace zu::report
