// The event behind one output line of the converter, and its encoding as a
// single-line JSON object.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "zu/base/error.h"

namespace zu::trovel {

// Raw bytes of the test program's output: any byte values, not necessarily
// UTF-8. Written as a JSON string of those very bytes. The bytes belong to
// someone else (a line buffer) and outlive the event only until it is written.
struct textBytes {
  std::string_view bytes;
  std::string_view MarshalText() const { return bytes; }
};

// One event line. Fields in the order of the JSON keys. The texts are views:
// the converter keeps what they refer to alive until the event is written.
struct event {
  std::optional<base::LocalTime> Time;
  std::string_view Action;
  std::string_view Package;
  std::string_view Test;
  std::optional<double> Elapsed;
  std::optional<textBytes> Output;
};

// The room writeJSONString needs for `n` bytes: six for each (the longest
// escape), the two quotes, and thirty-two that whole-block copies may write
// past the end.
constexpr size_t jsonStringRoom(size_t n) { return 6 * n + 34; }

// The most bytes that encodeLine writes for an event whose Action, Package,
// Test and Output add up to `textLength` bytes: every byte may become a
// six-byte escape; keys, quotes, time, number, line feed and the slack of
// whole-block copies need less than 192 more.
constexpr size_t maxLineSize(size_t textLength) { return 6 * textLength + 192; }

// The most bytes that encodeLine writes for `e`.
size_t maxLineSize(const event& e);

// What keeps an event with this Elapsed from being encoded: a value that is
// not a finite number ("json: unsupported value: NaN", "+Inf" or "-Inf").
base::Error unsupportedValue(double v);
inline base::Error checkElapsed(const std::optional<double>& elapsed) {
  if (!elapsed || std::isfinite(*elapsed)) return base::Error();
  return unsupportedValue(*elapsed);
}

// Writes the JSON object for `e` and a line feed to `out`, which has room for
// maxLineSize(e) bytes, and returns the length. Fails, writing nothing, only
// for an Elapsed that is not a finite number.
base::Result<size_t> encodeLine(const event& e, char* out);

// encodeLine in three steps, for a caller that keeps the middle of a line it
// writes often: the start, the fields, the finish. Each writes at `p` and
// returns the end of what it wrote; together they need the room that
// encodeLine needs. None checks Elapsed.

// The Time field and its comma, as writeLineStart writes them.
char* writeTimeField(char* p, const base::LocalTime& t);

// The opening brace and, when `e` has a Time, that field and its comma.
inline char* writeLineStart(char* p, const event& e) {
  *p++ = '{';
  return e.Time ? writeTimeField(p, *e.Time) : p;
}

// The fields from Action to Elapsed, and the Output key when `e` has an
// Output: everything between the Time field and the Output value. What it
// writes does not depend on Time or on the Output's bytes.
char* writeFields(char* p, const event& e);

// A JSON string: quoted, with control characters, quotes, backslashes, <, >,
// &, U+2028 and U+2029 escaped, and each byte that starts no valid UTF-8
// sequence written as \ufffd. Needs room for jsonStringRoom(s.size()) bytes.
// It looks for the bytes to escape in blocks of sixteen, with the host's
// vector instructions where it has them (SSE2).
char* writeJSONString(char* p, std::string_view s);

// writeJSONString for a text followed by kReadSlack bytes that may be read
// (padded storage): every block is read whole, so the end of the text
// needs no care of its own. On x86 processors with AVX2 it looks at
// thirty-two bytes in one step.
char* writePaddedJSONString(char* p, std::string_view s);

// The Output value, when there is one, the closing brace and the line feed.
inline char* finishLine(char* p, const std::optional<textBytes>& output) {
  if (output) p = writeJSONString(p, output->MarshalText());
  p[0] = '}';
  p[1] = '\n';
  return p + 2;
}

// Events that share their package and test, as most of the converter's do,
// copy the JSON text of those two fields instead of encoding them for each
// line.

// The Package or Test field for `value` as writeFields writes it, with the
// comma before it: nothing for an empty value, which leaves the field out.
// Needs room for textFieldRoom(value.size()) bytes.
constexpr size_t textFieldRoom(size_t n) { return 12 + jsonStringRoom(n); }
char* writePackageField(char* p, std::string_view value);
// The Test field, for a value that lies in padded storage (as for
// writePaddedJSONString).
char* writePaddedTestField(char* p, std::string_view value);

// The Action field (it has no comma before it), the Elapsed field with the
// comma before it, and the key of the Output field with its comma, as
// writeFields writes them. The Elapsed field needs room for kElapsedRoom
// bytes.
inline constexpr size_t kElapsedRoom = 48;
char* writeActionField(char* p, std::string_view action);
char* writeElapsedField(char* p, double v);
inline constexpr std::string_view kOutputKey = ",\"Output\":";
inline constexpr std::string_view kElapsedKey = ",\"Elapsed\":";

// The Time field of event lines made at readings of the wall clock, in the
// local zone of the moment. The calendar and the zone's offset are looked up
// once per second of readings; within that second only the fraction is
// formatted. The offset of a zone changes only at whole seconds, so this
// gives the bytes that a full conversion of every reading would give.
//
// The field is first written as wide as a fraction can make it, so that
// where the rest of the line goes does not wait for the reading's digits;
// the few lines whose fraction is shorter are closed up when they are
// complete.
class timeStamper {
 public:
  // `zone` breaks readings down; tests give their own.
  using zoneFunc = base::LocalTime (*)(int64_t unixSeconds, int nanoseconds);
  explicit timeStamper(zoneFunc zone = base::LocalTimeAt) : zone_(zone) {}

  // Starts a line at `p` with the opening brace, the Time field for the
  // reading `unixNanos` (nanoseconds since the Unix epoch) and its comma, as
  // writeLineStart writes them for an event whose Time is that moment in the
  // local zone, but with room for the longest fraction. Returns where the
  // rest of the line goes. Needs room for 64 bytes.
  char* writeLineStart(char* p, int64_t unixNanos);
  // Ends the line that starts at `line` and was written up to `end`: moves
  // what follows the Time field back over the room its fraction did not
  // use, and returns the line's new end. Thirty-two bytes of room after
  // `end` may be read and written.
  char* finishLine(char* line, char* end) const {
    if (unused_ != 0) [[unlikely]] {
      return closeUp(line, end);
    }
    return end;
  }

 private:
  // Looks the second of `unixNanos` up; returns the nanoseconds into it.
  uint64_t newSecond(int64_t unixNanos);
  // The line start for the reading `into` nanoseconds into the current
  // second, and for a reading in another second.
  char* startInSecond(char* p, uint64_t into);
  char* startInNewSecond(char* p, int64_t unixNanos);
  char* closeUp(char* line, char* end) const;

  zoneFunc zone_;
  bool valid_ = false;
  int64_t secondStart_ = 0;  // the current second, in nanoseconds since the epoch
  // From the brace to the whole seconds, then from the zone to the comma.
  char head_[40] = {};
  uint8_t headLen_ = 0;
  char tail_[16] = {};
  uint8_t tailLen_ = 0;
  // The bytes of the fraction's room that the last line started left
  // unused.
  uint8_t unused_ = 0;
};

// The pieces of a line. Each writes at `p` and returns the end of what it
// wrote.

// writeJSONString and writePaddedJSONString with the block scan written in
// plain integer arithmetic, as on hosts without vector instructions; all
// give the same bytes.
char* writeJSONStringPortable(char* p, std::string_view s);
char* writePaddedJSONStringPortable(char* p, std::string_view s);
// writePaddedJSONString with the host's sixteen-byte vector scan (SSE2)
// whether or not the processor has AVX2, and whether it takes AVX2.
char* writePaddedJSONStringVector(char* p, std::string_view s);
bool paddedJSONStringUsesAvx2();

// A finite number in the shortest form that reads back as the same double:
// plain notation from 1e-6 up to below 1e21, exponent notation outside.
// Needs room for 32 bytes.
char* writeJSONNumber(char* p, double v);

// A time in RFC 3339 form, with a fraction only when it is not zero. Needs
// room for 35 bytes.
char* writeRFC3339(char* p, const base::LocalTime& t);

}  // namespace zu::trovel
