// Fuzz target for the converter: for any input bytes, cut into chunks in any
// way, every line written is one well-formed event object, and the Output
// values put together give back the input with invalid bytes as U+FFFD.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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
  std::string_view view() const { return {b_.get(), len_}; }

 private:
  std::unique_ptr<char[]> b_;
  size_t cap_ = 0;
  size_t len_ = 0;
};

// Byte by byte: the library's comparisons end in memcmp, whose every call
// the fuzzer traces.
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i] != b[i]) return false;
  }
  return true;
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
    for (size_t i = 0; i < n; i++) {
      if (want_[pos_ + i] != p[i]) fail("output text differs from the input", want_.substr(pos_, 80));
    }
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

// The ASCII bytes that a JSON string written by the encoder holds as they
// are: printable ones and DEL, but not ", \, <, > or &.
constexpr std::array<bool, 128> kPlainASCII = [] {
  std::array<bool, 128> t{};
  for (int c = 0x20; c < 0x80; c++) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not what the encoder writes
}

// A strict reader of one event line.
class lineReader {
 public:
  explicit lineReader(std::string_view line)
      : line_(line), p_(reinterpret_cast<const unsigned char*>(line.data())), end_(p_ + line.size()) {}

  bool take(std::string_view lit) {
    if (static_cast<size_t>(end_ - p_) < lit.size()) return false;
    for (size_t i = 0; i < lit.size(); i++) {
      if (p_[i] != static_cast<unsigned char>(lit[i])) return false;
    }
    p_ += lit.size();
    return true;
  }
  void expect(std::string_view lit) {
    if (!take(lit)) fail("expected literal", line_);
  }
  bool atEnd() const { return p_ == end_; }

  // A JSON string in exactly the form the encoder writes; appends it
  // decoded to `out`.
  template <class text>
  void string(text& out) {
    expect("\"");
    for (;;) {
      const unsigned char* run = p_;
      while (p_ < end_ && *p_ < 0x80 && kPlainASCII[*p_]) p_++;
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

  // A JSON number without white space.
  void number() {
    const unsigned char* start = p_;
    while (!atEnd() && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == '-' || *p_ == '+' || *p_ == 'e')) p_++;
    if (p_ == start) fail("missing number", line_);
  }

 private:
  const char* chars() const { return reinterpret_cast<const char*>(p_); }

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
      const int d = hexDigit(static_cast<char>(p_[i]));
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

bool isAction(std::string_view a) {
  for (std::string_view known : {"run", "pause", "cont", "pass", "fail", "skip", "bench", "output"}) {
    if (same(a, known)) return true;
  }
  return false;
}

// Scratch text for the strings of a line other than its Output, kept from
// line to line. A decoded string is never longer than the line it is in.
struct scratch {
  textBuffer time, action, field;
};

// Checks one line and its decoded Output, if any, against `text`. Leaves
// the line's Action in s.action ("" for an internal-error line).
void checkLine(std::string_view line, std::string_view pkg, bool withTimes, expectedText& text, scratch& s) {
  s.action.clear();
  if (!line.empty() && line[0] == 't') {
    if (!withTimes) fail("internal error without times", line);
    if (!same(line, "trovel internal error: json: unsupported value: NaN") &&
        !same(line, "trovel internal error: json: unsupported value: +Inf") &&
        !same(line, "trovel internal error: json: unsupported value: -Inf")) {
      fail("unexpected internal error", line);
    }
    return;
  }
  lineReader r(line);
  r.expect("{");
  if (withTimes) {
    r.expect("\"Time\":");
    s.time.clear();
    s.time.reserve(line.size());
    r.string(s.time);
    const std::string_view time = s.time.view();
    if (time.size() < 20 || time[4] != '-' || time[10] != 'T') fail("bad time", line);
    r.expect(",");
  }
  r.expect("\"Action\":");
  s.action.reserve(line.size());
  r.string(s.action);
  if (!isAction(s.action.view())) fail("unknown action", line);
  if (!pkg.empty()) {
    r.expect(",\"Package\":");
    s.field.clear();
    s.field.reserve(line.size());
    r.string(s.field);
    if (!same(s.field.view(), pkg)) fail("wrong package", line);
  }
  if (r.take(",\"Test\":")) {
    s.field.clear();
    s.field.reserve(line.size());
    r.string(s.field);
    if (s.field.size() == 0) fail("empty Test written", line);
  }
  if (r.take(",\"Elapsed\":")) {
    if (!withTimes) fail("Elapsed without times", line);
    r.number();
  }
  const bool hasOutput = r.take(",\"Output\":");
  if (hasOutput != same(s.action.view(), "output")) fail("Output key and action disagree", line);
  if (hasOutput) {
    const size_t before = text.size();
    r.string(text);
    if (text.size() == before) fail("empty output event", line);
  }
  r.expect("}");
  if (!r.atEnd()) fail("trailing bytes", line);
}

}  // namespace

#pragma clang attribute pop

// Input layout: one byte of options, two bytes seeding the chunk sizes, then
// the text fed to the converter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t opts = data[0];
  uint32_t state = (static_cast<uint32_t>(data[1]) << 8 | data[2]) * 2654435761u + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

  const bool withTimes = opts & 1;
  const std::string_view pkg = opts & 2 ? "pkg/<x>\t\xff" : "";
  const bool exited = opts & 4;
  const bool exitFailed = opts & 8;
  const uint32_t maxChunk = opts & 16 ? 7 : 40000;

  // Reused from input to input: the checks allocate nothing of their own
  // once the storage has grown.
  static Capture sink;
  static textBuffer want, wantPkg;
  static scratch s;
  sink.text.clear();
  want.clear();
  wantPkg.clear();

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
  (void)c->Close();  // never fails

  appendReplacingInvalid(wantPkg, pkg);
  appendReplacingInvalid(want, input);
  expectedText text;
  text.reset(want.view());
  std::string_view out = sink.text.view();
  while (!out.empty()) {
    const size_t nl = out.find('\n');
    checkLine(out.substr(0, nl), wantPkg.view(), withTimes, text, s);
    out.remove_prefix(nl + 1);
  }
  if (!text.done()) fail("output text ends early", "");
  if (exited && !same(s.action.view(), exitFailed ? "fail" : "pass")) {
    fail("final event does not match the exit", s.action.view());
  }
  return 0;
}
