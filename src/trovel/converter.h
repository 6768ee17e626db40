// The converter's implementation: the line classifier, the report stack and
// the event encoding, behind the public Converter interface.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "trovel/event.h"
#include "trovel/gather_buffer.h"
#include "trovel/line_buffer.h"
#include "zu/base/error.h"
#include "zu/base/io.h"
#include "zu/trovel/converter.h"

namespace zu::trovel {

// The actions of the converter's events.
enum class action : uint8_t { run, pause, cont, pass, fail, skip, bench, output };
inline constexpr size_t kActions = 8;
inline constexpr std::string_view kActionNames[kActions] = {"run",  "pause", "cont",  "pass",
                                                            "fail", "skip",  "bench", "output"};

// A report's elapsed time as its event will carry it: the Elapsed field as
// written (with its comma; empty for none), or the value that cannot be
// written because it is not a finite number.
struct reportTime {
  std::array<char, kElapsedRoom> field{};
  uint8_t size = 0;
  std::optional<double> unsupported;
  std::string_view view() const { return {field.data(), size}; }
  // No Elapsed field.
  void clear() {
    size = 0;
    unsupported.reset();
  }
};

// NewConverter with the clock that gives the time of events with
// Mode::WithTimes: tests give their own.
std::unique_ptr<Converter> newConverterWithClock(base::Writer& w, std::string pkg, Mode mode, base::WallClock clock);

// The converter behind NewConverter.
class streamConverter final : public Converter {
 public:
  streamConverter(const streamConverter&) = delete;
  streamConverter& operator=(const streamConverter&) = delete;

  base::IoResult Write(std::string_view b) override;
  void Exited(const base::Error& err) override;
  base::Error Close() override;

 private:
  friend std::unique_ptr<Converter> newConverterWithClock(base::Writer& w, std::string pkg, Mode mode,
                                                          base::WallClock clock);
  streamConverter(base::Writer& w, std::string_view pkg, Mode mode, base::WallClock clock);

  void handleInputLine(std::string_view line);
  void handleProgress(std::string_view line, action a, std::string_view name);
  void handleIndented(std::string_view line);
  void handleReport(std::string_view line, size_t indent, action a, std::string_view name);
  void flushReport(size_t depth);
  // Makes `name` the current test, or the test whose Test field is `field`.
  void setTestName(std::string_view name);
  void setTestField(std::string_view field);
  class fieldText;
  // Stamps and writes an event of `a` whose Test field is `test`, with the
  // Elapsed field `elapsed` as written (empty for none), which lies at the
  // start of kElapsedRoom bytes of storage.
  void writeEvent(action a, const fieldText& test, std::string_view elapsed = {});
  void writeOutputEvent(std::string_view out);
  char* writeLineStart(char* p);
  // The end of the line that starts at `line` and was written up to `end`.
  char* finishLine(char* line, char* end) { return Has(mode_, Mode::WithTimes) ? stamper_.finishLine(line, end) : end; }

  // JSON text that many event lines share, in storage with room after it,
  // so that it is copied in whole blocks: a first block of sixty-four bytes,
  // enough for most, then blocks of thirty-two. The storage grows to the
  // longest text it has held, and no further.
  class fieldText {
   public:
    fieldText() : b_(new char[kCopySlack]) {}
    std::string_view view() const { return {b_.get(), len_}; }
    size_t size() const { return len_; }
    // Room for a text of up to `n` bytes at data().
    char* reserve(size_t n) {
      if (n > cap_) {
        cap_ = std::max(n, 2 * cap_);
        b_.reset(new char[cap_ + kCopySlack]);  // the old text is written again
      }
      return b_.get();
    }
    void setLength(size_t n) { len_ = n; }
    void assign(std::string_view s) {
      if (!s.empty()) std::memcpy(reserve(s.size()), s.data(), s.size());
      len_ = s.size();
    }
    // Writes the text at `p`, which has room for it and kCopySlack bytes
    // more.
    char* copyTo(char* p) const {
      const char* const b = b_.get();
      const size_t n = len_;
      std::memcpy(p, b, 64);
      for (size_t i = 64; i < n; i += 32) std::memcpy(p + i, b + i, 32);
      return p + n;
    }
    static constexpr size_t kCopySlack = 64;

   private:
    std::unique_ptr<char[]> b_;
    size_t cap_ = 0;
    size_t len_ = 0;
  };

  // A result report waiting on the stack, with the Test field it will carry.
  struct pendingReport {
    action act = action::pass;
    reportTime elapsed;
    fieldText test;
  };

  // The pending reports, entry k at depth k. Entries above the top keep
  // their storage for the next reports: names are not allocated anew.
  class reportStack {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const pendingReport& operator[](size_t k) const { return entries_[k]; }
    const pendingReport& top() const { return entries_[size_ - 1]; }
    // The new top, whose Elapsed the caller sets.
    pendingReport& push(action a, std::string_view test);
    void pop() { size_--; }

   private:
    std::vector<pendingReport> entries_;
    size_t size_ = 0;
  };

  Mode mode_;
  base::WallClock clock_;
  timeStamper stamper_;
  int64_t start_;  // monotonic reading at construction
  // For each action, its Action field and the Package field that every
  // event carries (empty for no package): the start of every event's fields.
  std::array<fieldText, kActions> heads_;
  // The current test, as the Test field of the events that take it (empty
  // for none).
  fieldText testName_;
  reportStack report_;
  std::optional<action> result_;

  // The input buffer's lines are classified; its pieces go to the output
  // buffer unclassified. Whatever leaves the output buffer is an output
  // event.
  struct inputSink {
    streamConverter& c;
    void line(std::string_view l) { c.handleInputLine(l); }
    void part(std::string_view piece) { c.output_.write(piece); }
  };
  struct outputSink {
    streamConverter& c;
    void line(std::string_view l) { c.writeOutputEvent(l); }
    void part(std::string_view piece) { c.writeOutputEvent(piece); }
  };
  lineBuffer<inputSink> input_;
  lineBuffer<outputSink> output_;
  // Event lines are encoded straight into it; it is allocated once, with
  // room for at least the largest event the converter can make.
  gatherBuffer events_;
  // The fields of an output event of the current test, up to and with the
  // Output key. Made again only when the test changes.
  fieldText outputFields_;
  bool outputFieldsStale_ = true;
};

// The elapsed seconds of a report, from the text between its parentheses
// without the final "s": a decimal number or a word for infinity or
// not-a-number. Nothing when the text is not a number or overflows.
std::optional<double> parseElapsed(std::string_view s);

// Makes `t` the reportTime of the text `s` that parseElapsed reads. The
// usual time, plain digits with at most three after the point, is written
// from its own digits, which are those of the shortest form of its value;
// anything else goes through the number.
void readReportTime(std::string_view s, reportTime& t);

}  // namespace zu::trovel
