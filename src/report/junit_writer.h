// The JUnit XML document: each test case's element, written into the spool
// as its test ends, and the whole document at the end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "report/report.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

// The value of the type attribute of a <failure> or <error>: "failed",
// "unfinished", "package-failed" or "timed-out".
std::string_view FailureTypeName(FailureType t);

// An earlier attempt of a test that was run again and did not pass. It is
// written as <flakyFailure> or <flakyError> in a case that passed (or was
// skipped) in the end, else as <rerunFailure> or <rerunError>, with its
// type and its failure text as the <stackTrace>.
struct Attempt {
  bool error = false;  // it did not finish (or timed out) rather than failed
  FailureType type = FailureType::kFailed;
  std::string_view message;
  std::string_view output;
};

// One name/value pair of every suite's <properties>.
struct Property {
  std::string name, value;
};

struct JUnitOptions {
  // What the run knows that a reader may want, in this order: in run mode
  // the program's name, and the shard. A suite whose package ran tests
  // again adds "attempts", the most any of its tests had.
  std::vector<Property> properties = {};
  // The machine's name; nullopt asks the system (base::HostName).
  std::optional<std::string> hostname;
  // The time of writing, the timestamp of a suite whose events carry no
  // time (shown in the local zone, like the events' own times).
  base::WallClock clock = base::WallNowNanos;
};

// The name a program is shown by: the part of `path` after its last / or \,
// which leaves out where it lives (and its arguments are never shown).
std::string ProgramName(std::string_view path);

// Appends the <testcase> element of test `name` of the package whose name
// as an attribute value is `xmlClassname`. `output` is the case's standard
// output when it passed or was skipped (nothing is written for an empty
// one), the body of its <failure> or <error> otherwise, whose type is
// `type`; a skipped case's message is the reason its output gives.
// `earlier` are the attempts before the last, oldest first. `message`, when
// not empty, is the message of a failure or error ("timed out after 60 s").
void AppendCase(std::string& x, std::string_view xmlClassname, std::string_view name, Outcome outcome, FailureType type,
                std::string_view output, std::optional<double> elapsed, std::span<const Attempt> earlier = {},
                std::string_view message = {});

// The document of `r`, with the cases of its spool. Call after Finish.
base::Error WriteJUnit(const Report& r, const JUnitOptions& o, base::Writer& w);
inline base::Error WriteJUnit(const Report& r, base::Writer& w) { return WriteJUnit(r, JUnitOptions{}, w); }

}  // namespace zu::report
