// Writing the page: its sections in order, written out in pieces so that
// the output of many failures never gathers in memory at once.
#include "report/html_page.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/html_text.h"
#include "report/outcome_text.h"
#include "report/slowest_chart.h"
#include "report/svg_number.h"
#include "report/timeline.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

// No script may run and nothing may be fetched: only the page's own style.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; form-action 'none'";

// The class names are a contract with the functions below, which write them into the markup:
// renaming one here means renaming it there. The fills for failed, skipped and unfinished name a
// pattern of kPatterns by its id and fall back to the plain colour if the pattern is not found.
// The last print rule shows the contents of packages left closed on the screen, since nothing can
// be opened on paper.
constexpr std::string_view kStyle = R"css(
:root{color-scheme:light;--ok:#2ba283;--ko:#8f0010;--sk:#f2e600;--nf:#542199;--fl:#5ea0ff}
body{font:14px/1.45 "DejaVu Sans",system-ui,sans-serif;color:#1f2328;background:#fff;margin:0 auto;
  padding:16px 24px;max-width:1040px}
h1{font-size:22px;margin:0}
h2{font-size:17px;margin:26px 0 8px;border-bottom:1px solid #d0d7de;padding-bottom:4px}
header{border-left:6px solid #59636e;padding:2px 12px}
header p{margin:4px 0}
header.passed{border-color:#12725a}header.passed h1{color:#12725a}
header.failed{border-color:#8f0010}header.failed h1{color:#8f0010}
nav{margin:10px 0 0}nav a{margin-right:14px}
a{color:#0b57d0}
code,.v,td.n,.failure>summary,.index a{font-family:"DejaVu Sans Mono",monospace;font-size:1em}
.v{font-weight:700}
summary{cursor:pointer;padding:2px 6px;border-radius:4px}
summary:hover{background:#eef1f4}
.pkg>summary{display:flex;flex-wrap:wrap;gap:4px 14px;align-items:baseline}
.pkg .name{font-weight:600;flex:1 1 14em;overflow-wrap:anywhere}
.pkg .counts,.where,.about,.reason{color:#59636e}
.failed>summary .v,.ko .r,.nf .r,.failure .v{color:#8f0010}
.passed>summary .v,.ok .r{color:#12725a}
.empty>summary .v,.sk .r{color:#6b5d00}
.nf .r{color:#542199}.fl .r,.failure.flaky .v{color:#1a5fb4}
.attempt{margin:6px 0 0;color:#59636e}
table{border-collapse:collapse;margin:4px 0 10px 26px}
th{font-weight:600;color:#59636e}
td,th{padding:1px 14px 1px 0;text-align:left;vertical-align:top}
td.n{overflow-wrap:anywhere}
td.d1{padding-left:1.2em}td.d2{padding-left:2.4em}td.d3{padding-left:3.6em}td.d4{padding-left:4.8em}
td.t{text-align:right;white-space:nowrap}
.reason{white-space:pre-wrap;overflow-wrap:anywhere}
.failure>summary{overflow-wrap:anywhere}
ol.index{margin:4px 0;padding-left:2.2em}
ol.index li{overflow-wrap:anywhere}
pre.out{background:#1e2228;color:#d8dee4;padding:8px 10px;border-radius:6px;margin:4px 0 14px;
  white-space:pre-wrap;overflow-wrap:anywhere;font:1em/1.35 "DejaVu Sans Mono",monospace}
pre.out .b{font-weight:700}pre.out .d{opacity:.7}pre.out .i{font-style:italic}pre.out .u{text-decoration:underline}
pre.out .f0{color:#8b949e}pre.out .f1{color:#ff7b72}pre.out .f2{color:#7ee787}pre.out .f3{color:#e3b341}
pre.out .f4{color:#79c0ff}pre.out .f5{color:#d2a8ff}pre.out .f6{color:#76e3ea}pre.out .f7{color:#d8dee4}
pre.out .f8{color:#a0a8b0}pre.out .f9{color:#ffa198}pre.out .f10{color:#aff5b4}pre.out .f11{color:#f8e3a1}
pre.out .f12{color:#a5d6ff}pre.out .f13{color:#e2c5ff}pre.out .f14{color:#b3f0ff}pre.out .f15{color:#fff}
pre.out .g0{background:#000}pre.out .g1{background:#8e1519}pre.out .g2{background:#116329}
pre.out .g3{background:#7d4e00}pre.out .g4{background:#0a3069}pre.out .g5{background:#6e40c9}
pre.out .g6{background:#1b7c83}pre.out .g7{background:#6e7781}pre.out .g8{background:#424a53}
pre.out .g9{background:#cf222e}pre.out .g10{background:#1a7f37}pre.out .g11{background:#9a6700}
pre.out .g12{background:#0969da}pre.out .g13{background:#8250df}pre.out .g14{background:#1b7c83}
pre.out .g15{background:#8c959f}
.chart{overflow-x:auto}
.chart svg{display:block}
svg.defs{position:absolute;width:0;height:0}
svg text{font:14px "DejaVu Sans",sans-serif;fill:#1f2328}
svg text.name{font-family:"DejaVu Sans Mono",monospace}
svg text.tick{text-anchor:middle;fill:#59636e}svg.slowest text.secs{text-anchor:end;fill:#59636e}
svg rect{shape-rendering:crispEdges}svg .stripe{fill:#f6f8fa}svg rect.tick{fill:#d0d7de}
svg .ok,svg .b-ok{fill:var(--ok)}svg .ko{fill:url(#m-ko) var(--ko)}svg .sk{fill:url(#m-sk) var(--sk)}
svg .nf{fill:url(#m-nf) var(--nf)}svg .fl,svg .b-fl{fill:var(--fl)}
svg .b-ko{fill:var(--ko)}svg .k-ko{fill:#f4a6ae}svg .b-sk{fill:var(--sk)}svg .k-sk{fill:#5c5000}
svg .b-nf{fill:var(--nf)}svg .k-nf{fill:#c5b3ea}
svg .pz{fill:#8c959f}svg .slow{fill:#4a5fc1}
.legend .key{white-space:nowrap;margin-right:14px}.legend svg{display:inline-block;vertical-align:-2px}
@media (max-width:640px){
  body{padding:8px 10px}
  table{margin-left:4px}
  td.d1,td.d2,td.d3,td.d4{padding-left:.6em}
}
@media print{
  body{max-width:none;padding:0;font-size:11px}
  nav{display:none}
  summary{padding:0}
  pre.out{background:none;color:#000;border:1px solid #999}
  pre.out span{color:inherit;background:none}
  .failure{break-inside:avoid-page}
  svg{break-inside:auto}
}
@media print{details::details-content{content-visibility:visible;display:block}}
)css";

// The outcomes' patterns, drawn over their colours so that no outcome is
// told by its colour alone: failed striped across, skipped dotted, did not
// finish striped along.
constexpr std::string_view kPatterns =
    "<svg class=\"defs\" xmlns=\"http://www.w3.org/2000/svg\" aria-hidden=\"true\"><defs>"
    "<pattern id=\"m-ko\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
    "<rect class=\"b-ko\" width=\"6\" height=\"6\"/><rect class=\"k-ko\" width=\"2\" height=\"6\"/></pattern>"
    "<pattern id=\"m-sk\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
    "<rect class=\"b-sk\" width=\"6\" height=\"6\"/><rect class=\"k-sk\" x=\"2\" y=\"2\" width=\"2\" height=\"2\"/>"
    "</pattern><pattern id=\"m-nf\" width=\"6\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
    "<rect class=\"b-nf\" width=\"6\" height=\"4\"/><rect class=\"k-nf\" width=\"6\" height=\"2\"/></pattern>"
    "</defs></svg>\n";

// A key of the outcomes' colours and patterns, and of the flaky tests'
// last attempts when there are such.
void legend(std::string& out, bool flaky) {
  out.append("<p class=\"legend\">");
  // The swatch takes its fill from the class alone, through the `svg` rules of kStyle and the
  // patterns of kPatterns. Both are written by header, so a key drawn in a page without it would
  // have no colours.
  auto key = [&out](const char* cls, const char* word) {
    out.append(
        "<span class=\"key\"><svg class=\"sw\" xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"14\" "
        "aria-hidden=\"true\"><rect class=\"");
    out.append(cls);
    out.append("\" width=\"30\" height=\"14\"/></svg> ");
    out.append(word);
    out.append("</span>");
  };
  for (Outcome o : {Outcome::kPass, Outcome::kFail, Outcome::kSkip, Outcome::kUnfinished}) {
    key(OutcomeClass(o), OutcomeWord(o));
  }
  // Flaky is no Outcome of its own but a pass after earlier attempts, so the loop above cannot
  // give its key.
  if (flaky) key("fl", "passed when run again");
  out.append(
      "<span class=\"key\"><svg class=\"sw\" xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"14\" "
      "aria-hidden=\"true\"><rect class=\"pz\" y=\"11\" width=\"30\" height=\"3\"/></svg> paused</span></p>\n");
}

// The page as it is written: flushed to the writer in pieces.
class page {
 public:
  // Keeps a reference to the writer, which must outlive the page. Nothing is written on
  // destruction: text still in the buffer is lost unless flush is called.
  explicit page(base::Writer& w) : w_(w) {}
  // The sections append to this string directly and hold the reference across flushes. That works
  // because flush empties the same string and never replaces it.
  std::string& text() { return buf_; }
  void maybeFlush() {
    // The threshold is 262,144 bytes, checked only where a section calls this. The buffer can
    // therefore grow past it by whatever is appended between two calls, such as one long test
    // output.
    if (buf_.size() >= (size_t{1} << 18)) (void)flush();  // a failure is kept for the last flush
  }
  base::Error flush() {
    // After the first failed write nothing more is written, and that first error is what each
    // later call returns. The buffer is emptied all the same, so that a page that cannot be
    // written doesn't pile up in memory.
    if (!err_ && !buf_.empty()) err_ = w_.Write(buf_).err;
    buf_.clear();
    return err_;
  }

 private:
  base::Writer& w_;
  std::string buf_;
  base::Error err_;
};

std::string countsText(const Counts& c) {
  // Passed is what remains once the other kinds are taken off, so each test may be counted under
  // one kind only; with unsigned counts an overlap could wrap round to a huge number. For 10 tests
  // with 2 failures, 1 error, 1 skipped and 1 flaky it is 5: "5 passed, 1 flaky, 2 failed, 1
  // skipped, 1 did not finish".
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped - c.flaky;
  std::string s = std::to_string(passed) + " passed, " + (c.flaky ? std::to_string(c.flaky) + " flaky, " : "") +
                  std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped";
  if (c.errors) s += ", " + std::to_string(c.errors) + " did not finish";
  return s;
}

// Only for showing. Lookups by failureKey use the raw name, empty or not, on both sides.
std::string packageName(const std::string& name) { return name.empty() ? "(no package)" : name; }

// The zero byte keeps the two names apart: without it package "a" with test "bc" and package "ab"
// with test "c" would share the key "abc".
std::string failureKey(const std::string& pkg, const std::string& test) { return pkg + '\0' + test; }

// The entries of the index and of the failures' section, fN the Nth: the
// cases failed or unfinished in their last attempts, then the flaky ones.
std::vector<const Failure*> entriesOf(const Report& r) {
  // The pointers lead into the report's own lists, so the report must outlive them and its lists
  // must not change while the page is written.
  std::vector<const Failure*> all;
  for (const Failure& f : r.failures()) all.push_back(&f);
  for (const Failure& f : r.flaky()) all.push_back(&f);
  return all;
}

// Tells the two sources of entriesOf apart: an entry from the failures ended failed or unfinished,
// while a flaky one carries the pass of its last attempt.
bool isFlaky(const Failure& f) { return f.outcome == Outcome::kPass; }

// "; attempt 2/3" after a test that ran more than once, or "; passed on
// attempt 2/3" for a flaky one.
std::string attemptsText(const Failure& f) {
  if (f.attempts <= 1) return "";
  // The same number stands on both sides because the entry is about the last attempt: three
  // attempts give "3/3". Earlier ones get their own numbers in failures.
  const std::string n = std::to_string(f.attempts) + "/" + std::to_string(f.attempts);
  return isFlaky(f) ? "; passed on attempt " + n : "; attempt " + n;
}

// Completes the head that WriteHtml opened, then opens the body and writes the notices and links.
// It has to run before the other sections, whose markup relies on the style and patterns it
// writes.
void header(std::string& out, const Report& r, const RunRecord& rec) {
  const Counts c = r.totals();
  const bool passed = r.Passed();
  const std::string totals =
      std::to_string(c.tests) + (c.tests == 1 ? " test: " : " tests: ") + countsText(c) + ", in " + Seconds(c.time);
  out.append("<title>");
  out.append(passed ? "PASS" : "FAIL");
  // The escaped bytes are the UTF-8 form of a dash, which reads rightly because WriteHtml declares
  // that charset before this title.
  out.append(" \xe2\x80\x94 " + totals + "</title>\n<style>");
  out.append(kStyle);
  out.append("</style>\n</head>\n<body>\n");
  out.append(kPatterns);
  out.append("<header class=\"");
  out.append(passed ? "passed" : "failed");
  out.append("\">\n<h1>");
  out.append(passed ? "PASS" : "FAIL");
  out.append("</h1>\n<p class=\"totals\">" + totals + "</p>\n");
  if (rec.first() && rec.last()) {
    out.append("<p class=\"span\">Events from ");
    AppendXml(out, rec.firstText(), false);
    // Event times are in nanoseconds, hence the division by 1e9.
    out.append(" over " + Seconds(static_cast<double>(*rec.last() - *rec.first()) / 1e9) + ".</p>\n");
  }
  if (!r.interrupted().empty()) {
    out.append("<p class=\"notice\">");
    AppendXml(out, r.interrupted() + ": the report covers the events read until then.", false);
    out.append("</p>\n");
  }
  // Each package whose program left a word about its end gets a notice at the top, where it is
  // seen without opening the package.
  for (size_t i = 0; i < r.packageCount(); i++) {
    const Package& p = r.packageAt(i);
    if (p.programEnd.empty()) continue;
    out.append("<p class=\"notice\">The program of ");
    AppendXml(out, packageName(p.name), false);
    out.append(" ended: ");
    AppendXml(out, p.programEnd, false);
    out.append(".</p>\n");
  }
  if (r.events() == 0) out.append("<p class=\"notice\">The input held no events.</p>\n");
  if (r.badLines() > 0) {
    out.append("<p class=\"notice\">" +
               (r.badLines() == 1 ? std::string("1 line of the input is not an event")
                                  : std::to_string(r.badLines()) + " lines of the input are not events") +
               "; the summary names them.</p>\n");
  }
  out.append(
      "<nav><a href=\"#index\">Failed tests</a><a href=\"#packages\">Packages</a><a href=\"#failures\">Output of "
      "failures</a><a href=\"#slowest\">Slowest tests</a><a href=\"#timeline\">Timeline</a></nav>\n</header>\n");
}

// The failed and unfinished tests at the top, in the order they ended (the
// order of their output below), each linked to its output. An entry is a
// word for its kind and the test's name: other kinds of entries (a test
// that passed when run again) take their place among them.
void index(std::string& out, const Report& r, const std::vector<const Failure*>& entries) {
  if (entries.empty()) return;
  out.append(std::string("<section id=\"index\">\n<h2>") +
             (r.flaky().empty() ? "Failed and unfinished tests (" : "Failed, unfinished and flaky tests (") +
             std::to_string(entries.size()) + ")</h2>\n<ol class=\"index\">\n");
  // The position in `entries` is the link's number. failures walks the same vector and gives its
  // blocks the ids f0, f1 and so on, so the two loops must neither skip nor reorder an entry.
  for (size_t i = 0; i < entries.size(); i++) {
    const Failure& f = *entries[i];
    out.append("<li class=\"");
    // Flakiness is asked first, since a flaky entry's outcome is a pass and OutcomeClass would
    // show it as one. The same holds for the word below.
    out.append(isFlaky(f) ? "fl" : OutcomeClass(f.outcome));
    out.append("\"><span class=\"r\">");
    out.append(isFlaky(f) ? "flaky" : OutcomeWord(f.outcome));
    out.append("</span> <a href=\"#f" + std::to_string(i) + "\">");
    AppendXml(out, f.test, false);
    out.append("</a> <span class=\"where\">(");
    AppendXml(out, packageName(f.package), false);
    if (f.elapsed) out.append(", " + Seconds(*f.elapsed));
    out.append(attemptsText(f) + ")</span></li>\n");
  }
  out.append("</ol>\n</section>\n");
}

// How deep a row stands under the rows above it: one deeper than its
// nearest ancestor with a row of the package's (`depths`, by name); a
// subtest none of whose ancestors has a row stands at the left.
size_t rowDepth(const std::string& name, const std::unordered_map<std::string_view, size_t>& depths) {
  // Cuts the name at its slashes from the right: for "TestA/b/c" it looks for "TestA/b", then
  // "TestA". If only "TestA" has a row, at depth 0, the result is 1. The test for cut > 0 matters
  // for a name that begins with a slash: cut - 1 would wrap round, the search would start again
  // from the end, and the loop would not stop.
  for (size_t cut = name.rfind('/'); cut != std::string::npos && cut > 0; cut = name.rfind('/', cut - 1)) {
    if (auto it = depths.find(std::string_view(name).substr(0, cut)); it != depths.end()) return it->second + 1;
  }
  return 0;
}

void testRow(std::string& out, const TestRun& t, size_t depth, const std::unordered_map<std::string, size_t>& failureAt,
             const std::string& pkgName) {
  out.append("<tr class=\"");
  out.append(t.flaky() ? "fl" : OutcomeClass(t.outcome));
  out.append("\"><td class=\"n");
  // The stylesheet indents only d1 to d4, so deeper rows share the last step instead of losing
  // their indent.
  if (depth > 0) out.append(" d" + std::to_string(std::min<size_t>(depth, 4)));
  out.append("\">");
  AppendXml(out, t.name, false);
  out.append("</td><td class=\"r\">");
  out.append(t.flaky() ? "flaky" : OutcomeWord(t.outcome));
  if (t.attempts > 1) out.append(" (attempt " + std::to_string(t.attempts) + "/" + std::to_string(t.attempts) + ")");
  out.append("</td><td class=\"t\">");
  if (t.elapsed) out.append(Seconds(*t.elapsed));
  out.append("</td><td>");
  // A test with an entry among the failures gets a link to it, which takes the place of a reason.
  // The key must be built from the same raw names as in WriteHtml, or the link silently goes
  // missing.
  if (auto it = failureAt.find(failureKey(pkgName, t.name)); it != failureAt.end()) {
    out.append("<a href=\"#f" + std::to_string(it->second) + "\">" + (t.attempts > 1 ? "attempts" : "output") + "</a>");
  } else if (!t.reason.empty()) {
    out.append("<span class=\"reason\">");
    AppendXml(out, t.reason, false);
    out.append("</span>");
  }
  out.append("</td></tr>\n");
}

void packages(page& pg, const RunRecord& rec, const std::vector<PackageRow>& rows,
              const std::unordered_map<std::string, size_t>& failureAt) {
  // Sorts the tests to their packages in one pass, keeping the record's order within each. A
  // test's `pkg` is used as an index into `rows`, so the rows must be in package order; a test
  // whose package has no row is left out.
  std::vector<std::vector<size_t>> testsOf(rows.size());
  for (size_t i = 0; i < rec.tests().size(); i++) {
    const size_t pkg = rec.tests()[i].pkg;
    if (pkg < testsOf.size()) testsOf[pkg].push_back(i);
  }
  std::string& out = pg.text();
  out.append("<section id=\"packages\">\n<h2>Packages</h2>\n");
  for (size_t p = 0; p < rows.size(); p++) {
    const PackageRow& row = rows[p];
    // Failure is asked before the empty case, so a package that failed without a single result
    // reads FAIL and not "none". The word further down makes the same choice in the same order.
    const char* cls = row.failed ? "failed" : row.results == 0 ? "empty" : "passed";
    out.append("<details class=\"pkg ");
    out.append(cls);
    out.append("\"><summary><span class=\"v\">");
    out.append(row.failed ? "FAIL" : row.results == 0 ? "none" : "ok");
    out.append("</span> <span class=\"name\">");
    AppendXml(out, packageName(row.name), false);
    out.append("</span> <span class=\"counts\">" + countsText(row.counts));
    if (row.attempts > 1) out.append("; " + std::to_string(row.attempts) + " attempts");
    if (!row.final) out.append("; no final event");
    out.append("</span> <span class=\"t\">" + Seconds(row.elapsed) + "</span></summary>\n");
    // A package's own failure is filed under the name kPackageCase in place of a test's. If there
    // is such an entry the link leads to it; otherwise ownLink stays empty, and the sentences
    // below are shortened or dropped.
    const auto own = failureAt.find(failureKey(row.name, std::string(kPackageCase)));
    const std::string ownLink =
        own == failureAt.end() ? std::string() : "<a href=\"#f" + std::to_string(own->second) + "\">its output</a>";
    if (testsOf[p].empty()) {
      if (!row.failed) {
        out.append("<p class=\"reason\">No tests ran.</p>\n");
      } else {
        out.append("<p class=\"reason early\">The package failed before any test ran");
        if (!row.final) out.append(", and its events end without its final event");
        out.append(ownLink.empty() ? "." : ": " + ownLink + ".");
        out.append("</p>\n");
      }
    } else {
      out.append("<table><thead><tr><th>test</th><th>result</th><th>time</th><th></th></tr></thead><tbody>\n");
      // A new map for each package, so that a test of the same name elsewhere is not taken for an
      // ancestor. Its keys are views of the names held by the record, which must stay in place
      // while the rows are written.
      std::unordered_map<std::string_view, size_t> depths;
      for (size_t i : testsOf[p]) {
        const TestRun& t = rec.tests()[i];
        // Only rows already written are in the map, so a subtest is indented under its parent only
        // if the parent comes earlier in the record.
        const size_t depth = rowDepth(t.name, depths);
        // A name that comes again, as when a test is run more than once, keeps the depth of its
        // first row.
        depths.try_emplace(t.name, depth);
        testRow(out, t, depth, failureAt, row.name);
        // Called for each row, since one package may hold very many tests.
        pg.maybeFlush();
      }
      out.append("</tbody></table>\n");
      if (!ownLink.empty()) out.append("<p class=\"reason\">The package failed on its own: " + ownLink + ".</p>\n");
    }
    out.append("</details>\n");
  }
  out.append("</section>\n");
}

// Each entry with its output: a failure's last attempt's, then each
// earlier attempt that failed with its own.
void failures(page& pg, const Report& r, const std::vector<const Failure*>& entries) {
  std::string& out = pg.text();
  // Shared by the last attempt and the earlier ones. An empty output is said to be so, as an empty
  // dark box could be taken for a fault of the page.
  auto output = [&out](std::string_view text) {
    out.append("<pre class=\"out\">");
    if (text.empty()) {
      out.append("(no output)");
    } else {
      AppendHtmlText(out, text);
    }
    out.append("</pre>");
  };
  out.append("<section id=\"failures\">\n<h2>Failures</h2>\n");
  // Asks for the failures and not for `entries`: when tests were only flaky, this sentence stands
  // above their entries.
  if (r.failures().empty()) out.append("<p>No test failed.</p>\n");
  for (size_t i = 0; i < entries.size(); i++) {
    const Failure& f = *entries[i];
    // The id is what index, testRow and the package's own link point to. The block is written
    // open, so that a link lands on output that can be seen.
    out.append(std::string("<details open class=\"") + (isFlaky(f) ? "failure flaky" : "failure") + "\" id=\"f" +
               std::to_string(i) + "\"><summary><span class=\"v\">");
    // With flaky entries dealt with first, whatever is not a plain failure here did not finish.
    out.append(isFlaky(f) ? "--- FLAKY:" : f.outcome == Outcome::kFail ? "--- FAIL:" : "--- DID NOT FINISH:");
    out.append("</span> ");
    AppendXml(out, f.test, false);
    out.append(" <span class=\"where\">(");
    AppendXml(out, packageName(f.package), false);
    if (f.elapsed) out.append(", " + Seconds(*f.elapsed));
    out.append(attemptsText(f) + ")</span></summary>\n");
    // A flaky test's last attempt passed, so there is no failing output of it to show; only its
    // earlier attempts follow.
    if (!isFlaky(f)) output(f.output);
    for (const EarlierAttempt& a : f.earlier) {
      out.append("<p class=\"attempt\">Attempt " + std::to_string(a.number) + "/" + std::to_string(f.attempts) +
                 (a.outcome == Outcome::kFail ? " failed" : " did not finish"));
      if (a.elapsed) out.append(" in " + Seconds(*a.elapsed));
      out.append(":</p>");
      output(a.output);
      // Outputs can be large, so the buffer is looked at after each attempt and not just after
      // each test.
      pg.maybeFlush();
    }
    out.append("</details>\n");
    pg.maybeFlush();
  }
  out.append("</section>\n");
}

void slowest(std::string& out, const RunRecord& rec, size_t n) {
  out.append(
      "<section id=\"slowest\">\n<h2>Slowest tests</h2>\n<p class=\"about\">By the times the tests report "
      "themselves (the elapsed time of each result), longest first.</p>\n<div class=\"chart\">\n");
  // Zero means that nothing was drawn, and a sentence fills the place of an empty chart.
  if (AppendSlowestChart(out, rec, n) == 0) out.append("<p>No test has an elapsed time.</p>\n");
  out.append("</div>\n</section>\n");
}

void timeline(page& pg, const Report& r, const RunRecord& rec, const std::unordered_map<std::string, size_t>& failureAt,
              const std::vector<PackageRow>& rows) {
  std::string& out = pg.text();
  out.append("<section id=\"timeline\">\n<h2>Timeline</h2>\n");
  // Without a first time there is nothing to measure from. This path closes the section itself,
  // because it returns before the closing tags at the end.
  if (!rec.first()) {
    out.append(
        "<p class=\"notimes\">The events carry no times, so there is no timeline: <code>trovel -t</code> writes "
        "them, and so does trovel-report's run mode.</p>\n</section>\n");
    return;
  }
  out.append(
      "<p class=\"about\">By the times the events carry, in seconds from the first event: each test's bar runs "
      "from its run event to its result (unfinished, to its package's last event). Tests share a lane when they do "
      "not run at once; a paused stretch (pause to cont) holds no lane and is the thin grey line at the foot of its "
      "lane. A bar names its test when the pointer rests on it; a failed one links to its output.");
  // Told from the packages' attempts, so the sentence about repeated bars appears only when some
  // package was run again.
  if (std::any_of(rows.begin(), rows.end(), [](const PackageRow& row) { return row.attempts > 1; })) {
    out.append(
        " A test run again has a bar for each attempt; the last of one that passed then is in the flaky "
        "colour.");
  }
  out.append("</p>\n");
  // Reported times far longer than the events' span: the events were not
  // stamped as the tests ran.
  double longest = 0;
  for (const TestRun& t : rec.tests()) {
    // An infinite time would win the maximum and bring up the note below whatever the other tests
    // reported.
    if (t.elapsed && std::isfinite(*t.elapsed)) longest = std::max(longest, *t.elapsed);
  }
  const double span = static_cast<double>(*rec.last() - *rec.first()) / 1e9;
  // The half again and the 0.05 s leave room for rounding and for very short runs. With events
  // spanning 2 s the limit is 3.05 s: a longest test of 3 s passes without the note, one of 4 s
  // brings it up.
  if (longest > span * 1.5 + 0.05) {
    out.append("<p class=\"about mismatch\">The tests report longer times than their events span (the longest " +
               Seconds(longest) + ", the events " + Seconds(span) +
               "): the events were stamped when they were read, not as the tests ran, so the timeline shows when "
               "their lines came and the chart above how long the tests took.</p>\n");
  }
  legend(out, !r.flaky().empty());
  out.append("<div class=\"chart\">\n");
  // Gives the number of the entry a bar links to. Ordinary passes and skips are turned away before
  // a key is built for them, and the check on `pkg` guards the index into `rows` below.
  auto failureOf = [&](const TestRun& t) -> std::optional<size_t> {
    if (t.pkg >= rows.size() || (t.outcome != Outcome::kFail && t.outcome != Outcome::kUnfinished && !t.flaky())) {
      return std::nullopt;
    }
    auto it = failureAt.find(failureKey(rows[t.pkg].name, t.name));
    // The optional is spelled out because nullopt and a bare size_t have no common type for the
    // two branches.
    return it == failureAt.end() ? std::nullopt : std::optional<size_t>(it->second);
  };
  // The callback lets the buffer be written out while the bars are still being drawn, so a long
  // timeline need not be held whole.
  if (AppendTimeline(out, rec, failureOf, [&pg] { pg.maybeFlush(); }).bars == 0) out.append("<p>No test ran.</p>\n");
  out.append("</div>\n</section>\n");
}

}  // namespace

// Writes the sections in page order through one buffer. The list of entries and the map of their
// numbers are made once and handed to each section that links, so that all of them agree on which
// failure is fN.
base::Error WriteHtml(const Report& r, const RunRecord& rec, PageOptions opt, base::Writer& w) {
  page pg(w);
  std::string& out = pg.text();
  out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  // The policy comes before the style because a policy given in a meta element governs only what
  // follows it in the document.
  out.append("<meta http-equiv=\"Content-Security-Policy\" content=\"");
  out.append(kPolicy);
  out.append("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  header(out, r, rec);
  const std::vector<const Failure*> entries = entriesOf(r);
  std::unordered_map<std::string, size_t> failureAt;
  // If a package and test name occur twice, the first entry keeps the key. As entriesOf puts
  // failures before flaky tests, a link by name then leads to the failure.
  for (size_t i = 0; i < entries.size(); i++)
    failureAt.try_emplace(failureKey(entries[i]->package, entries[i]->test), i);
  index(out, r, entries);
  pg.maybeFlush();
  const std::vector<PackageRow> rows = r.PackageRows();
  packages(pg, rec, rows, failureAt);
  failures(pg, r, entries);
  slowest(out, rec, opt.slowest);
  pg.maybeFlush();
  timeline(pg, r, rec, failureAt, rows);
  out.append("</body>\n</html>\n");
  // Writes what is left and returns the first error met by any write of the page, including those
  // maybeFlush passed over. A caller must check it, for on failure the page is cut short.
  return pg.flush();
}

}  // namespace zu::report
