// Writing the page: its sections in order, written out in pieces so that
// the output of many failures never gathers in memory at once.
#include "report/html_page.h"

#include <string>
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

constexpr std::string_view kStyle = R"css(
:root{color-scheme:light}
body{font:14px/1.45 "DejaVu Sans",system-ui,sans-serif;color:#1f2328;background:#fff;margin:0 auto;
  padding:16px 24px;max-width:1040px}
h1{font-size:22px;margin:0}
h2{font-size:17px;margin:26px 0 8px;border-bottom:1px solid #d0d7de;padding-bottom:4px}
header{border-left:6px solid #59636e;padding:2px 12px}
header p{margin:4px 0}
header.passed{border-color:#1a7f37}header.passed h1{color:#1a7f37}
header.failed{border-color:#b3261e}header.failed h1{color:#b3261e}
nav{margin:10px 0 0}nav a{margin-right:14px}
a{color:#0b57d0}
summary{cursor:pointer;padding:2px 6px;border-radius:4px}
summary:hover{background:#eef1f4}
.pkg>summary{display:flex;flex-wrap:wrap;gap:4px 14px;align-items:baseline}
.pkg .name{font-weight:600;flex:1 1 14em;overflow-wrap:anywhere}
.pkg .counts{color:#59636e}
.v{font:700 13px "DejaVu Sans Mono",monospace}
.failed>summary .v,tr.ko .r,tr.nf .r{color:#b3261e}
.passed>summary .v,tr.ok .r{color:#1a7f37}
.empty>summary .v,tr.sk .r{color:#7d5e00}
table{border-collapse:collapse;margin:4px 0 10px 26px;font-size:13px}
th{font-weight:600;color:#59636e}
td,th{padding:1px 14px 1px 0;text-align:left;vertical-align:top}
td.n{font-family:"DejaVu Sans Mono",monospace;overflow-wrap:anywhere}
td.d1{padding-left:1.2em}td.d2{padding-left:2.4em}td.d3{padding-left:3.6em}td.d4{padding-left:4.8em}
td.t{text-align:right;white-space:nowrap}
.reason{color:#59636e;white-space:pre-wrap;overflow-wrap:anywhere}
.failure>summary{font-family:"DejaVu Sans Mono",monospace;overflow-wrap:anywhere}
.failure .v{color:#b3261e}
.where{color:#59636e}
pre.out{background:#1e2228;color:#d8dee4;padding:8px 10px;border-radius:6px;margin:4px 0 14px;
  white-space:pre-wrap;overflow-wrap:anywhere;font:12.5px/1.35 "DejaVu Sans Mono",monospace}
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
svg{max-width:100%;height:auto;display:block}
svg text{font:11px "DejaVu Sans",sans-serif;fill:#1f2328}
svg.timeline text,svg.slowest text{text-anchor:end}svg.slowest text.secs{text-anchor:start}svg.timeline text.tick{text-anchor:middle;fill:#59636e}
svg rect{shape-rendering:crispEdges}svg .stripe{fill:#f6f8fa}svg rect.tick{fill:#d0d7de}
svg .ok{fill:#3fb950}svg .ko{fill:#e84a3e}svg .sk{fill:#d4a72c}svg .nf{fill:#f0883e}svg .pz{fill:#a0aec0}
svg .slow{fill:#6e7fd6}svg text.secs{fill:#59636e}
.legend span{margin-right:14px}
.legend .ok{color:#1a7f37}.legend .ko{color:#b3261e}.legend .sk{color:#7d5e00}.legend .nf{color:#b35c00}
.legend .pz{color:#59636e}
@media (max-width:640px){
  body{padding:8px 10px;font-size:13px}
  table{margin-left:4px}
  td.d1,td.d2,td.d3,td.d4{padding-left:.6em}
  .chart svg{min-width:640px}
}
@media print{
  body{max-width:none;padding:0;font-size:11px}
  nav,.legend .hint{display:none}
  summary{padding:0}
  pre.out{background:none;color:#000;border:1px solid #999}
  pre.out span{color:inherit;background:none}
  .failure{break-inside:avoid-page}
  svg{break-inside:auto}
}
@media print{details::details-content{content-visibility:visible;display:block}}
)css";

// The page as it is written: flushed to the writer in pieces.
class page {
 public:
  explicit page(base::Writer& w) : w_(w) {}
  std::string& text() { return buf_; }
  void maybeFlush() {
    if (buf_.size() >= (size_t{1} << 18)) (void)flush();  // a failure is kept for the last flush
  }
  base::Error flush() {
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
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped;
  std::string s = std::to_string(passed) + " passed, " + std::to_string(c.failures) + " failed, " +
                  std::to_string(c.skipped) + " skipped";
  if (c.errors) s += ", " + std::to_string(c.errors) + " did not finish";
  return s;
}

std::string packageName(const std::string& name) { return name.empty() ? "(no package)" : name; }

std::string failureKey(const std::string& pkg, const std::string& test) { return pkg + '\0' + test; }

void header(std::string& out, const Report& r, const RunRecord& rec) {
  const Counts c = r.totals();
  const bool passed = r.Passed();
  const std::string totals =
      std::to_string(c.tests) + (c.tests == 1 ? " test: " : " tests: ") + countsText(c) + ", in " + Seconds(c.time);
  out.append("<title>");
  out.append(passed ? "PASS" : "FAIL");
  out.append(" \xe2\x80\x94 " + totals + "</title>\n<style>");
  out.append(kStyle);
  out.append("</style>\n</head>\n<body>\n<header class=\"");
  out.append(passed ? "passed" : "failed");
  out.append("\">\n<h1>");
  out.append(passed ? "PASS" : "FAIL");
  out.append("</h1>\n<p class=\"totals\">" + totals + "</p>\n");
  if (rec.first() && rec.last()) {
    out.append("<p class=\"span\">Events from ");
    AppendXml(out, rec.firstText(), false);
    out.append(" over " + Seconds(static_cast<double>(*rec.last() - *rec.first()) / 1e9) + ".</p>\n");
  }
  if (!r.interrupted().empty()) {
    out.append("<p class=\"notice\">");
    AppendXml(out, r.interrupted() + ": the report covers the events read until then.", false);
    out.append("</p>\n");
  }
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
      "<nav><a href=\"#packages\">Packages</a><a href=\"#failures\">Failures</a><a href=\"#slowest\">Slowest "
      "tests</a><a href=\"#timeline\">Timeline</a></nav>\n</header>\n");
}

void testRow(std::string& out, const TestRun& t, const std::unordered_map<std::string, size_t>& failureAt,
             const std::string& pkgName) {
  out.append("<tr class=\"");
  out.append(OutcomeClass(t.outcome));
  out.append("\"><td class=\"n");
  size_t depth = 0;
  for (char ch : t.name) depth += ch == '/';
  if (depth > 0) out.append(" d" + std::to_string(std::min<size_t>(depth, 4)));
  out.append("\">");
  AppendXml(out, t.name, false);
  out.append("</td><td class=\"r\">");
  out.append(OutcomeWord(t.outcome));
  out.append("</td><td class=\"t\">");
  if (t.elapsed) out.append(Seconds(*t.elapsed));
  out.append("</td><td>");
  if (auto it = failureAt.find(failureKey(pkgName, t.name)); it != failureAt.end()) {
    out.append("<a href=\"#f" + std::to_string(it->second) + "\">output</a>");
  } else if (!t.reason.empty()) {
    out.append("<span class=\"reason\">");
    AppendXml(out, t.reason, false);
    out.append("</span>");
  }
  out.append("</td></tr>\n");
}

void packages(page& pg, const Report& r, const RunRecord& rec,
              const std::unordered_map<std::string, size_t>& failureAt) {
  const std::vector<PackageRow> rows = r.PackageRows();
  std::vector<std::vector<size_t>> testsOf(rows.size());
  for (size_t i = 0; i < rec.tests().size(); i++) {
    const size_t pkg = rec.tests()[i].pkg;
    if (pkg < testsOf.size()) testsOf[pkg].push_back(i);
  }
  std::string& out = pg.text();
  out.append("<section id=\"packages\">\n<h2>Packages</h2>\n");
  for (size_t p = 0; p < rows.size(); p++) {
    const PackageRow& row = rows[p];
    const char* cls = row.failed ? "failed" : row.results == 0 ? "empty" : "passed";
    out.append("<details class=\"pkg ");
    out.append(cls);
    out.append("\"><summary><span class=\"v\">");
    out.append(row.failed ? "FAIL" : row.results == 0 ? "none" : "ok");
    out.append("</span> <span class=\"name\">");
    AppendXml(out, packageName(row.name), false);
    out.append("</span> <span class=\"counts\">" + countsText(row.counts));
    if (!row.final) out.append("; no final event");
    out.append("</span> <span class=\"t\">" + Seconds(row.elapsed) + "</span></summary>\n");
    if (testsOf[p].empty()) {
      out.append("<p class=\"reason\">No tests ran.</p>\n");
    } else {
      out.append("<table><thead><tr><th>test</th><th>result</th><th>time</th><th></th></tr></thead><tbody>\n");
      for (size_t i : testsOf[p]) {
        testRow(out, rec.tests()[i], failureAt, row.name);
        pg.maybeFlush();
      }
      out.append("</tbody></table>\n");
    }
    out.append("</details>\n");
  }
  out.append("</section>\n");
}

void failures(page& pg, const Report& r) {
  std::string& out = pg.text();
  out.append("<section id=\"failures\">\n<h2>Failures</h2>\n");
  if (r.failures().empty()) out.append("<p>No test failed.</p>\n");
  for (size_t i = 0; i < r.failures().size(); i++) {
    const Failure& f = r.failures()[i];
    out.append("<details open class=\"failure\" id=\"f" + std::to_string(i) + "\"><summary><span class=\"v\">");
    out.append(f.outcome == Outcome::kFail ? "--- FAIL:" : "--- DID NOT FINISH:");
    out.append("</span> ");
    AppendXml(out, f.test, false);
    out.append(" <span class=\"where\">(");
    AppendXml(out, packageName(f.package), false);
    if (f.elapsed) out.append(", " + Seconds(*f.elapsed));
    out.append(")</span></summary>\n<pre class=\"out\">");
    if (f.output.empty()) {
      out.append("(no output)");
    } else {
      AppendHtmlText(out, f.output);
    }
    out.append("</pre></details>\n");
    pg.maybeFlush();
  }
  out.append("</section>\n");
}

void slowest(std::string& out, const RunRecord& rec, size_t n) {
  out.append("<section id=\"slowest\">\n<h2>Slowest tests</h2>\n<div class=\"chart\">\n");
  if (AppendSlowestChart(out, rec, n) == 0) out.append("<p>No test has an elapsed time.</p>\n");
  out.append("</div>\n</section>\n");
}

void timeline(page& pg, const RunRecord& rec) {
  std::string& out = pg.text();
  out.append("<section id=\"timeline\">\n<h2>Timeline</h2>\n");
  if (!rec.first()) {
    out.append(
        "<p class=\"notimes\">The events carry no times, so there is no timeline: <code>trovel -t</code> writes "
        "them, and so does trovel-report's run mode.</p>\n</section>\n");
    return;
  }
  out.append(
      "<p class=\"legend\">A lane per test, in the order they started, from its run to its result, in seconds from "
      "the first event: <span class=\"ok\">\xe2\x96\xa0 passed</span><span class=\"ko\">\xe2\x96\xa0 failed</span>"
      "<span class=\"sk\">\xe2\x96\xa0 skipped</span><span class=\"nf\">\xe2\x96\xa0 did not finish</span>"
      "<span class=\"pz\">\xe2\x80\x94 paused</span></p>\n<div class=\"chart\">\n");
  if (AppendTimeline(out, rec, [&pg] { pg.maybeFlush(); }) == 0) out.append("<p>No test ran.</p>\n");
  out.append("</div>\n</section>\n");
}

}  // namespace

base::Error WriteHtml(const Report& r, const RunRecord& rec, PageOptions opt, base::Writer& w) {
  page pg(w);
  std::string& out = pg.text();
  out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  out.append("<meta http-equiv=\"Content-Security-Policy\" content=\"");
  out.append(kPolicy);
  out.append("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  header(out, r, rec);
  std::unordered_map<std::string, size_t> failureAt;
  for (size_t i = 0; i < r.failures().size(); i++) {
    failureAt.try_emplace(failureKey(r.failures()[i].package, r.failures()[i].test), i);
  }
  packages(pg, r, rec, failureAt);
  failures(pg, r);
  slowest(out, rec, opt.slowest);
  pg.maybeFlush();
  timeline(pg, rec);
  out.append("</body>\n</html>\n");
  return pg.flush();
}

}  // namespace zu::report
