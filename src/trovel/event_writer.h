// The event writer: takes the converter's events as plain records and
// writes their JSON lines, with everything that is about speed kept here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "trovel/field_text.h"
#include "trovel/gather_buffer.h"
#include "trovel/padded_view.h"
#include "trovel/test_name.h"
#include "trovel/time_stamper.h"
#include "zu/base/io.h"

namespace zu::trovel {

// The actions of the converter's events.
enum class action : uint8_t { run, pause, cont, pass, fail, skip, bench, output };
inline constexpr size_t kActions = 8;
inline constexpr std::string_view kActionNames[kActions] = {"run",  "pause", "cont",  "pass",
                                                            "fail", "skip",  "bench", "output"};

// One event as the line classifier sees it. What it refers to needs to live
// only until the event is written.
struct eventRecord {
  action act = action::output;
  const testName* test = nullptr;  // null or empty: no Test field
  std::optional<double> elapsed;   // only events other than output
  // The bytes of an output event; other events have none.
  paddedView output;
};

// Writes the JSON line of each event to `w`, gathering lines until flush.
// Every line carries `pkg` as its Package (none when empty) and, when the
// writer has a clock, the Time of its reading. The heads of the lines
// (Action and Package) are encoded once; the fields of output events up to
// their Output value once per test.
class eventWriter {
 public:
  // `clock` is null for lines without times; `zone` breaks readings down.
  eventWriter(base::Writer& w, std::string_view pkg, base::WallClock clock,
              timeStamper::zoneFunc zone = base::LocalTimeAt);
  eventWriter(const eventWriter&) = delete;
  eventWriter& operator=(const eventWriter&) = delete;

  // Writes the line of `e`. An Elapsed that is not a finite number cannot
  // be encoded: the line is then a note of the internal error instead.
  void write(const eventRecord& e) {
    if (e.act == action::output) {
      writeOutput(e.test, e.output);
    } else {
      writeOther(e);
    }
  }

  // Writes the lines gathered so far to the destination.
  void flush() { lines_.flush(); }

 private:
  void writeOutput(const testName* test, paddedView out);
  void writeOther(const eventRecord& e);
  void setOutputTest(const testName* test);
  // The opening brace and, with a clock, the Time field of this moment.
  char* writeLineStart(char* p) {
    if (clock_ == nullptr) {
      *p = '{';
      return p + 1;
    }
    return stamper_.writeLineStart(p, clock_());
  }

  base::WallClock clock_;
  timeStamper stamper_;
  // For each action, its Action field and the Package field.
  std::array<fieldText, kActions> heads_;
  // The fields of output events of the version `outputTest_` of a test
  // name, up to and with the Output key; none before the first.
  std::optional<uint64_t> outputTest_;
  fieldText outputFields_;
  gatherBuffer lines_;
};

}  // namespace zu::trovel
