// Fuzz target: the page over any bytes read as event lines, and test output
// as page text on its own: the page is text an XML parser takes as it is,
// holds no markup of the stream's (every span closed, no script), and draws
// at most a bar per test.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "report/html_page.h"
#include "report/html_text.h"
#include "report/run_record.h"

namespace {

using zu::fuzzing::check;

using zu::fuzzing::stringSink;

uint64_t occurrences(std::string_view s, std::string_view what) {
  uint64_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// Every '<' of `s` opens a span of the page's own or closes one, in order,
// and no ESC or other C0 control but tab and line feed is left.
void onlySpans(std::string_view s) {
  int depth = 0;
  for (size_t i = 0; i < s.size(); i++) {
    const auto c = static_cast<unsigned char>(s[i]);
    check(c >= 0x20 || c == '\t' || c == '\n');
    if (c != '<') continue;
    if (s.substr(i).starts_with("<span class=\"")) {
      check(depth++ == 0);
    } else {
      check(s.substr(i).starts_with("</span>") && depth-- == 1);
    }
  }
  check(depth == 0);
}

}  // namespace

// Input: [options] [bytes]. Bit 0 of the options: the bytes are test output
// alone; otherwise event lines, with a tiny output budget when bit 1 is set.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::string out;
    zu::report::AppendHtmlText(out, text);
    onlySpans(out);
    return 0;
  }
  zu::report::Options opt;
  opt.junit = false;
  if (data[0] & 2) opt.maxOutput = 40;
  zu::report::MemorySpool spool;
  zu::report::Report r(opt, spool, [] { return int64_t{0}; });
  zu::report::RunRecord rec;
  r.AddRecorder(&rec);
  r.Feed(text, "in.json");
  r.Finish();
  stringSink sink;
  check(!zu::report::WriteHtml(r, rec, {}, sink));
  const std::string& page = sink.data;
  check(page.find("<script") == std::string::npos);
  check(occurrences(page, "<g class=\"bar ") <= rec.tests().size());
  check(occurrences(page, "<details open class=\"failure\"") == r.failures().size());
  check(occurrences(page, "<pre class=\"out\">") == occurrences(page, "</pre>"));
  // Each failure's output holds only the page's spans.
  for (size_t at = page.find("<pre class=\"out\">"); at != std::string::npos;
       at = page.find("<pre class=\"out\">", at + 1)) {
    const size_t from = at + 17, to = page.find("</pre>", from);
    onlySpans(std::string_view(page).substr(from, to - from));
  }
  return 0;
}
