// The summary as GitHub-flavoured Markdown for a CI server's job page: the
// totals, the failed tests with the first lines of their output, and the
// slowest tests, within a size such pages take.
#pragma once

#include <cstddef>
#include <string>

#include "report/report.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

struct MarkdownOptions {
  size_t limit = size_t{1} << 20;  // bytes of the whole text, at most
  size_t outputLines = 30;         // of each failure's output
  bool slowest = true;             // the model's slowest tests, when it kept any
};

// The text of `r`. Names and output are made safe for a terminal first
// (terminal_text.h, no colour); names are then escaped so that no Markdown
// or HTML in them takes effect, and output is in fenced blocks whose fences
// are longer than any run of backticks in it, so no output ends its block.
// What does not fit in `limit` is left out, with a last line that says so.
// Call after Finish.
std::string MarkdownSummary(const Report& r, const MarkdownOptions& o);

inline base::Error WriteMarkdown(const Report& r, const MarkdownOptions& o, base::Writer& w) {
  return w.Write(MarkdownSummary(r, o)).err;
}

}  // namespace zu::report
