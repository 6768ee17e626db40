// One line of the event stream read into the fields a report uses: the
// interface of the event readers, and the rules every reader follows.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zu::report {

// The fields of one event. The views point into the reader's own memory and
// stay valid until its next Read: an event is applied before the next line
// is read.
struct Event {
  std::string_view Action;
  std::string_view Package;
  std::string_view Test;
  std::string_view Time;  // as written; empty when absent
  std::optional<double> Elapsed;
  std::string_view Output;
  bool hasOutput = false;
};

// Whether `s` is exactly `word`: the lengths compared first, then the bytes
// as one comparison of a fixed size, which the compiler writes out in place.
template <size_t N>
bool IsWord(std::string_view s, const char (&word)[N]) {
  return s.size() == N - 1 && __builtin_memcmp(s.data(), word, N - 1) == 0;
}

// Bytes a reader may read past the end of a line (their values do not
// matter): whoever hands it a line keeps that many readable bytes after it.
inline constexpr size_t kEventPadding = 64;

// The deepest nesting of arrays and objects in a line that is read, the
// event object itself counted: deeper lines are refused.
inline constexpr size_t kEventMaxDepth = 64;

// The most seconds an Elapsed may say, either way: a year of 366 days. A
// larger figure means nothing as the time of a test.
inline constexpr double kMaxElapsed = 366.0 * 24 * 60 * 60;

// The reasons a line is not an event, as the summary shows them.
inline constexpr std::string_view kNotJson = "not valid JSON";
inline constexpr std::string_view kBigWhole = "a whole number past 64 bits";
inline constexpr std::string_view kBigNumber = "a number beyond the range of a double";
inline constexpr std::string_view kNotObject = "not a JSON object";
inline constexpr std::string_view kNoAction = "no \"Action\" string";
inline constexpr std::string_view kTooDeep = "nested deeper than 64 levels";
inline constexpr std::string_view kActionNotString = "\"Action\" is not a string";
inline constexpr std::string_view kPackageNotString = "\"Package\" is not a string";
inline constexpr std::string_view kTestNotString = "\"Test\" is not a string";
inline constexpr std::string_view kTimeNotString = "\"Time\" is not a string";
inline constexpr std::string_view kOutputNotString = "\"Output\" is not a string";
inline constexpr std::string_view kElapsedNotNumber = "\"Elapsed\" is not a number";
inline constexpr std::string_view kElapsedTooLarge = "\"Elapsed\" is more than a year";

// Reads event lines, one at a time. A line is an event when it is one JSON
// object with a string "Action". Keys other than the six of an event are
// skipped whatever their values; one of the six with null is absent, and
// with a value of another kind than its own (or an Elapsed beyond
// kMaxElapsed either way) makes the line not an event, the first such field
// naming the reason. A repeated key replaces the value before it.
//
// What is valid JSON is what RFC 8259 says, with limits: a whole number must
// fit in 64 bits (signed or unsigned), else kBigWhole, and a number must be
// finite as a double, else kBigNumber; reading stops at such a number, so
// that it is the reason whatever follows. A line nested deeper than
// kEventMaxDepth is refused with kTooDeep when it is otherwise valid JSON.
// Every reader gives the same result for every line.
class EventReader {
 public:
  virtual ~EventReader() = default;
  // Reads `line` (without its line feed, followed by kEventPadding readable
  // bytes) into `e`, or says why it is not an event.
  virtual bool Read(std::string_view line, Event& e, std::string_view& reason) = 0;
};

// The reader this build ships: simdjson where the build found it, else
// nlohmann-json.
std::unique_ptr<EventReader> NewEventReader();
// nlohmann-json's SAX interface: every build has it.
std::unique_ptr<EventReader> NewSaxEventReader();
// simdjson's DOM parser, which validates the whole line; null in a build
// without simdjson.
std::unique_ptr<EventReader> NewSimdEventReader();

}  // namespace zu::report
