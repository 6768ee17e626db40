// The summary text, from the model's packages, failures, bad lines and
// slowest tests, every name and output made safe for a terminal, written
// out in pieces of a bounded buffer.
#include "report/summary.h"

#include <string_view>

#include "report/seconds_text.h"
#include "report/terminal_text.h"

namespace zu::report {

namespace {

// Bytes gathered before a write, so that the many short pieces of a long
// summary go out in few writes and the whole text is never held at once.
constexpr size_t kSummaryBuffer = size_t{64} << 10;

class pieces {
 public:
  explicit pieces(base::Writer& w) : w_(w) { buf_.reserve(kSummaryBuffer); }
  void add(std::string_view s) {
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

std::string TotalsLine(const Report& r) {
  const Counts c = r.totals();
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped;
  std::string total = "Total: " + CountOf(c.tests, "test", "tests") + " (" + std::to_string(passed) + " passed, " +
                      std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped";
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
  if (!style.quiet) {
    for (size_t i = 0; i < r.packageCount(); i++) {
      const Package& p = r.packageAt(i);
      if (p.Failed()) {
        paint("1;31", "FAIL    ");
      } else if (p.results == 0) {
        paint("33", "no tests");
      } else {
        paint("32", "ok      ");
      }
      out.add("  ");
      out.add(packageName(p.name));
      out.add("  " + Seconds2(p.elapsed) + " s");
      if (!p.final) out.add("  (no final event)");
      if (!p.programEnd.empty()) out.add("  (" + TerminalName(p.programEnd) + ")");
      out.add("\n");
      any = true;
    }
  }
  for (const Failure& f : r.failures()) {
    out.add("\n");
    paint("1;31", f.outcome == Outcome::kFail ? "--- FAIL: " : "--- DID NOT FINISH: ");
    out.add(TerminalName(f.test));
    out.add(" (");
    out.add(packageName(f.package));
    if (f.elapsed) out.add(", " + Seconds2(*f.elapsed) + " s");
    out.add(")\n");
    text.clear();
    AppendTerminalText(text, f.output, {.color = style.color});
    out.add(text);
    if (!text.empty() && text.back() != '\n' && !text.ends_with("\n\x1b[0m")) out.add("\n");
    any = true;
  }
  const std::vector<BadLineNote>& notes = r.badLineNotes();
  if (!notes.empty()) {
    out.add("\nLines that are not events:\n");
    for (const auto& n : notes) {
      out.add("  " + TerminalName(n.where) + ": " + n.reason + ": " + TerminalName(n.text) + (n.cut ? " [...]" : "") +
              "\n");
    }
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
  if (!r.interrupted().empty()) {
    out.add("\n");
    paint("1;31", r.interrupted() + ": the report covers the events read until then");
    out.add("\n");
    any = true;
  }
  if (any) out.add("\n");
  paint(r.Passed() && r.interrupted().empty() ? "32" : "1;31", TotalsLine(r));
  out.add("\n");
  return out.flush();
}

std::string Summary(const Report& r, SummaryStyle style) {
  stringWriter w;
  (void)WriteSummary(r, style, w);  // a string takes every byte
  return std::move(w.text);
}

}  // namespace zu::report
