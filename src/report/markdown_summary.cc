// The Markdown summary: its sections built in turn, each failure whole or
// not at all, until the size limit leaves room only for the note of what
// was left out.
#include "report/markdown_summary.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/seconds_text.h"
#include "report/summary.h"
#include "report/terminal_text.h"

namespace zu::report {

namespace {

// Room kept for the line that says what was left out.
constexpr size_t kNoteRoom = 256;
// The longest output line shown, in bytes.
constexpr size_t kLineBytes = 500;

// A name as inline Markdown text: every ASCII punctuation character
// escaped with a backslash, or as an entity where HTML would read it, so
// that neither Markdown nor HTML takes effect.
std::string inlineText(std::string_view raw) {
  const std::string safe = TerminalName(raw);
  std::string out;
  for (char c : safe) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string packageText(const std::string& name) { return name.empty() ? "(no package)" : inlineText(name); }

// The first `n` bytes of `s` or fewer, cut between characters of the
// safe text (which holds no byte that is not UTF-8).
std::string_view cutLine(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
  return s.substr(0, n);
}

// A test's block: a heading line and the first lines of `output` in a
// fence that no line of it can close. A failure shows its last attempt's
// output; a flaky test, which passed at last, its last failed attempt's.
std::string testBlock(const Failure& f, size_t maxLines) {
  const bool flaky = f.outcome == Outcome::kPass;
  const char* what = flaky ? "FLAKY" : f.outcome == Outcome::kFail ? "FAIL" : "DID NOT FINISH";
  std::string s = std::string("#### ") + what + ": " + inlineText(f.test) + " (" + packageText(f.package);
  if (flaky) s += ", passed on attempt " + std::to_string(f.attempts) + "/" + std::to_string(f.attempts);
  if (f.elapsed) s += ", " + Seconds2(*f.elapsed) + " s";
  s += ")\n\n";
  const std::string text = TerminalSafe(flaky && !f.earlier.empty() ? f.earlier.back().output : f.output, {});
  if (text.empty()) return s;
  std::string body;
  size_t lines = 0, more = 0, longestTicks = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    if (lines < maxLines) {
      std::string_view line = std::string_view(text).substr(at, nl - at);
      const std::string_view kept = cutLine(line, kLineBytes);
      body.append(kept);
      if (kept.size() < line.size()) body.append(" [...]");
      body.push_back('\n');
      lines++;
    } else {
      more++;
    }
    at = nl + 1;
  }
  size_t run = 0;
  for (char c : body) {
    run = c == '`' ? run + 1 : 0;
    longestTicks = std::max(longestTicks, run);
  }
  const std::string fence(std::max<size_t>(3, longestTicks + 1), '`');
  s += fence + "text\n" + body + fence + "\n\n";
  if (more > 0) s += "_" + CountOf(more, "more line", "more lines") + " of output left out_\n\n";
  return s;
}

}  // namespace

std::string MarkdownSummary(const Report& r, const MarkdownOptions& o) {
  const Counts c = r.totals();
  const bool passed = r.Passed() && r.interrupted().empty();
  const uint64_t passedTests = c.tests - c.failures - c.errors - c.skipped - c.flaky;
  std::string s = std::string("## ") + (passed ? "PASS" : "FAIL") + ": " + CountOf(c.tests, "test", "tests") + "\n\n";
  s += "| Passed | Flaky | Failed | Skipped | Did not finish | Time |\n|---:|---:|---:|---:|---:|---:|\n| " +
       std::to_string(passedTests) + " | " + std::to_string(c.flaky) + " | " + std::to_string(c.failures) + " | " +
       std::to_string(c.skipped) + " | " + std::to_string(c.errors) + " | " + Seconds2(c.time) + " s |\n\n";
  if (!r.interrupted().empty()) {
    s += "**" + inlineText(r.interrupted() + ": the report covers the events read until then") + "**\n\n";
  }
  for (size_t i = 0; i < r.packageCount(); i++) {
    const Package& p = r.packageAt(i);
    if (!p.programEnd.empty())
      s += "The program of " + packageText(p.name) + " ended: " + inlineText(p.programEnd) + "\n\n";
  }
  if (r.badLines() > 0) {
    s += CountOf(r.badLines(), "line of the input is not an event", "lines of the input are not events") +
         "; the summary names them.\n\n";
  }
  if (r.events() == 0) s += "The input held no events.\n\n";

  const size_t room = o.limit > kNoteRoom ? o.limit - kNoteRoom : 0;
  uint64_t failuresLeft = 0, flakyLeft = 0, slowLeft = 0;
  // The failed tests, then the flaky ones, each block while there is room.
  const auto section = [&](std::string_view title, const std::vector<Failure>& tests, uint64_t& left) {
    if (tests.empty()) return;
    const std::string head = "### " + std::string(title) + "\n\n";
    if (s.size() + head.size() > room) {
      left = tests.size();
      return;
    }
    s += head;
    for (const Failure& f : tests) {
      std::string block = testBlock(f, o.outputLines);
      if (left > 0 || s.size() + block.size() > room) {
        left++;
        continue;
      }
      s += block;
    }
  };
  section("Failed tests", r.failures(), failuresLeft);
  section("Flaky tests", r.flaky(), flakyLeft);
  if (o.slowest && !r.slowest().empty()) {
    std::string head = "### Slowest tests\n\n| Time | Test | Package |\n|---:|---|---|\n";
    if (s.size() + head.size() <= room) {
      s += head;
      for (const SlowTest& t : r.slowest()) {
        std::string row =
            "| " + Seconds2(t.elapsed) + " s | " + inlineText(t.test) + " | " + packageText(t.package) + " |\n";
        if (slowLeft > 0 || s.size() + row.size() > room) {
          slowLeft++;
          continue;
        }
        s += row;
      }
      s += "\n";
    } else {
      slowLeft = r.slowest().size();
    }
  }
  std::vector<std::string> left;
  if (failuresLeft > 0) left.push_back(CountOf(failuresLeft, "failed test", "failed tests"));
  if (flakyLeft > 0) left.push_back(CountOf(flakyLeft, "flaky test", "flaky tests"));
  if (slowLeft > 0) left.push_back(CountOf(slowLeft, "slow test", "slow tests"));
  if (!left.empty()) {
    std::string note = "_Left out to keep this page within " + std::to_string(o.limit) + " bytes: ";
    for (size_t i = 0; i < left.size(); i++) note += (i == 0 ? "" : i + 1 == left.size() ? " and " : ", ") + left[i];
    note += "._\n";
    s += note;
  }
  if (s.size() > o.limit) s.resize(o.limit);  // a limit too small for even the totals
  return s;
}

}  // namespace zu::report
