// Fuzz target for the converter: for any input bytes, cut into chunks in any
// way, every line written is one well-formed event object, and the Output
// values put together give back the input with invalid bytes as U+FFFD.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "trovel/converter.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

class Capture : public base::Writer {
 public:
  base::IoResult Write(std::string_view b) override {
    if (b.empty() || b.back() != '\n') fail("write is not whole lines", b);
    text += b;
    return {b.size(), base::Error()};
  }
  std::string text;
};

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t validSequence(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // over-long
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // over-long
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

std::string replaceInvalid(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    size_t n = validSequence(s);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      n = 1;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

void appendUTF8(std::string& out, unsigned v) {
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

// A strict reader of one event line.
class lineReader {
 public:
  explicit lineReader(std::string_view line) : line_(line) {}

  bool take(std::string_view lit) {
    if (!rest().starts_with(lit)) return false;
    pos_ += lit.size();
    return true;
  }
  void expect(std::string_view lit) {
    if (!take(lit)) fail("expected literal", line_);
  }
  bool atEnd() const { return pos_ == line_.size(); }

  // A JSON string in exactly the form the encoder writes; returns it decoded.
  std::string string() {
    expect("\"");
    std::string out;
    for (;;) {
      if (atEnd()) fail("unterminated string", line_);
      const unsigned char c = static_cast<unsigned char>(line_[pos_]);
      if (c == '"') {
        pos_++;
        return out;
      }
      if (c < 0x20 || c == '<' || c == '>' || c == '&') fail("unescaped byte", line_);
      if (c == '\\') {
        out += escape();
        continue;
      }
      const size_t n = validSequence(rest());
      if (n == 0) fail("invalid UTF-8 written", line_);
      const std::string_view seq = rest().substr(0, n);
      if (seq == "\xe2\x80\xa8" || seq == "\xe2\x80\xa9") fail("unescaped line separator", line_);
      out.append(seq);
      pos_ += n;
    }
  }

  // A JSON number without white space.
  void number() {
    const size_t start = pos_;
    while (!atEnd() && std::string_view("0123456789.-+e").find(line_[pos_]) != std::string_view::npos) pos_++;
    if (pos_ == start) fail("missing number", line_);
  }

 private:
  std::string_view rest() const { return line_.substr(pos_); }

  std::string escape() {
    pos_++;
    if (atEnd()) fail("cut escape", line_);
    const char e = line_[pos_++];
    switch (e) {
      case '"': return "\"";
      case '\\': return "\\";
      case 'n': return "\n";
      case 'r': return "\r";
      case 't': return "\t";
      case 'u': break;
      default: fail("unknown escape", line_);
    }
    if (line_.size() - pos_ < 4) fail("cut \\u escape", line_);
    const std::string hex(line_.substr(pos_, 4));
    pos_ += 4;
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) fail("bad hex", line_);
    const unsigned v = static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16));
    const bool allowed = v < 0x20 ? v != '\n' && v != '\r' && v != '\t'
                                  : v == '<' || v == '>' || v == '&' || v == 0x2028 || v == 0x2029 || v == 0xFFFD;
    if (!allowed) fail("unexpected \\u escape", line_);
    std::string out;
    appendUTF8(out, v);
    return out;
  }

  std::string_view line_;
  size_t pos_ = 0;
};

bool isAction(std::string_view a) {
  for (std::string_view known : {"run", "pause", "cont", "pass", "fail", "skip", "bench", "output"}) {
    if (a == known) return true;
  }
  return false;
}

// Checks one line and appends its decoded Output, if any, to `text`.
// Returns the line's Action ("" for an internal-error line).
std::string checkLine(std::string_view line, std::string_view pkg, bool withTimes, std::string& text) {
  if (line.starts_with("trovel internal error: ")) {
    if (!withTimes) fail("internal error without times", line);
    if (line != "trovel internal error: json: unsupported value: NaN" &&
        line != "trovel internal error: json: unsupported value: +Inf" &&
        line != "trovel internal error: json: unsupported value: -Inf") {
      fail("unexpected internal error", line);
    }
    return "";
  }
  lineReader r(line);
  r.expect("{");
  if (withTimes) {
    r.expect("\"Time\":");
    const std::string time = r.string();
    if (time.size() < 20 || time[4] != '-' || time[10] != 'T') fail("bad time", line);
    r.expect(",");
  }
  r.expect("\"Action\":");
  const std::string action = r.string();
  if (!isAction(action)) fail("unknown action", line);
  if (!pkg.empty()) {
    r.expect(",\"Package\":");
    if (r.string() != replaceInvalid(pkg)) fail("wrong package", line);
  }
  if (r.take(",\"Test\":") && r.string().empty()) fail("empty Test written", line);
  if (r.take(",\"Elapsed\":")) {
    if (!withTimes) fail("Elapsed without times", line);
    r.number();
  }
  const bool hasOutput = r.take(",\"Output\":");
  if (hasOutput != (action == "output")) fail("Output key and action disagree", line);
  if (hasOutput) {
    const std::string out = r.string();
    if (out.empty()) fail("empty output event", line);
    text += out;
  }
  r.expect("}");
  if (!r.atEnd()) fail("trailing bytes", line);
  return action;
}

}  // namespace

// Input layout: one byte of options, two bytes seeding the chunk sizes, then
// the text fed to the converter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t opts = data[0];
  uint32_t state = (static_cast<uint32_t>(data[1]) << 8 | data[2]) * 2654435761u + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

  const bool withTimes = opts & 1;
  const std::string pkg = opts & 2 ? "pkg/<x>\t\xff" : "";
  const bool exited = opts & 4;
  const bool exitFailed = opts & 8;
  const uint32_t maxChunk = opts & 16 ? 7 : 40000;

  Capture sink;
  std::unique_ptr<trovel::Converter> c =
      trovel::NewConverter(sink, pkg, withTimes ? trovel::Mode::WithTimes : trovel::Mode{});
  for (size_t i = 0; i < input.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const size_t n = std::min<size_t>(input.size() - i, 1 + state % maxChunk);
    if (c->Write(input.substr(i, n)).n != n) fail("short Write", "");
    i += n;
  }
  if (exited) c->Exited(exitFailed ? base::Error::New("exit status 1") : base::Error());
  (void)c->Close();  // never fails

  std::string text;
  std::string lastAction;
  std::string_view out = sink.text;
  while (!out.empty()) {
    const size_t nl = out.find('\n');
    lastAction = checkLine(out.substr(0, nl), pkg, withTimes, text);
    out.remove_prefix(nl + 1);
  }
  if (text != replaceInvalid(input)) fail("output text differs from the input", "");
  if (exited && lastAction != (exitFailed ? "fail" : "pass")) fail("final event does not match the exit", lastAction);
  return 0;
}
