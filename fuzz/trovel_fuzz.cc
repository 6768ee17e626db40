// Fuzz target for the converter: for any input bytes, cut into chunks in any
// way, every line written is one well-formed event object, the Output values
// put together give back the input with invalid bytes as U+FFFD, and the
// other events are those that a model of the line classifier and its report
// stack expects, in its order, with its names and times; output events name
// the test the model has current for their line.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "zu/trovel/converter.h"

// The checks are not what is being explored: they take no coverage or
// comparison tracing, which would cost more than the converter itself.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

// Text built up byte by byte, in storage that is kept from one input to
// the next: a run allocates only while inputs grow. Its appends are plain
// copies, not the library's string code, which would take coverage and
// comparison tracing of its own.
class textBuffer {
 public:
  void clear() { len_ = 0; }
  // Room for `n` more bytes; the appends after it must stay within them.
  void reserve(size_t n) {
    if (n <= cap_ - len_) return;
    const size_t cap = std::max(len_ + n, 2 * cap_);
    std::unique_ptr<char[]> b(new char[cap]);
    if (len_ != 0) std::memcpy(b.get(), b_.get(), len_);
    b_ = std::move(b);
    cap_ = cap;
  }
  void append(const char* p, size_t n) {
    if (n != 0) std::memcpy(b_.get() + len_, p, n);
    len_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  textBuffer& operator+=(char c) {
    b_[len_++] = c;
    return *this;
  }
  size_t size() const { return len_; }
  void truncate(size_t n) { len_ = n; }
  std::string_view view() const { return {b_.get(), len_}; }

 private:
  std::unique_ptr<char[]> b_;
  size_t cap_ = 0;
  size_t len_ = 0;
};

// Comparisons and scans go eight bytes at a time, in code of the target's
// own: the library's comparisons end in memcmp, whose every call the fuzzer
// traces.
uint64_t load8(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Whether the `n` bytes at `a` and at `b` are the same.
bool sameBytes(const void* a, const void* b, size_t n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    if (load8(p) != load8(q)) return false;
  }
  for (; n != 0; n--) {
    if (*p++ != *q++) return false;
  }
  return true;
}

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

// The ASCII bytes that a JSON string written by the encoder holds as they
// are: printable ones and DEL, but not ", \, <, > or &.
constexpr bool isPlainASCII(unsigned c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; c++) t[c] = isPlainASCII(c);
  return t;
}();

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;
// Whether some byte of `w` is under `n` (at most 0x80).
constexpr bool hasByteUnder(uint64_t w, unsigned n) { return ((w - kOnes * n) & ~w & kHigh) != 0; }
constexpr bool hasByte(uint64_t w, unsigned c) { return hasByteUnder(w ^ (kOnes * c), 1); }
// Whether all eight bytes of `w` are plain ASCII.
constexpr bool allPlain(uint64_t w) {
  return (w & kHigh) == 0 && !hasByteUnder(w, 0x20) && !hasByte(w, '"') && !hasByte(w, '\\') && !hasByte(w, '<') &&
         !hasByte(w, '>') && !hasByte(w, '&');
}
// Every byte value, at each place in a word among plain and among other
// bytes, gives the answer of the byte-by-byte rule.
static_assert([] {
  for (unsigned c = 0; c < 256; c++) {
    for (int at = 0; at < 8; at++) {
      for (const unsigned others : {0x61u, 0x00u, 0x80u, 0xFFu}) {
        uint64_t w = 0;
        for (int i = 0; i < 8; i++) w |= static_cast<uint64_t>(i == at ? c : others) << (8 * i);
        if (allPlain(w) != (isPlainASCII(c) && isPlainASCII(others))) return false;
      }
    }
  }
  return true;
}());

// The length of the valid UTF-8 sequence at `p` (before `end`), or 0.
size_t validSequence(const unsigned char* p, const unsigned char* end) {
  const auto cont = [&](size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // over-long
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // over-long
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Appends `s` to `out` with each byte that starts no valid sequence as
// U+FFFD; runs of ASCII are appended whole.
void appendReplacingInvalid(textBuffer& out, std::string_view s) {
  out.reserve(3 * s.size());  // each byte gives at most three
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const auto* run = p;
    while (end - p >= 8 && (load8(p) & kHigh) == 0) p += 8;
    while (p < end && *p < 0x80) p++;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    if (const size_t n = validSequence(p, end)) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out.append("\xef\xbf\xbd");
      p++;
    }
  }
}

// Compares the text of the Output values, as it is decoded, with the text
// that the input should give; fails at the first difference.
class expectedText {
 public:
  void reset(std::string_view want) {
    want_ = want;
    pos_ = 0;
  }
  void append(const char* p, size_t n) {
    if (want_.size() - pos_ < n) fail("output text longer than the input", want_.substr(pos_, 80));
    if (!sameBytes(want_.data() + pos_, p, n)) fail("output text differs from the input", want_.substr(pos_, 80));
    pos_ += n;
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  expectedText& operator+=(char c) {
    append(&c, 1);
    return *this;
  }
  size_t size() const { return pos_; }
  bool done() const { return pos_ == want_.size(); }

 private:
  std::string_view want_;
  size_t pos_ = 0;
};

template <class text>
void appendUTF8(text& out, unsigned v) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | v >> 6);
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | v >> 12);
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not what the encoder writes
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The actions an event may have, each as the JSON string it is written as,
// and the letter that stands for it in the model's sequences.
constexpr std::string_view kActions[] = {"\"run\"",  "\"pause\"", "\"cont\"",  "\"pass\"",
                                         "\"fail\"", "\"skip\"",  "\"bench\"", "\"output\""};
constexpr char kActionLetters[] = "rucpfsbo";
constexpr std::string_view kOutputAction = kActions[7];
// An internal-error line, which takes the place of a result report.
constexpr char kInternalError = '?';

char letterOf(std::string_view action) {
  for (size_t i = 0; i < std::size(kActions); i++) {
    if (action.data() == kActions[i].data()) return kActionLetters[i];
  }
  return kInternalError;
}

// A strict reader of one event line.
class lineReader {
 public:
  explicit lineReader(std::string_view line)
      : line_(line), p_(reinterpret_cast<const unsigned char*>(line.data())), end_(p_ + line.size()) {}

  bool take(std::string_view lit) {
    if (static_cast<size_t>(end_ - p_) < lit.size() || !sameBytes(p_, lit.data(), lit.size())) return false;
    p_ += lit.size();
    return true;
  }
  void expect(std::string_view lit) {
    if (!take(lit)) fail("expected literal", line_);
  }
  bool atEnd() const { return p_ == end_; }
  const unsigned char* pos() const { return p_; }

  // A JSON string in exactly the form the encoder writes; appends it
  // decoded to `out`.
  template <class text>
  void string(text& out) {
    expect("\"");
    for (;;) {
      const unsigned char* run = p_;
      while (end_ - p_ >= 8 && allPlain(load8(p_))) p_ += 8;
      while (p_ < end_ && kPlain[*p_]) p_++;
      out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
      if (atEnd()) fail("unterminated string", line_);
      const unsigned char c = *p_;
      if (c == '"') {
        p_++;
        return;
      }
      if (c == '\\') {
        escape(out);
        continue;
      }
      if (c < 0x80) fail("unescaped byte", line_);
      const size_t n = validSequence(p_, end_);
      if (n == 0) fail("invalid UTF-8 written", line_);
      if (n == 3 && p_[0] == 0xE2 && p_[1] == 0x80 && (p_[2] == 0xA8 || p_[2] == 0xA9)) {
        fail("unescaped line separator", line_);
      }
      out.append(chars(), n);
      p_ += n;
    }
  }

  // The Time string where it lies: year-month-dayThour:minute:second, a
  // fraction of up to nine digits that ends in no zero, and `zone`: Z or
  // the zone's offset, which is then not zero.
  void time(std::string_view zone) {
    expect("\"");
    digits(4, 0, 9999);
    expect("-");
    digits(2, 1, 12);
    expect("-");
    digits(2, 1, 31);
    expect("T");
    digits(2, 0, 23);
    expect(":");
    digits(2, 0, 59);
    expect(":");
    digits(2, 0, 59);
    if (take(".")) {
      const unsigned char* start = p_;
      while (!atEnd() && isDigit(*p_)) p_++;
      if (p_ == start || p_ - start > 9 || p_[-1] == '0') fail("bad fraction of a second", line_);
    }
    if (!take(zone)) fail("not the zone's offset", line_);
    expect("\"");
  }

  // One of the known actions, which are written without escapes.
  std::string_view action() {
    for (const std::string_view a : kActions) {
      if (take(a)) return a;
    }
    fail("unknown action", line_);
  }

  // A JSON number without white space: a finite double.
  double number() {
    const unsigned char* start = p_;
    while (!atEnd() && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == '-' || *p_ == '+' || *p_ == 'e')) p_++;
    if (p_ == start) fail("missing number", line_);
    char text[64];
    const size_t n = static_cast<size_t>(p_ - start);
    if (n >= sizeof text) fail("number too long", line_);
    std::memcpy(text, start, n);
    text[n] = '\0';
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text + n || !std::isfinite(v)) fail("not a finite number", line_);
    return v;
  }

 private:
  const char* chars() const { return reinterpret_cast<const char*>(p_); }

  // `n` digits whose value is from `lo` to `hi`; returns the value.
  int digits(int n, int lo, int hi) {
    if (end_ - p_ < n) fail("cut time", line_);
    int v = 0;
    for (int i = 0; i < n; i++) {
      if (!isDigit(p_[i])) fail("bad time", line_);
      v = v * 10 + (p_[i] - '0');
    }
    if (v < lo || v > hi) fail("time out of range", line_);
    p_ += n;
    return v;
  }

  template <class text>
  void escape(text& out) {
    p_++;
    if (atEnd()) fail("cut escape", line_);
    const char e = static_cast<char>(*p_++);
    switch (e) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: fail("unknown escape", line_);
    }
    if (end_ - p_ < 4) fail("cut \\u escape", line_);
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
      const int d = hexDigit(p_[i]);
      if (d < 0) fail("bad hex", line_);
      v = v << 4 | static_cast<unsigned>(d);
    }
    p_ += 4;
    const bool allowed = v < 0x20 ? v != '\n' && v != '\r' && v != '\t'
                                  : v == '<' || v == '>' || v == '&' || v == 0x2028 || v == 0x2029 || v == 0xFFFD;
    if (!allowed) fail("unexpected \\u escape", line_);
    appendUTF8(out, v);
  }

  std::string_view line_;
  const unsigned char* p_;
  const unsigned char* end_;
};

// A JSON string field whose worth depends on its written form alone: once a
// form has passed, the same bytes in a later line pass without being
// decoded again.
class checkedField {
 public:
  void clear() { known_.clear(); }
  template <class check>
  void read(lineReader& r, std::string_view line, check ok) {
    const unsigned char* start = r.pos();
    const size_t rest = static_cast<size_t>(line.data() + line.size() - reinterpret_cast<const char*>(start));
    if (known_.size() != 0 && rest >= known_.size() && sameBytes(start, known_.view().data(), known_.size())) {
      (void)r.take(known_.view());  // just compared
      return;
    }
    decoded_.clear();
    decoded_.reserve(line.size());  // a decoded string is never longer than its line
    r.string(decoded_);
    ok(decoded_.view());
    const size_t n = static_cast<size_t>(r.pos() - start);
    known_.clear();
    known_.reserve(n);
    known_.append(reinterpret_cast<const char*>(start), n);
  }
  // The value of the field last read.
  std::string_view value() const { return decoded_.view(); }

 private:
  textBuffer known_, decoded_;
};

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && sameBytes(s.data(), prefix.data(), prefix.size());
}

// The length of `s` with each byte that starts no valid sequence as the
// three bytes of U+FFFD.
size_t replacedLength(std::string_view s) {
  size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    if (*p < 0x80) {
      p++, n++;
    } else if (const size_t k = validSequence(p, end)) {
      p += k, n += k;
    } else {
      p++, n += 3;
    }
  }
  return n;
}

// The elapsed time of a report as the framework prints it: a decimal
// number as a whole (sign, digits with a point anywhere among them, an
// exponent), or inf, infinity (with a sign) or nan in any case; nothing for
// other text or a value too large for a double. Too small a one is zero.
std::optional<double> elapsedOf(std::string_view s) {
  auto lower = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if ((a[i] | 0x20) != b[i]) return false;
    }
    return true;
  };
  std::string_view w = s;
  const bool negative = !w.empty() && w[0] == '-';
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  if (lower(w, "inf") || lower(w, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
  if (lower(s, "nan")) return std::nan("");
  size_t i = 0, digits = 0;
  while (i < w.size() && isDigit(w[i])) i++, digits++;
  if (i < w.size() && w[i] == '.') {
    for (i++; i < w.size() && isDigit(w[i]); i++) digits++;
  }
  if (digits == 0) return std::nullopt;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    i++;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) i++;
    size_t e = 0;
    while (i < w.size() && isDigit(w[i])) i++, e++;
    if (e == 0) return std::nullopt;
  }
  if (i != w.size()) return std::nullopt;
  const std::string text(s);
  const double v = std::strtod(text.c_str(), nullptr);
  if (std::isinf(v)) return std::nullopt;
  return v;
}

// What a model of the classifier expects of one event other than output:
// its action's letter, its Test (a stretch of the input; none when empty)
// and, with times, its Elapsed.
struct modelEvent {
  char letter;
  std::string_view test;
  std::optional<double> elapsed;
};

// The Test of the output of an input line: the current test as the line
// is written, up to the line's end in the text of the Output values.
struct modelSegment {
  size_t end;
  std::string_view test;
};

// The classifier and its report stack as the text implies them, line by
// line: the events other than output that the stream must carry, in order,
// with their names and times, the test each line's output belongs to, and
// the run's result. Lines longer than the input buffer, and an unfinished
// last line, are never classified.
class streamModel {
 public:
  void run(std::string_view input, char exit, bool withTimes) {
    events_.clear();
    letters_.clear();
    stack_.clear();
    segments_.clear();
    current_ = {};
    at_ = 0;
    withTimes_ = withTimes;
    result_ = 0;
    letters_.reserve(input.size() + 1);  // at most one event per input byte
    for (size_t nl; (nl = input.find('\n')) != std::string_view::npos;) {
      const std::string_view l = input.substr(0, nl + 1);
      if (nl < 4096) {
        line(l);
      } else {
        segment(l);
      }
      input.remove_prefix(nl + 1);
    }
    if (!input.empty()) segment(input);
    atClose_ = stack_.size();
    flush(0);
    if (exit != 0) result_ = exit;
  }
  std::string_view letters() const { return letters_.view(); }
  const std::vector<modelEvent>& events() const { return events_; }
  const std::vector<modelSegment>& segments() const { return segments_; }
  // The letter of the final event's action; 0 for none.
  char result() const { return result_; }
  // How many result reports only the end of the stream wrote.
  size_t atClose() const { return atClose_; }

 private:
  void push(const modelEvent& e) {
    events_.push_back(e);
    letters_ += e.letter;
  }
  void flush(size_t depth) {
    current_ = {};
    while (stack_.size() > depth) {
      push(stack_.back());
      stack_.pop_back();
    }
  }
  // The output of `l` goes to the current test.
  void segment(std::string_view l) {
    at_ += replacedLength(l);
    segments_.push_back({at_, current_});
  }
  void line(std::string_view l) {
    if (same(l, "PASS\n") || same(l, "FAIL\n") || startsWith(l, "FAIL\t")) {
      flush(0);
      segment(l);
      result_ = same(l, "PASS\n") ? 'p' : 'f';
      return;
    }
    if (startsWith(l, "?   \t") && l.size() >= 17 && same(l.substr(l.size() - 17), "\t[no test files]\n") &&
        stack_.empty()) {
      result_ = 's';
    }
    static constexpr std::string_view updates[] = {"=== RUN   ", "=== PAUSE ", "=== CONT  "};
    for (size_t i = 0; i < 3; i++) {
      if (startsWith(l, updates[i])) {
        flush(0);
        current_ = zu::fuzzing::TrimUnicodeSpace(l.substr(10));
        push({"ruc"[i], current_, std::nullopt});
        segment(l);
        return;
      }
    }
    const std::string_view whole = l;
    size_t indent = 0;
    while (startsWith(l, "    ")) {
      l.remove_prefix(4);
      indent++;
    }
    static constexpr std::string_view reports[] = {"--- PASS: ", "--- FAIL: ", "--- SKIP: ", "--- BENCH: "};
    for (size_t i = 0; i < 4; i++) {
      if (!startsWith(l, reports[i])) continue;
      std::string_view name = zu::fuzzing::TrimUnicodeSpace(l.substr(reports[i].size()));
      std::optional<double> elapsed;
      if (const size_t j = name.find(" ("); j != std::string_view::npos) {
        if (name.size() >= 2 && same(name.substr(name.size() - 2), "s)") && withTimes_) {
          elapsed = elapsedOf(name.substr(j + 2, name.size() - 2 - (j + 2)));
        }
        name = name.substr(0, j);
      }
      if (stack_.size() < indent) {  // nested too deep: text only
        segment(whole);
        return;
      }
      flush(indent);
      current_ = name;
      stack_.push_back({"pfsb"[i], name, elapsed});
      segment(whole);
      return;
    }
    if (indent > 0 && stack_.size() >= indent) current_ = stack_[indent - 1].test;
    segment(whole);
  }

  std::vector<modelEvent> events_, stack_;
  textBuffer letters_;
  std::vector<modelSegment> segments_;
  std::string_view current_;
  size_t at_ = 0;
  bool withTimes_ = false;
  char result_ = 0;
  size_t atClose_ = 0;
};

// What is kept from line to line.
struct lineState {
  checkedField pkg, test;
  std::string_view action;  // of the last line; empty for an internal-error line
  bool hasTest = false;     // whether the last line has a Test
  // The letters of the events other than output, in stream order, and how
  // many of them came before the last output event.
  textBuffer events;
  size_t eventsBeforeLastOutput = 0;
  size_t segment = 0;  // the model's segment of the output so far
  textBuffer name;     // a model's Test as written
};

// Checks a Test (empty: none written) against the model's name, as the
// encoder writes it: invalid bytes as U+FFFD.
void checkName(std::string_view got, std::string_view want, std::string_view line, lineState& s) {
  s.name.clear();
  appendReplacingInvalid(s.name, want);
  if (!same(got, s.name.view())) fail("Test is not the model's name", line);
}

// Checks one line and its decoded Output, if any, against `text`, and its
// names and times against the model.
void checkLine(std::string_view line, std::string_view pkg, std::string_view zone, expectedText& text, lineState& s,
               const streamModel& model) {
  const bool withTimes = !zone.empty();
  s.action = {};
  s.hasTest = false;
  s.events.reserve(1);
  const size_t index = s.events.size();  // of this event among those other than output
  const bool final = index >= model.events().size();
  if (!line.empty() && line[0] == 't') {
    s.events += kInternalError;
    if (!withTimes) fail("internal error without times", line);
    if (!same(line, "trovel internal error: json: unsupported value: NaN") &&
        !same(line, "trovel internal error: json: unsupported value: +Inf") &&
        !same(line, "trovel internal error: json: unsupported value: -Inf")) {
      fail("unexpected internal error", line);
    }
    // In place of a report whose time is not finite.
    if (final || !model.events()[index].elapsed || std::isfinite(*model.events()[index].elapsed)) {
      fail("internal error for a finite time", line);
    }
    return;
  }
  lineReader r(line);
  r.expect("{");
  if (withTimes) {
    r.expect("\"Time\":");
    r.time(zone);
    r.expect(",");
  }
  r.expect("\"Action\":");
  s.action = r.action();
  const bool output = s.action.data() == kOutputAction.data();
  if (!pkg.empty()) {
    r.expect(",\"Package\":");
    s.pkg.read(r, line, [&](std::string_view v) {
      if (!same(v, pkg)) fail("wrong package", line);
    });
  }
  std::string_view test;
  if (r.take(",\"Test\":")) {
    s.hasTest = true;
    s.test.read(r, line, [&](std::string_view v) {
      if (v.empty()) fail("empty Test written", line);
    });
    test = s.test.value();
  }
  std::optional<double> elapsed;
  if (r.take(",\"Elapsed\":")) {
    if (!withTimes) fail("Elapsed without times", line);
    elapsed = r.number();
  }
  const bool hasOutput = r.take(",\"Output\":");
  if (hasOutput != output) fail("Output key and action disagree", line);
  if (hasOutput) {
    s.eventsBeforeLastOutput = s.events.size();
    const size_t before = text.size();
    r.string(text);
    if (text.size() == before) fail("empty output event", line);
    // The output of one input line, under the test current as it was
    // written.
    const std::vector<modelSegment>& seg = model.segments();
    while (s.segment < seg.size() && seg[s.segment].end <= before) s.segment++;
    if (s.segment == seg.size() || text.size() > seg[s.segment].end) fail("output beyond its line", line);
    checkName(test, seg[s.segment].test, line, s);
  } else if (!final) {
    // A named event of the model, with the report's own time.
    const modelEvent& e = model.events()[index];
    checkName(test, e.test, line, s);
    if (elapsed.has_value() != e.elapsed.has_value()) fail("Elapsed is not the report's", line);
    if (elapsed && !(*elapsed == *e.elapsed && std::signbit(*elapsed) == std::signbit(*e.elapsed))) {
      fail("Elapsed is not the report's", line);
    }
  } else if (withTimes) {
    // The run's own time, in whole milliseconds.
    if (!elapsed || *elapsed < 0 || std::fabs(*elapsed * 1000 - std::round(*elapsed * 1000)) > 1e-6 * (1 + *elapsed)) {
      fail("the run's Elapsed", line);
    }
  }
  r.expect("}");
  if (!r.atEnd()) fail("trailing bytes", line);
  if (!hasOutput) s.events += letterOf(s.action);
}

// Keeps everything written.
class Capture : public zu::base::Writer {
 public:
  zu::base::IoResult Write(std::string_view b) override {
    if (b.empty() || b.back() != '\n') fail("write is not whole lines", b);
    text.reserve(b.size());
    text.append(b);
    return {b.size(), zu::base::Error()};
  }
  textBuffer text;
};

}  // namespace

#pragma clang attribute pop

// Input layout: one byte of options (1 times, 2 a package name from
// kPackages, 4 the program exits, 8 with a failure, 16 chunks of at most
// seven bytes, 32 a long run, 64 times in the second zone of kZones), two
// bytes seeding the chunk sizes, with the option 32 two bytes describing a
// long run, then the text fed to the converter. The long run repeats the piece of the text at the first of
// the two bytes (at most the text's end), one to four bytes long after the
// second byte's two low bits, to a length of 80 times its six high bits:
// lines past the converter's 4096-byte input window and 1024-byte output
// pieces are reached while inputs stay short. A run costs as much as some
// dozens of short inputs, and the fuzzer keeps many inputs that reach one,
// so a run is made only for one such input in kLongRunOneIn (by a hash of
// the whole input): mutants of an input with a run mostly have none.
constexpr uint32_t kLongRunOneIn = 64;

// Package names, the option 2 picking one by the first seed byte's low
// three bits: the characters the encoder escapes, invalid UTF-8, a line
// separator, a long name.
constexpr std::string_view kPackages[] = {
    "pkg/<x>\t\xff",
    "example.com/calc",
    "a\"b\\c&d",
    "\xe2\x80\xa8sep\xc3",
    "\x01\x1f\x7f",
    "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/0/1/2/3/4/5/6/7/8/9/long/package/name/of/many/parts/"
    "past/the/usual/sixty/four/bytes/of/a/name",
    "\xf0\x9f\x98\x80",
    " "};

// The zones of the option 64: the times' offsets in each.
struct zone {
  const char* tz;
  std::string_view offset;
};
constexpr zone kZones[] = {{"UTC0", "Z"}, {"XST-5:30", "+05:30"}};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t opts = data[0];
  uint32_t state = (static_cast<uint32_t>(data[1]) << 8 | data[2]) * 2654435761u + 1;
  const bool withTimes = opts & 1;
  const std::string_view pkg = opts & 2 ? kPackages[data[1] & 7] : "";
  const zone& tz = kZones[(opts >> 6) & 1];
  // The converter reads the zone again whenever TZ has changed.
  static const char* lastTz = nullptr;
  if (withTimes && lastTz != tz.tz) {
    setenv("TZ", tz.tz, 1);
    lastTz = tz.tz;
  }
  const bool exited = opts & 4;
  const bool exitFailed = opts & 8;
  const uint32_t maxChunk = opts & 16 ? 7 : 40000;
  const bool longRun = opts & 32;
  const size_t head = longRun ? 5 : 3;
  if (size < head) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + head, size - head);

  // Reused from input to input: the checks allocate nothing of their own
  // once the storage has grown.
  static Capture sink;
  static textBuffer longInput, want, wantPkg;
  static lineState s;
  static streamModel model;
  sink.text.clear();
  want.clear();
  wantPkg.clear();
  s.pkg.clear();
  s.test.clear();
  s.events.clear();
  s.eventsBeforeLastOutput = 0;

  uint32_t hash = 2166136261u;  // FNV-1a
  if (longRun) {
    for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  }
  if (longRun && hash % kLongRunOneIn == 0) {
    const size_t at = std::min<size_t>(data[3], input.size());
    const size_t piece = std::min<size_t>(1 + (data[4] & 3), input.size() - at);
    const size_t n = piece == 0 ? 0 : static_cast<size_t>(data[4] >> 2) * 80;
    longInput.clear();
    longInput.reserve(input.size() + n);
    longInput.append(input.substr(0, at));
    for (size_t i = 0; i < n; i++) longInput += input[at + i % piece];
    longInput.append(input.substr(at));
    input = longInput.view();
  }

  std::unique_ptr<zu::trovel::Converter> c =
      zu::trovel::NewConverter(sink, std::string(pkg), withTimes ? zu::trovel::Mode::WithTimes : zu::trovel::Mode{});
  for (size_t i = 0; i < input.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const size_t n = std::min<size_t>(input.size() - i, 1 + state % maxChunk);
    if (c->Write(input.substr(i, n)).n != n) fail("short Write", "");
    i += n;
  }
  if (exited) c->Exited(exitFailed ? zu::base::Error::New("exit status 1") : zu::base::Error());
  c->Close();  // never fails

  model.run(input, exited ? (exitFailed ? 'f' : 'p') : 0, withTimes);
  appendReplacingInvalid(wantPkg, pkg);
  appendReplacingInvalid(want, input);
  expectedText text;
  text.reset(want.view());
  s.segment = 0;
  std::string_view out = sink.text.view();
  while (!out.empty()) {
    const size_t nl = out.find('\n');
    checkLine(out.substr(0, nl), wantPkg.view(), withTimes ? tz.offset : "", text, s, model);
    out.remove_prefix(nl + 1);
  }
  if (!text.done()) fail("output text ends early", "");

  // The events besides output are the model's, an internal-error line in
  // place of a report whose time is not finite; the final event, the
  // run's, comes last and names no test; the reports that only the end
  // wrote come after all output.
  std::string_view got = s.events.view();
  if (model.result() != 0) {
    if (got.empty() || got.back() != model.result() || s.action.empty() || same(s.action, kOutputAction)) {
      fail("final event missing or of the wrong result", got);
    }
    if (s.hasTest) fail("final event names a test", got);
    got.remove_suffix(1);
  }
  const std::string_view wantEvents = model.letters();
  if (got.size() != wantEvents.size()) fail("events other than output differ from the model", got);
  for (size_t i = 0; i < wantEvents.size(); i++) {
    const bool report = wantEvents[i] != 'r' && wantEvents[i] != 'u' && wantEvents[i] != 'c';
    if (got[i] != wantEvents[i] && !(withTimes && report && got[i] == kInternalError)) {
      fail("events other than output differ from the model", got);
    }
  }
  if (s.eventsBeforeLastOutput > wantEvents.size() - model.atClose()) fail("output after the reports of the end", got);
  return 0;
}
