// Fuzz target: both event readers over any line, which must give the same
// result: whether it is an event, why not, and every field, to the sign of
// a zero. The readers live from input to input, as they do over a stream.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "report/event.h"

namespace {

using zu::fuzzing::check;

struct outcome {
  bool ok = false;
  std::string reason, action, package, test, time, output;
  bool hasElapsed = false, hasOutput = false;
  double elapsed = 0;
};

outcome read(zu::report::EventReader& r, std::string_view line) {
  zu::report::Event e;
  std::string_view reason;
  outcome o;
  o.ok = r.Read(line, e, reason);
  o.reason = reason;
  if (!o.ok) return o;
  o.action = e.Action, o.package = e.Package, o.test = e.Test, o.time = e.Time, o.output = e.Output;
  o.hasOutput = e.hasOutput;
  o.hasElapsed = e.Elapsed.has_value();
  o.elapsed = e.Elapsed.value_or(0);
  return o;
}

}  // namespace

// Input: [layout] [piece] [line]. Bit 0 of the layout byte: four bytes
// after it repeat a piece of the line (fuzz_support.h), to up to 12 MiB:
// lines past the 64 KiB a reader is made for at first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<zu::report::EventReader> sax = zu::report::NewSaxEventReader();
  static const std::unique_ptr<zu::report::EventReader> simd = zu::report::NewSimdEventReader();
  if (!simd) return 0;  // a build with one reader has nothing to compare
  if (size < 1) return 0;
  const size_t head = (data[0] & 1) ? 5 : 1;
  if (size < head) return 0;
  std::string grown;
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  std::string_view input = whole.substr(head);
  if (data[0] & 1) input = zu::fuzzing::Grow(input, data + 1, whole, 12 << 20, grown);
  // The line in a buffer of its own with exactly the padding after it, of
  // bytes that would mislead a reader that took them for part of the line.
  const std::unique_ptr<char[]> buf(new char[input.size() + zu::report::kEventPadding]);
  std::memcpy(buf.get(), input.data(), input.size());
  std::memset(buf.get() + input.size(), '"', zu::report::kEventPadding);
  const std::string_view line(buf.get(), input.size());

  const outcome a = read(*sax, line);
  const outcome b = read(*simd, line);
  check(a.ok == b.ok && a.reason == b.reason);
  if (!a.ok) return 0;
  check(a.action == b.action && a.package == b.package && a.test == b.test && a.time == b.time);
  check(a.hasOutput == b.hasOutput && a.output == b.output);
  check(a.hasElapsed == b.hasElapsed);
  check(a.elapsed == b.elapsed && std::signbit(a.elapsed) == std::signbit(b.elapsed));
  return 0;
}
