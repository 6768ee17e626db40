// The summary text, from the model's packages, failures, bad lines and
// slowest tests, every name and output made safe for a terminal, written
// out in pieces of a bounded buffer.
#include "report/summary.h"

#include <string_view>

#include "report/duration.h"
#include "report/seconds_text.h"
#include "report/terminal_text.h"

namespace zu::report {

namespace {

// Lines of each failed attempt of a flaky test that the summary shows.
constexpr size_t kFlakyLines = 6;

// "; attempt 2/3" after a test that ran more than once.
std::string attemptsText(size_t number, size_t of) {
  return of > 1 ? "; attempt " + std::to_string(number) + "/" + std::to_string(of) : "";
}

// The first kFlakyLines lines of `output` that are not progress lines, as
// they are (a test's own lines are indented), and how many more there are.
std::string firstLines(std::string_view output) {
  std::string s;
  size_t shown = 0, more = 0;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    // A last line without a line feed takes all that is left, which ends the loop.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    // Passed over before any counting, so progress lines neither use up the six places nor show in
    // the number left out.
    if (line.starts_with("=== ")) continue;
    if (shown == kFlakyLines) {
      more++;
      continue;
    }
    s += std::string(line) + "\n";
    shown++;
  }
  // Nine lines, one of them a progress line, give six lines and a note of 2 more.
  if (more) s += "    [... " + std::to_string(more) + (more == 1 ? " more line]\n" : " more lines]\n");
  return s;
}

// Bytes gathered before a write, so that the many short pieces of a long
// summary go out in few writes and the whole text is never held at once.
constexpr size_t kSummaryBuffer = size_t{64} << 10;

// Joins short pieces into larger writes and remembers the first error, so callers can add text
// without checking each step. Nothing is written on destruction: flush must be called at the end,
// or the buffered tail is lost.
class pieces {
 public:
  explicit pieces(base::Writer& w) : w_(w) { buf_.reserve(kSummaryBuffer); }
  void add(std::string_view s) {
    // Draining first keeps the pieces in order and the buffer within its reserved size. A piece as
    // large as the whole buffer then goes straight to the writer without being copied.
    if (buf_.size() + s.size() > kSummaryBuffer) drain();
    if (s.size() >= kSummaryBuffer) {
      write(s);
    } else {
      buf_.append(s);
    }
  }
  // The first error of any write.
  base::Error flush() {
    drain();
    return err_;
  }

 private:
  void drain() {
    write(buf_);
    buf_.clear();
  }

  void write(std::string_view s) {
    // After the first error nothing more is written, and later pieces are dropped.
    if (!err_ && !s.empty()) err_ = w_.Write(s).err;
  }
  base::Writer& w_;
  std::string buf_;
  base::Error err_;
};

class stringWriter final : public base::Writer {
 public:
  base::IoResult Write(std::string_view b) override {
    text.append(b);
    return {b.size(), base::Error()};
  }
  std::string text;
};

}  // namespace

std::string CountOf(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Failure is tested first, so a package that failed without any results reads FAIL and not "no
// tests". The three words are padded to eight columns to keep the names aligned.
PackageVerdict VerdictOf(const Package& p) {
  if (p.Failed()) return {"1;31", "FAIL    "};
  if (p.results == 0) return {"33", "no tests"};
  return {"32", "ok      "};
}

std::string TotalsLine(const Report& r) {
  const Counts c = r.totals();
  // Passed is what remains, which needs the other four to be separate parts of the tests: 10 tests
  // with 1 failed, 1 unfinished, 2 skipped and 1 flaky leave 5. The result is unsigned, so an
  // overlap could wrap it to a huge number.
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped - c.flaky;
  std::string total = "Total: " + CountOf(c.tests, "test", "tests") + " (" + std::to_string(passed) + " passed, " +
                      (c.flaky ? std::to_string(c.flaky) + " flaky, " : "") + std::to_string(c.failures) + " failed, " +
                      std::to_string(c.skipped) + " skipped";
  if (c.errors) total += ", " + std::to_string(c.errors) + " did not finish";
  total += ") in " + Seconds2(c.time) + " s";
  if (r.badLines()) {
    total += "; " + CountOf(r.badLines(), "line that is not an event", "lines that are not events");
  }
  if (r.events() == 0) total += "; no events";
  return total;
}

base::Error WriteSummary(const Report& r, SummaryStyle style, base::Writer& w) {
  pieces out(w);
  auto paint = [&](const char* code, std::string_view s) {
    if (!style.color) return out.add(s);
    out.add("\x1b[");
    out.add(code);
    out.add("m");
    out.add(s);
    out.add("\x1b[0m");
  };
  auto packageName = [](const std::string& name) { return name.empty() ? "(no package)" : TerminalName(name); };
  std::string text;  // a piece made safe
  bool any = false;
  // Quiet leaves out the package lines and the slowest tests; failures, flaky tests, bad lines,
  // slow notices, notes and the totals are still written.
  if (!style.quiet) {
    for (size_t i = 0; i < r.packageCount(); i++) {
      const Package& p = r.packageAt(i);
      const PackageVerdict v = VerdictOf(p);
      paint(v.sgr, v.word);
      out.add("  ");
      out.add(packageName(p.name));
      out.add("  " + Seconds2(p.counts.time) + " s");
      if (p.attempts > 1) out.add("  (" + std::to_string(p.attempts) + " attempts)");
      if (!p.final) out.add("  (no final event)");
      if (!p.programEnd.empty()) out.add("  (" + TerminalName(p.programEnd) + ")");
      out.add("\n");
      any = true;
    }
  }
  for (const Failure& f : r.failures()) {
    out.add("\n");
    // An outcome other than a plain failure is a test without a proper end, told apart by whether
    // it timed out.
    paint("1;31", f.outcome == Outcome::kFail        ? "--- FAIL: "
                  : f.type == FailureType::kTimedOut ? "--- TIMED OUT: "
                                                     : "--- DID NOT FINISH: ");
    out.add(TerminalName(f.test));
    out.add(" (");
    out.add(packageName(f.package));
    if (f.elapsed) out.add(", " + Seconds2(*f.elapsed) + " s");
    // The number and the total are the same, so a test that failed on both of two attempts shows
    // "attempt 2/2".
    out.add(attemptsText(f.attempts, f.attempts) + ")\n");
    text.clear();
    AppendTerminalText(text, f.output, {.color = style.color});
    out.add(text);
    // Output may end without a line feed, and the next block needs a fresh line. A color reset
    // right after a line feed counts as ended too; otherwise a blank line would slip in.
    if (!text.empty() && text.back() != '\n' && !text.ends_with("\n\x1b[0m")) out.add("\n");
    any = true;
  }
  // Tests that passed when run again: each failed attempt's first lines.
  for (const Failure& f : r.flaky()) {
    out.add("\n");
    paint("33", "--- FLAKY: ");
    out.add(TerminalName(f.test));
    out.add(" (");
    out.add(packageName(f.package));
    if (f.elapsed) out.add(", " + Seconds2(*f.elapsed) + " s");
    // The passing attempt is the last one, so a test that failed once and then passed shows "2/2",
    // with "attempt 1/2" listed below it.
    out.add("; passed on attempt " + std::to_string(f.attempts) + "/" + std::to_string(f.attempts) + ")\n");
    for (const EarlierAttempt& a : f.earlier) {
      out.add("  attempt " + std::to_string(a.number) + "/" + std::to_string(f.attempts) +
              (a.outcome == Outcome::kFail ? " failed" : " did not finish"));
      if (a.elapsed) out.add(" (" + Seconds2(*a.elapsed) + " s)");
      out.add(":\n");
      text.clear();
      // The lines are picked from the raw output, before it is made safe, so the progress prefix
      // is matched as the test wrote it and only the lines shown are converted.
      AppendTerminalText(text, firstLines(a.output), {.color = style.color});
      out.add(text);
      if (!text.empty() && text.back() != '\n' && !text.ends_with("\n\x1b[0m")) out.add("\n");
    }
    any = true;
  }
  const std::vector<BadLineNote>& notes = r.badLineNotes();
  if (!notes.empty()) {
    out.add("\nLines that are not events:\n");
    for (const auto& n : notes) {
      out.add("  " + TerminalName(n.where) + ": " + n.reason + ": " + TerminalName(n.text) + (n.cut ? " [...]" : "") +
              "\n");
    }
    // There can be fewer notes than bad lines: 25 bad lines with 10 notes end in "and 15 more".
    if (r.badLines() > notes.size()) out.add("  and " + std::to_string(r.badLines() - notes.size()) + " more\n");
    any = true;
  }
  if (!style.quiet && style.slowest && !r.slowest().empty()) {
    out.add("\nSlowest tests:\n");
    for (const SlowTest& t : r.slowest()) {
      out.add("  " + Seconds2(t.elapsed) + " s  " + TerminalName(t.test) + " (" + packageName(t.package) + ")\n");
    }
    any = true;
  }
  if (!r.slowNotices().empty()) {
    out.add("\nSlow tests:\n");
    for (const SlowNotice& n : r.slowNotices()) {
      // An empty package name is left out here along with its comma, unlike in the blocks above,
      // which print "(no package)".
      out.add("  SLOW  " + TerminalName(n.test) + " (" + (n.package.empty() ? "" : TerminalName(n.package) + ", ") +
              DurationText(n.afterNanos) + ")\n");
    }
    any = true;
  }
  if (!r.notes().empty()) {
    out.add("\n");
    for (const std::string& n : r.notes()) out.add(TerminalName(n) + "\n");
    any = true;
  }
  if (!r.interrupted().empty()) {
    out.add("\n");
    paint("1;31", r.interrupted() + ": the report covers the events read until then");
    out.add("\n");
    any = true;
  }
  // The blank line only parts the totals from something above them, so a quiet run with nothing to
  // tell is the totals line alone.
  if (any) out.add("\n");
  // An interrupted run is painted red even when everything read so far passed, since its result is
  // incomplete.
  paint(r.Passed() && r.interrupted().empty() ? "32" : "1;31", TotalsLine(r));
  out.add("\n");
  return out.flush();
}

std::string Summary(const Report& r, SummaryStyle style) {
  stringWriter w;
  (void)WriteSummary(r, style, w);  // a string takes every byte
  // The move is spelled out because returning a member of a local object would otherwise copy the
  // string.
  return std::move(w.text);
}

}  // namespace zu::report
