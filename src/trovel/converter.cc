// The converter: classifies each complete input line as a verdict, a
// progress line, a result report or plain text, keeps the stack of pending
// reports, and writes every byte of the text as "output" events.
#include "trovel/converter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "base/clock.h"
#include "base/utf8.h"

namespace trovel {
namespace {

constexpr std::string_view bigPass = "PASS\n";
constexpr std::string_view bigFail = "FAIL\n";
constexpr std::string_view bigFailErrorPrefix = "FAIL\t";
constexpr std::string_view skipLinePrefix = "?   \t";
constexpr std::string_view skipLineSuffix = "\t[no test files]\n";
constexpr std::string_view fourSpace = "    ";

// Event lines gathered before they are written: however many events one
// chunk makes, memory stays bounded.
constexpr size_t gatherSize = 64 * 1024;

// A line prefix and the action it stands for. The action is the word inside
// the prefix, trimmed, without its colon and lower-cased.
struct marker {
  std::string_view prefix;
  std::string_view action;
};
constexpr marker updates[] = {
    {"=== RUN   ", "run"},
    {"=== PAUSE ", "pause"},
    {"=== CONT  ", "cont"},
};
constexpr marker reports[] = {
    {"--- PASS: ", "pass"},
    {"--- FAIL: ", "fail"},
    {"--- SKIP: ", "skip"},
    {"--- BENCH: ", "bench"},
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

bool equalFoldASCII(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerB[i]) return false;
  }
  return true;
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is, as a whole, a decimal floating-point number: a sign,
// digits with an optional point anywhere among them, an optional exponent.
bool isDecimalFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) i++, digits++;
  if (i < s.size() && s[i] == '.') {
    i++;
    while (i < s.size() && isDigit(s[i])) i++, digits++;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) i++, expDigits++;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

// Too small a value rounds to zero. The words for infinity take a sign,
// "nan" none.
std::optional<double> parseElapsed(std::string_view s) {
  std::string_view word = s;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  if (equalFoldASCII(word, "inf") || equalFoldASCII(word, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (equalFoldASCII(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!isDecimalFloat(s)) return std::nullopt;
  const std::string text(s);  // strtod wants a terminator
  const double v = std::strtod(text.c_str(), nullptr);
  if (std::isinf(v)) return std::nullopt;
  return v;
}

Converter::Converter(base::Writer& w, std::string pkg, Mode mode)
    : pkg_(std::move(pkg)),
      mode_(mode),
      start_(base::MonotonicNanos()),
      input_(
          inBuffer, [this](std::string_view line) { handleInputLine(line); },
          [this](std::string_view piece) { output_.write(piece); }),
      output_(
          outBuffer, [this](std::string_view line) { writeOutputEvent(line); },
          [this](std::string_view piece) { writeOutputEvent(piece); }),
      // A name comes from one input line, an output from one output piece.
      events_(w, std::max(gatherSize, maxLineSize(std::string_view("output").size() + pkg_.size() + inBuffer +
                                                  outBuffer))) {
  encodeOutputHead();
}

std::unique_ptr<Converter> NewConverter(base::Writer& w, std::string pkg, Mode mode) {
  return std::make_unique<Converter>(w, std::move(pkg), mode);
}

base::IoResult Converter::Write(std::string_view b) {
  input_.write(b);
  events_.flush();
  return {b.size(), base::Error()};
}

void Converter::Exited(const base::Error& err) { result_ = err ? "fail" : "pass"; }

base::Error Converter::Close() {
  input_.flush();
  output_.flush();
  if (!result_.empty()) {
    event e;
    e.Action = result_;
    if (mode_ & WithTimes) {
      // Whole milliseconds, a half rounding up, in seconds.
      const int64_t ms = (base::MonotonicNanos() - start_ + 500000) / 1000000;
      e.Elapsed = static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000 * 1000000) / 1e9;
    }
    writeEvent(e);
  }
  events_.flush();
  return base::Error();
}

void Converter::handleInputLine(std::string_view line) {
  // The first byte tells which kinds of line this can be at all.
  switch (line[0]) {
    case 'P':
    case 'F':
      if (line == bigPass || line == bigFail || line.starts_with(bigFailErrorPrefix)) {
        flushReport(0);
        output_.writeLine(line);
        result_ = line == bigPass ? "pass" : "fail";
        return;
      }
      break;
    case '?':
      if (line.starts_with(skipLinePrefix) && line.ends_with(skipLineSuffix) && report_.empty()) {
        result_ = "skip";
      }
      break;
    case '=':
      if (const marker* m = findMarker(line, updates)) {
        handleProgress(line, m->action, trimSpace(line.substr(m->prefix.size())));
        return;
      }
      break;
    case ' ':
    case '-':
      handleIndented(line);
      return;
  }
  output_.writeLine(line);  // plain text at depth 0
}

// A progress line: the test it names becomes the current one.
void Converter::handleProgress(std::string_view line, std::string_view action, std::string_view name) {
  event e;
  e.Action = action;
  flushReport(0);
  testName_ = name;
  if (action == "pause") {
    output_.writeLine(line);
    writeEvent(e);
  } else {
    writeEvent(e);
    output_.writeLine(line);
  }
}

// A line that may be indented, by four spaces per level: a result report at
// that depth, or text of the test whose report is pending one level up.
void Converter::handleIndented(std::string_view line) {
  size_t indent = 0;
  std::string_view rest = line;
  while (rest.starts_with(fourSpace)) {
    rest.remove_prefix(fourSpace.size());
    indent++;
  }
  if (const marker* m = findMarker(rest, reports)) {
    // The name follows the colon that ends the word of the prefix.
    handleReport(line, indent, m->action, trimSpace(rest.substr(m->prefix.size() - 1)));
    return;
  }
  if (indent > 0 && report_.size() >= indent) testName_ = report_[indent - 1].test;
  output_.writeLine(line);
}

// A result report at depth `indent`: it waits on the stack until a line at
// its depth or shallower flushes it.
void Converter::handleReport(std::string_view line, size_t indent, std::string_view action, std::string_view name) {
  std::optional<double> elapsed;
  if (const size_t j = name.find(" ("); j != std::string_view::npos) {
    // Without times the number would not be used: it is not even read.
    if ((mode_ & WithTimes) && name.ends_with("s)") && j + 2 <= name.size() - 2) {
      elapsed = parseElapsed(name.substr(j + 2, name.size() - 2 - (j + 2)));
    }
    name = name.substr(0, j);
  }
  if (report_.size() < indent) {
    output_.writeLine(line);  // nested deeper than any pending parent: text only
    return;
  }
  flushReport(indent);
  testName_ = name;
  report_.push(action, elapsed, name);
  output_.writeLine(line);
}

void Converter::flushReport(size_t depth) {
  testName_.clear();
  while (report_.size() > depth) {
    const pendingReport& r = report_.top();
    event e;
    e.Action = r.action;
    e.Test = r.test;
    e.Elapsed = r.elapsed;
    writeEvent(e);
    report_.pop();
  }
}

void Converter::reportStack::push(std::string_view action, std::optional<double> elapsed, std::string_view test) {
  if (size_ == entries_.size()) entries_.emplace_back();
  entries_[size_].action = action;
  entries_[size_].elapsed = elapsed;
  entries_[size_].test.assign(test);
  size_++;
}

void Converter::writeEvent(event& e) {
  e.Package = pkg_;
  if (mode_ & WithTimes) e.Time = base::Now();
  if (e.Test.empty()) e.Test = testName_;
  const base::Result<size_t> encoded = encodeLine(e, events_.reserve(maxLineSize(e)));
  if (encoded.err) {
    events_.append("trovel internal error: " + encoded.err.message() + "\n");
    return;
  }
  events_.commit(encoded.value);
}

// Most events are output of the current test. Without times, all of such an
// event up to its Output value stays the same while the test does: it is
// encoded once per test and copied, and only the output itself is escaped.
void Converter::writeOutputEvent(std::string_view out) {
  if (mode_ & WithTimes) {
    event e;
    e.Action = "output";
    e.Output = textBytes{out};
    writeEvent(e);
    return;
  }
  if (outputStartTest_ != testName_) encodeOutputStart();
  char* const line = events_.reserve(outputStartLen_ + maxLineSize(out.size()));
  std::memcpy(line, outputStart_.data(), outputStartLen_);
  char* p = writeJSONString(line + outputStartLen_, out);
  *p++ = '}';
  *p++ = '\n';
  events_.commit(static_cast<size_t>(p - line));
}

// The start of an output event has a fixed head, the Action and Package keys
// cut from an encoded output event without a test, then the Test key of the
// current test, if any, and the Output key.
constexpr std::string_view testKey = ",\"Test\":";
constexpr std::string_view outputKey = ",\"Output\":";

void Converter::encodeOutputHead() {
  event e;
  e.Action = "output";
  e.Package = pkg_;
  e.Output = textBytes{""};
  outputStart_.resize(maxLineSize(e));
  const size_t n = encodeLine(e, outputStart_.data()).value;  // no Elapsed, so no error
  outputHeadLen_ = n - (outputKey.size() + std::string_view("\"\"}\n").size());
  outputStartLen_ = outputHeadLen_ + outputKey.size();
}

void Converter::encodeOutputStart() {
  const size_t room = outputHeadLen_ + testKey.size() + 6 * testName_.size() + 2 + outputKey.size();
  if (outputStart_.size() < room) outputStart_.resize(room);
  char* p = outputStart_.data() + outputHeadLen_;
  if (!testName_.empty()) {
    p = std::copy(testKey.begin(), testKey.end(), p);
    p = writeJSONString(p, testName_);
  }
  p = std::copy(outputKey.begin(), outputKey.end(), p);
  outputStartLen_ = static_cast<size_t>(p - outputStart_.data());
  outputStartTest_ = testName_;
}

}  // namespace trovel
