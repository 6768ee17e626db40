// Fuzz target: the page over any bytes read as event lines, and test output
// as page text on its own: read back by libxml2's HTML parser the page
// holds only its own markup, shows each failure's names and output as text,
// and draws at most a bar per test.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "page_reading.h"
#include "report/html_page.h"
#include "report/html_text.h"
#include "report/run_record.h"

namespace {

using zu::fuzzing::check;

using zu::fuzzing::stringSink;

// Text the page shows as it stands: printable ASCII, tab and line feed.
bool plain(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 || c >= 0x7f) && c != '\t' && c != '\n') return false;
  }
  return true;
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

// Input: [options] [piece] [bytes]. Bit 0 of the options: the bytes are
// test output alone; otherwise event lines, with a tiny output budget when
// bit 1 is set (else the default of 1 MiB). Bit 2: four bytes after the
// options repeat a piece of the bytes (fuzz_support.h), to up to 24 MiB.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t head = (data[0] & 4) ? 5 : 1;
  if (size < head) return 0;
  std::string grown;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  std::string_view text = whole.substr(head);
  if (data[0] & 4) text = zu::fuzzing::Grow(text, data + 1, whole, 24 << 20, grown);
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
  const zu::fuzzing::Page page = zu::fuzzing::ReadPage(sink.data);
  size_t runs = 0;  // a bar at most for each attempt
  for (const zu::report::TestRun& t : rec.tests()) runs += 1 + t.earlier.size();
  check(page.bars <= runs);
  // Every failure, in order, under its names and with its output as text,
  // where the page shows those as they are.
  check(page.failures.size() == r.failures().size());
  for (size_t i = 0; i < page.failures.size(); i++) {
    const zu::report::Failure& f = r.failures()[i];
    const zu::fuzzing::PageFailure& shown = page.failures[i];
    check(shown.id == "f" + std::to_string(i));
    // Each failure's output holds only the page's spans, and its text.
    if (plain(f.test) && plain(f.package)) {
      const std::string verdict = f.outcome == zu::report::Outcome::kFail ? "--- FAIL: " : "--- DID NOT FINISH: ";
      check(shown.heading.starts_with(verdict + f.test + " (" + (f.package.empty() ? "(no package)" : f.package)),
            "a failure's heading does not name it");
    }
    if (plain(f.output)) {
      check(shown.output == (f.output.empty() ? "(no output)" : f.output), "a failure's output is not its text");
    }
  }
  return 0;
}
