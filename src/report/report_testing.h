// What the tests of the report model and its writers share: event lines
// made from their fields, a stream run through a report, and its cases.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "report/junit_writer.h"
#include "report/report.h"
#include "report/summary.h"
#include "testing/support.h"

namespace zu::report::testing {

using zu::testing::CollectSink;

// One event line; empty fields are left out.
inline std::string ev(std::string_view action, std::string_view pkg, std::string_view test = "",
                      std::string_view output = "", const char* elapsed = nullptr) {
  std::string s = "{\"Time\":\"2024-05-06T07:08:09.123+02:00\",\"Action\":\"" + std::string(action) + "\"";
  if (!pkg.empty()) s += ",\"Package\":\"" + std::string(pkg) + "\"";
  if (!test.empty()) s += ",\"Test\":\"" + std::string(test) + "\"";
  if (elapsed) s += ",\"Elapsed\":" + std::string(elapsed);
  if (!output.empty()) {
    s += ",\"Output\":\"";
    for (char c : output) {
      if (c == '\n') {
        s += "\\n";
      } else if (c == '\t') {
        s += "\\t";
      } else if (c == '"') {
        s += "\\\"";
      } else {
        s += c;
      }
    }
    s += "\"";
  }
  return s + "}\n";
}

struct reportRun {
  std::string xml, summary;
  bool passed;
  Counts totals;
};

// A clock for tests that do not look at times.
inline int64_t zeroClock() { return 0; }

inline reportRun runReport(const std::string& stream, Options opt = {}) {
  MemorySpool spool;
  Report r(opt, spool, zeroClock);
  r.Feed(stream, "in.json");
  r.Finish();
  CollectSink sink;
  EXPECT_FALSE(WriteJUnit(r, sink)) << "WriteJUnit";
  return {sink.data, Summary(r, {}), r.Passed(), r.totals()};
}

// The cases of a report as "name=result" in document order: pass, fail,
// skip, error.
inline std::vector<std::string> casesOf(const std::string& xml) {
  std::vector<std::string> out;
  std::regex re(R"re(<testcase classname="[^"]*" name="([^"]*)" time="[^"]*"(/>|>\s*<(\w+)))re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it) {
    std::string kind = (*it)[3].str();
    std::string r = kind == "failure" ? "fail" : kind == "skipped" ? "skip" : kind == "error" ? "error" : "pass";
    out.push_back((*it)[1].str() + "=" + r);
  }
  return out;
}

}  // namespace zu::report::testing
