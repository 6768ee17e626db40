// The converter: a byte sink that turns the verbose text of a test program
// into JSON event lines on a destination sink.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/error.h"
#include "zu/base/io.h"
#include "trovel/event.h"
#include "trovel/gather_buffer.h"
#include "trovel/line_buffer.h"

namespace trovel {

// Option bits of a converter.
using Mode = int;
// Stamp every event with the time it is written, and carry elapsed times.
inline constexpr Mode WithTimes = 1;

class Converter final : public base::Writer {
 public:
  Converter(base::Writer& w, std::string pkg, Mode mode);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Accepts every byte, always: returns the full length and no error. The
  // events these bytes complete have reached the destination when it
  // returns, in one write unless they fill the gather buffer.
  base::IoResult Write(std::string_view b) override;

  // Records how the test program ended; overrides any verdict in the text.
  void Exited(const base::Error& err);

  // Writes what is still buffered and the final event, in one write as far
  // as they fit. Never fails.
  base::Error Close();

 private:
  void handleInputLine(std::string_view line);
  void handleProgress(std::string_view line, std::string_view action, std::string_view name);
  void handleIndented(std::string_view line);
  void handleReport(std::string_view line, size_t indent, std::string_view action, std::string_view name);
  void flushReport(size_t depth);
  void writeEvent(event& e);
  void writeOutputEvent(std::string_view out);
  void encodeOutputHead();
  void encodeOutputStart();

  // A result report waiting on the stack, with the name it will carry.
  struct pendingReport {
    std::string_view action;
    std::optional<double> elapsed;
    std::string test;
  };

  std::string pkg_;
  Mode mode_;
  int64_t start_;  // monotonic reading at construction
  std::string testName_;
  // The pending reports, entry k at depth k. Entries above the top keep
  // their storage for the next reports: names are not allocated anew.
  class reportStack {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const pendingReport& operator[](size_t k) const { return entries_[k]; }
    pendingReport& top() { return entries_[size_ - 1]; }
    void push(std::string_view action, std::optional<double> elapsed, std::string_view test);
    void pop() { size_--; }

   private:
    std::vector<pendingReport> entries_;
    size_t size_ = 0;
  };
  reportStack report_;
  std::string_view result_;
  lineBuffer input_;
  lineBuffer output_;
  // Event lines are encoded straight into it; it is allocated once, with
  // room for at least the largest event the converter can make.
  gatherBuffer events_;
  // Without times: the encoded start of an output event, up to its Output
  // value, and the test it was made for.
  std::string outputStart_;  // its first outputStartLen_ bytes
  size_t outputStartLen_;
  size_t outputHeadLen_;     // the part that is the same for every test
  std::string outputStartTest_;
};

std::unique_ptr<Converter> NewConverter(base::Writer& w, std::string pkg, Mode mode);

// The elapsed seconds of a report, from the text between its parentheses
// without the final "s": a decimal number or a word for infinity or
// not-a-number. Nothing when the text is not a number or overflows.
std::optional<double> parseElapsed(std::string_view s);

}  // namespace trovel
