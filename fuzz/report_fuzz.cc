// Fuzz target: the report model over any bytes, cut into pseudo-random
// chunks, in each -parents mode; the JUnit document read back by libxml2 is
// well-formed XML 1.0 whose totals are its cases and whose failures are the
// model's, and the summary and status line keep the terminal policy.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "junit_reading.h"
#include "report/junit_writer.h"
#include "report/report.h"
#include "report/status_line.h"
#include "report/summary.h"
#include "terminal_policy.h"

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

// Text that XML holds as it stands and reads back unchanged, in text and
// in attributes: printable ASCII, tab, line feed and carriage return.
bool plain(std::string_view s) {
  for (unsigned char c : s) {
    if ((c < 0x20 || c >= 0x7f) && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

// Input: [options] [chunk seed] [piece] [event lines]. Options: the low two
// bits pick the -parents mode, bit 2 a tiny output budget (else the default
// of 1 MiB), bit 3 a second source (bit 7: the streams end there, as between
// attempts), bits 4 and 5 the summary's colour and quiet styles, bit 6 four
// bytes after the seed that repeat a piece of the lines (fuzz_support.h) to
// up to 24 MiB: lines past the readers' 64 KiB and the 8 MiB cut, output past
// the budget. The low bit of the chunk seed is -flaky fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  zu::report::Options opt;
  opt.parents = static_cast<zu::report::Parents>((data[0] & 3) % 3);
  if (data[0] & 4) opt.maxOutput = 40;
  opt.slowest = 3;
  opt.flakyFails = (data[1] & 1) != 0;
  opt.noteResults = true;
  uint32_t seed = data[1] | 1u;
  const bool repeat = data[0] & 64;
  const size_t head = repeat ? 6 : 2;
  if (size < head) return 0;
  std::string grown;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  std::string_view text = whole.substr(head);
  if (repeat) text = zu::fuzzing::Grow(text, data + 2, whole, 24 << 20, grown);

  zu::report::MemorySpool spool;
  zu::report::Report r(opt, spool, [] { return int64_t{0}; });
  const size_t half = (data[0] & 8) ? text.size() / 2 : text.size();
  // Chunks of up to 64 bytes, or of up to 1/256 of a large text.
  const size_t chunk = std::max<size_t>(64, text.size() / 256);
  for (size_t at = 0; at < text.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t end = std::min({text.size(), at + 1 + (seed >> 8) % chunk, at < half ? half : text.size()});
    r.Feed(text.substr(at, end - at), at < half ? "a.json" : "b.json");
    at = end;
    if (at == half && (data[0] & 128)) {
      r.EndStreams();
    } else if (at == half) {
      r.EndSource();
    }
  }
  r.EndSource();
  // The status line, drawn at any point and at any width, keeps the
  // terminal policy.
  zu::fuzzing::TerminalPolicy(zu::report::StatusLine(r), false, false);
  zu::fuzzing::TerminalPolicy(zu::report::StatusLine(r, 20 + data[1] % 60), false, false);
  r.Finish();
  stringSink sink;
  check(!zu::report::WriteJUnit(r, sink));
  const std::string& xml = sink.data;
  check(xmlText(xml));

  // Read back, the document's totals are its cases, and the model's.
  const zu::fuzzing::JUnitDocument doc = zu::fuzzing::ReadJUnit(xml);
  const zu::report::Counts c = r.totals();
  check(doc.tests == c.tests && doc.failures == c.failures && doc.errors == c.errors && doc.skipped == c.skipped,
        "the document's totals are not the model's");
  // Each failed or unfinished case of the model is one of the document's,
  // under its own names and with its output, where XML reads those back as
  // they are.
  std::map<std::pair<std::string, std::string>, std::vector<const zu::fuzzing::JUnitCase*>> bad;
  for (const zu::fuzzing::JUnitCase& k : doc.cases) {
    if (k.result == "failure" || k.result == "error") bad[{k.suite, k.name}].push_back(&k);
  }
  check(r.failures().size() == c.failures + c.errors);
  for (const zu::report::Failure& f : r.failures()) {
    if (!plain(f.package) || !plain(f.test) || !plain(f.output)) continue;
    auto& cases = bad[{f.package, f.test}];
    auto k = std::find_if(cases.begin(), cases.end(), [&](const zu::fuzzing::JUnitCase* k) {
      return k->result == (f.outcome == zu::report::Outcome::kFail ? "failure" : "error") && k->text == f.output;
    });
    check(k != cases.end(), "a failure of the model is not a case of the document");
    cases.erase(k);
  }

  // A run with lines that are not events, or with no events, never passes.
  if (r.badLines() > 0 || r.events() == 0) check(!r.Passed());
  if (r.Passed()) check(c.failures == 0 && c.errors == 0 && (!opt.flakyFails || c.flaky == 0));
  // A flaky case holds an earlier attempt; the lists agree with the counts.
  const auto occurrences = [&xml](std::string_view what) {
    uint64_t n = 0;
    for (size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + what.size())) n++;
    return n;
  };
  check(c.flaky <= occurrences("<flakyFailure ") + occurrences("<flakyError "));
  check(r.flaky().size() == c.flaky && r.failures().size() == c.failures + c.errors);
  // The summary keeps the terminal policy, whatever names and output the
  // events carried.
  const bool color = data[0] & 16;
  const std::string summary = zu::report::Summary(r, {.color = color, .quiet = (data[0] & 32) != 0});
  zu::fuzzing::TerminalPolicy(summary, color, true);
  return 0;
}
