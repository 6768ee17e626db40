// What every fuzz target leans on: a check that stops the run where an
// invariant fails, and a sink that keeps what a writer is given.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "zu/base/io.h"

namespace zu::fuzzing {

// Aborts, so that libFuzzer keeps the input, when an invariant fails.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// Every byte written, in order.
class stringSink final : public base::Writer {
 public:
  base::IoResult Write(std::string_view b) override {
    data.append(b);
    return {b.size(), base::Error()};
  }
  std::string data;
};

}  // namespace zu::fuzzing
