// The converter's implementation: the line classifier and the report stack,
// which hand their events to the event writer, behind the public interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "trovel/event_writer.h"
#include "trovel/line_buffer.h"
#include "trovel/padded_view.h"
#include "zu/base/error.h"
#include "zu/base/io.h"
#include "zu/trovel/converter.h"

namespace zu::trovel {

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
  void Close() override;

 private:
  friend std::unique_ptr<Converter> newConverterWithClock(base::Writer& w, std::string pkg, Mode mode,
                                                          base::WallClock clock);
  streamConverter(base::Writer& w, std::string_view pkg, Mode mode, base::WallClock clock);

  void handleInputLine(paddedView line);
  void handleProgress(paddedView line, action a, std::string_view name);
  void handleIndented(paddedView line);
  void handleReport(paddedView line, size_t indent, action a, std::string_view name);
  void flushReport(size_t depth);
  // Makes `name` the current test: the Test of the output events that follow.
  void setTestName(std::string_view name) { currentTest_.assign(name); }
  void writeOutputEvent(paddedView out) { writer_.write({action::output, &currentTest_, std::nullopt, out}); }

  // A result report waiting on the stack, with the test it names.
  struct pendingReport {
    action act = action::pass;
    testName test;
    std::optional<double> elapsed;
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
    pendingReport& push(action a, const testName& test);
    void pop() { size_--; }

   private:
    std::vector<pendingReport> entries_;
    size_t size_ = 0;
  };

  Mode mode_;
  int64_t start_;  // monotonic reading at construction
  bool closed_ = false;
  // The current test (empty for none).
  testName currentTest_;
  reportStack report_;
  std::optional<action> result_;

  // The input buffer's lines are classified; its pieces go to the output
  // buffer unclassified. Whatever leaves the output buffer is an output
  // event.
  struct inputSink {
    streamConverter& c;
    void line(paddedView l) { c.handleInputLine(l); }
    void part(paddedView piece) { c.outputLines_.write(piece); }
  };
  struct outputSink {
    streamConverter& c;
    void line(paddedView l) { c.writeOutputEvent(l); }
    void part(paddedView piece) { c.writeOutputEvent(piece); }
  };
  lineBuffer<inputSink> inputLines_;
  lineBuffer<outputSink> outputLines_;
  eventWriter writer_;
};

}  // namespace zu::trovel
