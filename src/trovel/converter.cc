// The converter: classifies each complete input line as a verdict, a
// progress line, a result report or plain text, keeps the stack of pending
// reports, and writes every byte of the text as "output" events.
#include "trovel/converter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <system_error>

#include "base/clock.h"
#include "base/utf8.h"
#include "trovel/byte_scan.h"

namespace zu::trovel {
namespace {

constexpr std::string_view bigPass = "PASS\n";
constexpr std::string_view bigFail = "FAIL\n";
constexpr std::string_view bigFailErrorPrefix = "FAIL\t";
constexpr std::string_view skipLinePrefix = "?   \t";
constexpr std::string_view skipLineSuffix = "\t[no test files]\n";
constexpr std::string_view fourSpace = "    ";

// Event lines gathered before they are written: however many events one
// chunk makes, memory stays bounded.
constexpr size_t kGatherSize = 64 * 1024;

// The room of an event line beyond its encoded fields: the brace and the
// Time field, the Elapsed field, the end of the line, and the slack of
// whole-block copies.
constexpr size_t kLineRoom = 64 + kElapsedRoom + 2 + 64;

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

// The number of spaces at the start of a whole line (one that ends in a
// line feed) in padded storage, looked for eight bytes at a time.
size_t leadingSpaces(std::string_view line) {
  const auto* const p = reinterpret_cast<const unsigned char*>(line.data());
  size_t n = 0;
  for (;;) {
    const uint64_t other = portableScan::load(p + n) ^ (0x20 * portableScan::kOnes);
    if (other != 0) return std::min(line.size(), n + static_cast<size_t>(std::countr_zero(other)) / 8);
    n += 8;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is, as a whole, a decimal floating-point number (a sign,
// digits with an optional point anywhere among them, an optional exponent),
// and if so whether its magnitude is at least 1: what tells a number too
// large for a double from one too small.
std::optional<bool> decimalAtLeastOne(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  // The power of ten of the first digit that is not zero.
  int64_t lead = 0;
  bool nonZero = false;
  size_t digits = 0;
  for (; i < s.size() && isDigit(s[i]); i++, digits++) {
    if (nonZero)
      lead++;
    else if (s[i] != '0')
      nonZero = true;
  }
  if (i < s.size() && s[i] == '.') {
    for (i++; i < s.size() && isDigit(s[i]); i++, digits++) {
      if (!nonZero) {
        lead--;
        nonZero = s[i] != '0';
      }
    }
  }
  if (digits == 0) return std::nullopt;
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    size_t expDigits = 0;
    for (; i < s.size() && isDigit(s[i]); i++, expDigits++) {
      if (exp < 1000000) exp = exp * 10 + (s[i] - '0');
    }
    if (expDigits == 0) return std::nullopt;
    if (negative) exp = -exp;
  }
  if (i != s.size()) return std::nullopt;
  return nonZero && lead + exp >= 0;
}

// The usual report time, digits with a point among them and no exponent,
// of at most fifteen digits: their integer divided by a power of ten is
// already the correctly rounded value, as both are exact doubles. Nothing
// for any other text.
std::optional<double> parseShortDecimal(std::string_view s) {
  static constexpr double powers[] = {1,   1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) i++;
  int64_t k = 0;
  int digits = 0;
  int decimals = -1;  // digits after the point, once there is one
  for (; i < s.size(); i++) {
    if (isDigit(s[i])) {
      if (++digits > 15) return std::nullopt;
      k = k * 10 + (s[i] - '0');
      if (decimals >= 0) decimals++;
    } else if (s[i] == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const double v = static_cast<double>(k) / powers[decimals < 0 ? 0 : decimals];
  return negative ? -v : v;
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
  if (const std::optional<double> v = parseShortDecimal(s)) return v;
  const std::optional<bool> atLeastOne = decimalAtLeastOne(s);
  if (!atLeastOne) return std::nullopt;
  // from_chars takes no plus sign.
  const char* const end = s.data() + s.size();
  const char* const first = s[0] == '+' ? s.data() + 1 : s.data();
  double v = 0;
  const std::from_chars_result r = std::from_chars(first, end, v);
  if (r.ptr != end) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    if (*atLeastOne) return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  return v;
}

namespace {

// Makes `t` the field for a time of digits with at most three after the
// point, and at most eleven before it (an optional point; at least one
// digit; no sign or exponent); false for any other text. Its value is an
// integer number of thousandths below 10^14, so the shortest digits that
// read back as the same double are those digits themselves, without the
// zeros that lead the whole part or end the fraction. They are copied as
// they are read.
bool readShortReportTime(std::string_view s, reportTime& t) {
  const size_t n = s.size();
  if (n > 11 + 1 + 3) return false;
  char* const field = t.field.data();
  std::memcpy(field, kElapsedKey.data(), kElapsedKey.size());
  char* const number = field + kElapsedKey.size();
  char* p = number;
  size_t i = 0;
  while (i < n && s[i] == '0') i++;
  while (i < n && isDigit(s[i])) *p++ = s[i++];
  const size_t whole = i;
  if (p == number) *p++ = '0';
  size_t fraction = 0;
  if (i < n && s[i] == '.') {
    char* const point = p;
    *p++ = '.';
    for (i++; i < n && isDigit(s[i]); i++, fraction++) *p++ = s[i];
    while (p[-1] == '0') p--;
    if (p == point + 1) p = point;
  }
  if (i != n || whole + fraction == 0 || whole > 11 || fraction > 3) return false;
  t.size = static_cast<uint8_t>(p - field);
  return true;
}

}  // namespace

void readReportTime(std::string_view s, reportTime& t) {
  t.clear();
  if (readShortReportTime(s, t)) return;
  if (const std::optional<double> v = parseElapsed(s)) {
    if (std::isfinite(*v)) {
      t.size = static_cast<uint8_t>(writeElapsedField(t.field.data(), *v) - t.field.data());
    } else {
      t.unsupported = v;
    }
  }
}

std::unique_ptr<Converter> NewConverter(base::Writer& w, std::string pkg, Mode mode) {
  return newConverterWithClock(w, std::move(pkg), mode, base::WallNowNanos);
}

std::unique_ptr<Converter> newConverterWithClock(base::Writer& w, std::string pkg, Mode mode, base::WallClock clock) {
  return std::unique_ptr<Converter>(new streamConverter(w, pkg, mode, clock));
}

streamConverter::streamConverter(base::Writer& w, std::string_view pkg, Mode mode, base::WallClock clock)
    : mode_(mode),
      clock_(clock),
      start_(base::MonotonicNanos()),
      input_(inBuffer, inputSink{*this}),
      output_(outBuffer, outputSink{*this}),
      // A name comes from one input line, an output from one output piece.
      events_(w, std::max(kGatherSize,
                          maxLineSize(std::string_view("output").size() + pkg.size() + inBuffer + outBuffer))) {
  for (size_t a = 0; a < kActions; a++) {
    const std::string_view name = kActionNames[a];
    char* const head = heads_[a].reserve(jsonStringRoom(name.size()) + 16 + textFieldRoom(pkg.size()));
    char* const p = writePackageField(writeActionField(head, name), pkg);
    heads_[a].setLength(static_cast<size_t>(p - head));
  }
}

base::IoResult streamConverter::Write(std::string_view b) {
  input_.write(b);
  events_.flush();
  return {b.size(), base::Error()};
}

void streamConverter::Exited(const base::Error& err) { result_ = err ? action::fail : action::pass; }

// What is still held leaves first: the unfinished last line, then the
// reports that no later line flushed, deepest first, as a verdict line would
// have written them. The final event is the run's and names no test.
base::Error streamConverter::Close() {
  input_.flush();
  output_.flush();
  flushReport(0);
  if (result_) {
    char elapsed[kElapsedRoom];
    size_t n = 0;
    if (Has(mode_, Mode::WithTimes)) {
      // Whole milliseconds, a half rounding up, in seconds.
      const int64_t ms = (base::MonotonicNanos() - start_ + 500000) / 1000000;
      const double seconds = static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000 * 1000000) / 1e9;
      n = static_cast<size_t>(writeElapsedField(elapsed, seconds) - elapsed);
    }
    writeEvent(*result_, testName_, std::string_view(elapsed, n));
  }
  events_.flush();
  return base::Error();
}

// A line that may be indented, by four spaces per level: a result report at
// that depth, or text of the test whose report is pending one level up.
// Every report starts with a dash right after its levels' spaces: any other
// line is text without looking further.
[[gnu::always_inline]] inline void streamConverter::handleIndented(std::string_view line) {
  // A whole line ends in a line feed, so the byte after the spaces is there.
  const size_t spaces = leadingSpaces(line);
  const size_t indent = spaces / fourSpace.size();
  if (line[spaces] == '-' && spaces == indent * fourSpace.size()) {
    const std::string_view rest = line.substr(spaces);
    if (const marker* m = findMarker(rest, reports)) {
      // The name follows the colon that ends the word of the prefix.
      handleReport(line, indent, m->act, trimSpace(rest.substr(m->prefix.size() - 1)));
      return;
    }
  }
  if (indent > 0 && report_.size() >= indent) setTestField(report_[indent - 1].test.view());
  output_.writeLine(line);
}

void streamConverter::handleInputLine(std::string_view line) {
  // The first byte tells which kinds of line this can be at all.
  switch (line[0]) {
    case 'P':
    case 'F':
      if (line == bigPass || line == bigFail || line.starts_with(bigFailErrorPrefix)) {
        flushReport(0);
        output_.writeLine(line);
        result_ = line == bigPass ? action::pass : action::fail;
        return;
      }
      break;
    case '?':
      if (line.starts_with(skipLinePrefix) && line.ends_with(skipLineSuffix) && report_.empty()) {
        result_ = action::skip;
      }
      break;
    case '=':
      if (const marker* m = findMarker(line, updates)) {
        handleProgress(line, m->act, trimSpace(line.substr(m->prefix.size())));
        return;
      }
      break;
    case ' ':
    case '-': handleIndented(line); return;
  }
  output_.writeLine(line);  // plain text at depth 0
}

// A progress line: the test it names becomes the current one.
void streamConverter::handleProgress(std::string_view line, action a, std::string_view name) {
  flushReport(0);
  setTestName(name);
  if (a == action::pause) {
    output_.writeLine(line);
    writeEvent(a, testName_);
  } else {
    writeEvent(a, testName_);
    output_.writeLine(line);
  }
}

// A result report at depth `indent`: it waits on the stack until a line at
// its depth or shallower flushes it.
void streamConverter::handleReport(std::string_view line, size_t indent, action a, std::string_view name) {
  // Without times the number would not be used: it is not even read.
  std::optional<std::string_view> time;
  if (const size_t j = name.find(" ("); j != std::string_view::npos) {
    if (Has(mode_, Mode::WithTimes) && name.ends_with("s)") && j + 2 <= name.size() - 2) {
      time = name.substr(j + 2, name.size() - 2 - (j + 2));
    }
    name = name.substr(0, j);
  }
  if (report_.size() < indent) {
    output_.writeLine(line);  // nested deeper than any pending parent: text only
    return;
  }
  flushReport(indent);
  setTestName(name);
  pendingReport& r = report_.push(a, testName_.view());
  if (time) {
    readReportTime(*time, r.elapsed);
  } else {
    r.elapsed.clear();
  }
  output_.writeLine(line);
}

void streamConverter::flushReport(size_t depth) {
  setTestField({});
  while (report_.size() > depth) {
    const pendingReport& r = report_.top();
    if (r.elapsed.unsupported) {
      events_.append("trovel internal error: " + unsupportedValue(*r.elapsed.unsupported).message() + "\n");
    } else {
      writeEvent(r.act, r.test, r.elapsed.view());
    }
    report_.pop();
  }
}

// The name is part of an input line, in the input buffer's padded storage.
void streamConverter::setTestName(std::string_view name) {
  char* const field = testName_.reserve(textFieldRoom(name.size()));
  testName_.setLength(static_cast<size_t>(writePaddedTestField(field, name) - field));
  outputFieldsStale_ = true;
}

void streamConverter::setTestField(std::string_view field) {
  if (field == testName_.view()) return;
  testName_.assign(field);
  outputFieldsStale_ = true;
}

streamConverter::pendingReport& streamConverter::reportStack::push(action a, std::string_view test) {
  if (size_ == entries_.size()) entries_.emplace_back();
  pendingReport& r = entries_[size_++];
  r.act = a;
  r.test.assign(test);
  return r;
}

// The opening brace of an event line and, with times, the Time field of
// this moment, whose room finishLine closes up.
char* streamConverter::writeLineStart(char* p) {
  if (Has(mode_, Mode::WithTimes)) return stamper_.writeLineStart(p, clock_());
  static constexpr event kUntimed;
  return trovel::writeLineStart(p, kUntimed);
}

void streamConverter::writeEvent(action a, const fieldText& test, std::string_view elapsed) {
  const fieldText& head = heads_[static_cast<size_t>(a)];
  char* const line = events_.reserve(kLineRoom + head.size() + test.size());
  char* p = writeLineStart(line);
  p = head.copyTo(p);
  p = test.copyTo(p);
  if (!elapsed.empty()) {
    std::memcpy(p, elapsed.data(), kElapsedRoom);
    p += elapsed.size();
  }
  p[0] = '}';
  p[1] = '\n';
  events_.commit(static_cast<size_t>(finishLine(line, p + 2) - line));
}

// Most events are output of the current test, and their fields up to the
// Output value stay the same while the test does: they are put together
// once per test and copied, and only the output itself is escaped.
void streamConverter::writeOutputEvent(std::string_view out) {
  if (outputFieldsStale_) {
    const fieldText& head = heads_[static_cast<size_t>(action::output)];
    char* const fields = outputFields_.reserve(head.size() + testName_.size() + kOutputKey.size());
    char* p = head.copyTo(fields);
    p = testName_.copyTo(p);
    std::memcpy(p, kOutputKey.data(), kOutputKey.size());
    outputFields_.setLength(static_cast<size_t>(p + kOutputKey.size() - fields));
    outputFieldsStale_ = false;
  }
  char* const line = events_.reserve(kLineRoom + outputFields_.size() + jsonStringRoom(out.size()));
  char* p = writeLineStart(line);
  p = outputFields_.copyTo(p);
  // Every output comes from a line buffer's storage, padded for the scan.
  // A whole line's line feed, the usual last byte, is escaped here.
  if (!out.empty() && out.back() == '\n') {
    p = writePaddedJSONString(p, out.substr(0, out.size() - 1));
    std::memcpy(p - 1, "\\n\"}\n", 5);
    p += 4;
  } else {
    p = writePaddedJSONString(p, out);
    p[0] = '}';
    p[1] = '\n';
    p += 2;
  }
  events_.commit(static_cast<size_t>(finishLine(line, p) - line));
}

}  // namespace zu::trovel
