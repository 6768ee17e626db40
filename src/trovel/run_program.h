// A test program run through the converter: its merged output converted as
// it arrives, a failure to start written into the stream, and its end.
#pragma once

#include <functional>

#include "base/process.h"
#include "zu/base/error.h"
#include "zu/trovel/converter.h"

namespace zu::trovel {

// Runs `cmd` with its merged output going to `c`, then reports the
// program's end (Exited) and closes `c`. A program that could not be
// started, or failed before writing a byte, gets the line "trovel: CAUSE"
// in the stream first. While `drop` returns true the output is still read,
// so that the program is neither blocked nor killed, but no longer
// converted. `ended`, when given, is called with what Run returned once the
// program has ended, before the converter writes its final event. Returns
// what Run returned.
base::Error RunThroughConverter(Converter& c, const base::Command& cmd, base::RunOptions options,
                                const std::function<bool()>& drop = {},
                                const std::function<void(const base::Error&)>& ended = {});

}  // namespace zu::trovel
