// One line of the event stream read into the fields a report uses, through
// the JSON library's event interface: nothing of the line is kept but them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zu::report {

// The fields of one event. Strings are reused from line to line, so that
// reading a stream allocates only while its lines keep growing.
struct Event {
  std::string Action;
  std::string Package;
  std::string Test;
  std::string Time;  // as written; empty when absent
  std::optional<double> Elapsed;
  std::string Output;
  bool hasOutput = false;
};

// Reads `line` (without its line feed) into `e`. Fails, with a short reason,
// when the line is not one JSON object or its "Action" is missing or not a
// string. Keys other than the six of an event are skipped whatever their
// values; a field of the wrong kind is treated as absent.
bool ParseEvent(std::string_view line, Event& e, std::string& reason);

}  // namespace zu::report
