// The converter: a byte sink that turns the verbose text of a test program
// into JSON event lines, one event per line, on a destination sink.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/export.h"
#include "zu/base/io.h"

namespace zu::trovel {

// Option bits of a converter; Mode{} is none.
enum class Mode : unsigned {
  // Stamp every event with the time it is written, and carry elapsed times.
  WithTimes = 1,
};

constexpr Mode operator|(Mode a, Mode b) { return Mode{static_cast<unsigned>(a) | static_cast<unsigned>(b)}; }
constexpr Mode operator&(Mode a, Mode b) { return Mode{static_cast<unsigned>(a) & static_cast<unsigned>(b)}; }
// Whether `mode` has all the bits of `bits`.
constexpr bool Has(Mode mode, Mode bits) { return (mode & bits) == bits; }

// The converter's operations. Call Write any number of times, Exited at
// most once, then Close; once closed, a converter does nothing more. A
// converter is used by one thread at a time; it owns its buffers but not
// its destination.
class ZU_API Converter : public base::Writer {
 public:
  // Accepts every byte, always: returns the full length and no error. The
  // events these bytes complete have reached the destination when it
  // returns, in one write unless they fill the gather buffer. After Close
  // the bytes are dropped.
  base::IoResult Write(std::string_view b) override = 0;

  // Records how the test program ended (an empty error: it passed); this
  // overrides any verdict in the text.
  virtual void Exited(const base::Error& err) = 0;

  // Writes what is still buffered, then the result reports still waiting
  // (deepest first), then the final event, which carries no Test; in one
  // write as far as they fit. A failed write of the destination is not
  // reported here: the destination keeps its own errors. A second Close
  // does nothing.
  virtual void Close() = 0;
};

// A converter that writes the events of the text it is given to `w`, which
// must outlive it, with `pkg` as their package (none when empty).
ZU_API std::unique_ptr<Converter> NewConverter(base::Writer& w, std::string pkg, Mode mode);

}  // namespace zu::trovel
