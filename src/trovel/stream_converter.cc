// The converter: classifies each complete input line as a verdict, a
// progress line, a result report or plain text, keeps the stack of pending
// reports, and hands every byte of the text on as "output" events.
#include "trovel/stream_converter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "base/clock.h"
#include "base/utf8.h"
#include "trovel/byte_scan.h"
#include "trovel/elapsed.h"

namespace zu::trovel {
namespace {

constexpr std::string_view bigPass = "PASS\n";
constexpr std::string_view bigFail = "FAIL\n";
constexpr std::string_view bigFailErrorPrefix = "FAIL\t";
constexpr std::string_view skipLinePrefix = "?   \t";
constexpr std::string_view skipLineSuffix = "\t[no test files]\n";
constexpr std::string_view fourSpace = "    ";

// A line prefix and the action it stands for. The action is the word inside
// the prefix, trimmed, without its colon and lower-cased.
struct marker {
  std::string_view prefix;
  action act;
};
constexpr marker updates[] = {
    {"=== RUN   ", action::run},
    {"=== PAUSE ", action::pause},
    {"=== CONT  ", action::cont},
};
constexpr marker reports[] = {
    {"--- PASS: ", action::pass},
    {"--- FAIL: ", action::fail},
    {"--- SKIP: ", action::skip},
    {"--- BENCH: ", action::bench},
};

// The markers of one table share their first byte, which rules most
// lines out at once.
const marker* findMarker(std::string_view line, std::span<const marker> markers) {
  if (line.empty() || line[0] != markers[0].prefix[0]) return nullptr;
  for (const marker& m : markers) {
    if (line.starts_with(m.prefix)) return &m;
  }
  return nullptr;
}

bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// base::TrimSpace, quicker for the usual name: ASCII white space goes byte by
// byte, and only a name that then starts or ends with a non-ASCII byte takes
// the full rule.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isASCIISpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isASCIISpace(s.back())) s.remove_suffix(1);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80)) {
    return s;
  }
  return base::TrimSpace(s);
}

// The number of spaces at the start of a whole line (one that ends in a
// line feed), looked for eight bytes at a time.
size_t leadingSpaces(paddedView line) {
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  size_t n = 0;
  for (;;) {
    const uint64_t other = portableScan::load(p + n) ^ (0x20 * portableScan::kOnes);
    if (other != 0) return std::min(line.size(), n + static_cast<size_t>(std::countr_zero(other)) / 8);
    n += 8;
  }
}

}  // namespace

std::unique_ptr<Converter> NewConverter(base::Writer& w, std::string pkg, Mode mode) {
  return newConverterWithClock(w, std::move(pkg), mode, base::WallNowNanos);
}

std::unique_ptr<Converter> newConverterWithClock(base::Writer& w, std::string pkg, Mode mode, base::WallClock clock) {
  return std::unique_ptr<Converter>(new streamConverter(w, pkg, mode, clock));
}

streamConverter::streamConverter(base::Writer& w, std::string_view pkg, Mode mode, base::WallClock clock)
    : mode_(mode),
      start_(base::MonotonicNanos()),
      inputLines_(kInputCapacity, inputSink{*this}),
      outputLines_(kOutputCapacity, outputSink{*this}),
      writer_(w, pkg, Has(mode, Mode::WithTimes) ? clock : nullptr) {}

base::IoResult streamConverter::Write(std::string_view b) {
  if (!closed_) {
    inputLines_.write(b);
    writer_.flush();
  }
  return {b.size(), base::Error()};
}

void streamConverter::Exited(const base::Error& err) {
  if (!closed_) result_ = err ? action::fail : action::pass;
}

// What is still held leaves first: the unfinished last line, then the
// reports that no later line flushed, deepest first, as a verdict line would
// have written them. The final event is the run's and names no test.
void streamConverter::Close() {
  if (closed_) return;
  closed_ = true;
  inputLines_.flush();
  outputLines_.flush();
  flushReport(0);
  if (result_) {
    std::optional<double> elapsed;
    if (Has(mode_, Mode::WithTimes)) {
      // Whole milliseconds, a half rounding up, in seconds.
      const int64_t ms = (base::MonotonicNanos() - start_ + 500000) / 1000000;
      elapsed = static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000 * 1000000) / 1e9;
    }
    writer_.write({*result_, nullptr, elapsed, {}});
  }
  writer_.flush();
}

// A line that may be indented, by four spaces per level: a result report at
// that depth, or text of the test whose report is pending one level up.
// Every report starts with a dash right after its levels' spaces: any other
// line is text without looking further.
[[gnu::always_inline]] inline void streamConverter::handleIndented(paddedView line) {
  // A whole line ends in a line feed, so the byte after the spaces is there.
  const size_t spaces = leadingSpaces(line);
  const size_t indent = spaces / fourSpace.size();
  if (line[spaces] == '-' && spaces == indent * fourSpace.size()) {
    const std::string_view rest = line.view().substr(spaces);
    if (const marker* m = findMarker(rest, reports)) {
      // The name follows the colon that ends the word of the prefix.
      handleReport(line, indent, m->act, trimSpace(rest.substr(m->prefix.size() - 1)));
      return;
    }
  }
  if (indent > 0 && report_.size() >= indent) currentTest_.assign(report_[indent - 1].test);
  outputLines_.writeLine(line);
}

void streamConverter::handleInputLine(paddedView line) {
  const std::string_view text = line;
  // The first byte tells which kinds of line this can be at all.
  switch (text[0]) {
    case 'P':
    case 'F':
      if (text == bigPass || text == bigFail || text.starts_with(bigFailErrorPrefix)) {
        flushReport(0);
        outputLines_.writeLine(line);
        result_ = text == bigPass ? action::pass : action::fail;
        return;
      }
      break;
    case '?':
      if (text.starts_with(skipLinePrefix) && text.ends_with(skipLineSuffix) && report_.empty()) {
        result_ = action::skip;
      }
      break;
    case '=':
      if (const marker* m = findMarker(text, updates)) {
        handleProgress(line, m->act, trimSpace(text.substr(m->prefix.size())));
        return;
      }
      break;
    case ' ':
    case '-': handleIndented(line); return;
  }
  outputLines_.writeLine(line);  // plain text at depth 0
}

// A progress line: the test it names becomes the current one.
void streamConverter::handleProgress(paddedView line, action a, std::string_view name) {
  flushReport(0);
  setTestName(name);
  if (a == action::pause) {
    outputLines_.writeLine(line);
    writer_.write({a, &currentTest_, std::nullopt, {}});
  } else {
    writer_.write({a, &currentTest_, std::nullopt, {}});
    outputLines_.writeLine(line);
  }
}

// A result report at depth `indent`: it waits on the stack until a line at
// its depth or shallower flushes it.
void streamConverter::handleReport(paddedView line, size_t indent, action a, std::string_view name) {
  // Without times the number would not be used: it is not even read.
  std::optional<std::string_view> time;
  if (const size_t j = name.find(" ("); j != std::string_view::npos) {
    if (Has(mode_, Mode::WithTimes) && name.ends_with("s)") && j + 2 <= name.size() - 2) {
      time = name.substr(j + 2, name.size() - 2 - (j + 2));
    }
    name = name.substr(0, j);
  }
  if (report_.size() < indent) {
    outputLines_.writeLine(line);  // nested deeper than any pending parent: text only
    return;
  }
  flushReport(indent);
  setTestName(name);
  pendingReport& r = report_.push(a, currentTest_);
  r.elapsed = time ? parseElapsed(*time) : std::nullopt;
  outputLines_.writeLine(line);
}

void streamConverter::flushReport(size_t depth) {
  setTestName({});
  while (report_.size() > depth) {
    const pendingReport& r = report_.top();
    writer_.write({r.act, &r.test, r.elapsed, {}});
    report_.pop();
  }
}

streamConverter::pendingReport& streamConverter::reportStack::push(action a, const testName& test) {
  if (size_ == entries_.size()) entries_.emplace_back();
  pendingReport& r = entries_[size_++];
  r.act = a;
  r.test.assign(test);
  return r;
}

}  // namespace zu::trovel
