// Fuzz target: the report model over any bytes, cut into pseudo-random
// chunks, in each -parents mode; the JUnit document must be well-formed text
// and its totals must be the test cases it holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "report/junit_writer.h"
#include "report/report.h"
#include "report/status_line.h"
#include "report/summary.h"

namespace {

using zu::fuzzing::check;

using zu::fuzzing::stringSink;

// Whether `s` is UTF-8 that XML 1.0 can hold as it is: no C0 control but tab
// and line feed (a carriage return is written as a reference), no surrogate,
// no overlong form, no U+FFFE or U+FFFF.
bool xmlText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n') return false;
      i++;
      continue;
    }
    const size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t r = c & (0x7f >> n);
    for (size_t k = 1; k < n; k++) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      r = (r << 6) | (d & 0x3f);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (r < least[n] || r > 0x10ffff || (r >= 0xd800 && r <= 0xdfff) || r == 0xfffe || r == 0xffff) return false;
    i += n;
  }
  return true;
}

uint64_t occurrences(std::string_view s, std::string_view what) {
  uint64_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// The value of the first attribute `name` in `s`.
uint64_t attribute(std::string_view s, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = s.find(key);
  check(at != std::string_view::npos);
  return std::strtoull(std::string(s.substr(at + key.size(), 24)).c_str(), nullptr, 10);
}

}  // namespace

// Input: [options] [chunk seed] [event lines]. Options: the low two bits
// pick the -parents mode, bit 2 a tiny output budget, bit 3 a second source
// (bit 7: the streams end there, as between attempts), bit 6 -flaky fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  zu::report::Options opt;
  opt.parents = static_cast<zu::report::Parents>((data[0] & 3) % 3);
  if (data[0] & 4) opt.maxOutput = 40;
  opt.slowest = 3;
  opt.flakyFails = (data[0] & 64) != 0;
  opt.noteResults = true;
  uint32_t seed = data[1] | 1u;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  zu::report::MemorySpool spool;
  zu::report::Report r(opt, spool, [] { return int64_t{0}; });
  const size_t half = (data[0] & 8) ? text.size() / 2 : text.size();
  for (size_t at = 0; at < text.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t end = std::min({text.size(), at + 1 + (seed >> 16) % 64, at < half ? half : text.size()});
    r.Feed(text.substr(at, end - at), at < half ? "a.json" : "b.json");
    at = end;
    if (at == half && (data[0] & 128)) {
      r.EndStreams();
    } else if (at == half) {
      r.EndSource();
    }
  }
  r.EndSource();
  (void)zu::report::StatusLine(r);  // any state can be drawn
  r.Finish();
  stringSink sink;
  check(!zu::report::WriteJUnit(r, sink));
  const std::string& xml = sink.data;
  check(xmlText(xml));

  // The totals are the cases the document holds.
  const zu::report::Counts c = r.totals();
  check(attribute(xml, "tests") == c.tests && occurrences(xml, "<testcase ") == c.tests);
  check(attribute(xml, "failures") == c.failures && occurrences(xml, "<failure ") == c.failures);
  check(attribute(xml, "errors") == c.errors && occurrences(xml, "<error ") == c.errors);
  check(attribute(xml, "skipped") == c.skipped && occurrences(xml, "<skipped ") == c.skipped);
  check(occurrences(xml, "<testsuite ") == occurrences(xml, "</testsuite>"));

  // A run with lines that are not events, or with no events, never passes.
  if (r.badLines() > 0 || r.events() == 0) check(!r.Passed());
  if (r.Passed()) check(c.failures == 0 && c.errors == 0 && (!opt.flakyFails || c.flaky == 0));
  // A flaky case holds an earlier attempt; the lists agree with the counts.
  check(c.flaky <= occurrences(xml, "<flakyFailure ") + occurrences(xml, "<flakyError "));
  check(r.flaky().size() == c.flaky && r.failures().size() == c.failures + c.errors);
  (void)zu::report::Summary(r, {.color = (data[0] & 16) != 0, .quiet = (data[0] & 32) != 0});
  return 0;
}
