// The reports of a finished run, each through its ReportFile, and the
// summary last.
#include "report/report_outputs.h"

#include "report/html_page.h"
#include "report/junit_writer.h"
#include "report/markdown_summary.h"

namespace zu::report {

namespace {

// The page's list of slowest tests when -slowest does not say.
constexpr size_t kPageSlowest = 10;

}  // namespace

void WriteReports(const Report& r, const RunRecord* rec, ReportOutputs& out, std::vector<base::Error>& errors) {
  if (out.junit) {
    if (base::Error err =
            WriteReportFile(*out.junit, [&](base::Writer& w) { return WriteJUnit(r, out.junitOptions, w); })) {
      errors.push_back(err);
    }
  }
  if (out.html && rec) {
    const PageOptions page{.slowest = out.slowest > 0 ? out.slowest : kPageSlowest};
    if (base::Error err = WriteReportFile(*out.html, [&](base::Writer& w) { return WriteHtml(r, *rec, page, w); })) {
      errors.push_back(err);
    }
  }
  if (out.markdown) {
    if (base::Error err =
            WriteReportFile(*out.markdown, [&r](base::Writer& w) { return WriteMarkdown(r, MarkdownOptions{}, w); })) {
      errors.push_back(err);
    }
  }
  if (out.summary) (void)WriteSummary(r, out.style, *out.summary);
}

}  // namespace zu::report
