// Cuts a stream's bytes into lines and reads each line as an event, or
// finds why it is not one: what a report is fed, whichever thread reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "report/event.h"

namespace zu::report {

// The longest line read as an event; the rest of a longer one is skipped
// unseen, so that no line can make memory grow without bound.
inline constexpr size_t kMaxLine = size_t{8} << 20;
inline constexpr size_t kOverlongHead = 256;

// Where the lines go, in the order of the stream. An event's views stay
// valid only during the call.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void OnEvent(const Event& e) = 0;
  // Line `lineNo` (from 1) of `source` is not an event, for `reason`.
  // `text` is the line, or of a line past kMaxLine its first
  // kOverlongHead bytes.
  virtual void OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason,
                         std::string_view text) = 0;
};

class LineReader {
 public:
  explicit LineReader(LineSink& sink);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Bytes of the stream from `source` (a file name or "standard input"). A
  // new source ends the last line of the one before; EndSource ends it too.
  void Feed(std::string_view bytes, const std::string& source);
  void EndSource();

 private:
  void line(std::string_view l);
  void pendingLine();
  void badLine(std::string_view reason, std::string_view text);

  LineSink& sink_;
  std::unique_ptr<EventReader> reader_;
  Event ev_;
  // The line being cut, and where it comes from.
  std::string pending_;
  bool overlong_ = false;
  std::string head_;  // the first bytes of an overlong line
  std::string source_;
  uint64_t lineNo_ = 0;
};

}  // namespace zu::report
