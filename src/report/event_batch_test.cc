// The two-thread path against the one-thread path: the same report from
// streams cut into every kind of piece, with lines that are not events,
// overlong lines, several sources, and an applier that stops early.
#include "report/event_batch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "report/junit_writer.h"
#include "report/report.h"
#include "report/report_testing.h"
#include "report/summary.h"
#include "testing/support.h"

namespace zu::report {
namespace {

struct source {
  std::string name, bytes;
};

// Enough lines for many batches, from two packages, with failures, skips,
// output, lines that are not events, a line longer than any event may be,
// blank lines and a last line without its line feed.
std::vector<source> sources() {
  std::string a, b;
  for (int i = 0; i < 3000; i++) {
    const std::string t = "\"Test\":\"Test" + std::to_string(i % 40) + "\"";
    const std::string pkg = i % 2 ? "\"Package\":\"p/one\"" : "\"Package\":\"p/two\"";
    std::string& out = i % 3 ? a : b;
    out += "{\"Time\":\"2024-05-06T07:08:09.1+02:00\",\"Action\":\"run\"," + pkg + "," + t + "}\n";
    out += "{\"Action\":\"output\"," + pkg + "," + t + ",\"Output\":\"line " + std::to_string(i) + "\\n\"}\n";
    const char* end = i % 7 == 0 ? "fail" : i % 11 == 0 ? "skip" : "pass";
    out += "{\"Action\":\"" + std::string(end) + "\"," + pkg + "," + t + ",\"Elapsed\":0.0" + std::to_string(i % 9) +
           "}\n";
    if (i % 300 == 0) out += "not json " + std::to_string(i) + "\n[1,2]\n{\"Action\":3}\n\n  \r\n";
  }
  a += "{\"Action\":\"output\",\"Package\":\"p/one\",\"Output\":\"" + std::string(kMaxLine, 'x') + "\"}\n";
  a += "{\"Action\":\"fail\",\"Package\":\"p/one\",\"Elapsed\":1.5}\n";
  b += "{\"Action\":\"pass\",\"Package\":\"p/two\",\"Elapsed\":2}\n{\"Action\":\"run\",\"Package\":\"p/three\"";
  return {{"a.json", a}, {"b.json", b}, {"empty.json", ""}};
}

struct outcome {
  std::string xml, summary;
  uint64_t events, badLines;
  bool operator==(const outcome&) const = default;
};

outcome conclude(Report& r) {
  r.Finish();
  testing::CollectSink sink;
  EXPECT_FALSE(WriteJUnit(r, sink)) << "WriteJUnit";
  return {sink.data, Summary(r, {}), r.events(), r.badLines()};
}

outcome oneThread(const std::vector<source>& in, Options opt) {
  MemorySpool spool;
  Report r(opt, spool, testing::zeroClock);
  for (const source& s : in) {
    r.Feed(s.bytes, s.name);
    r.EndSource();
  }
  return conclude(r);
}

// Feeds each source in pieces of the sizes `cut` gives, on the reading
// thread; the applier stops after `stopAfter` batches (0: never).
outcome twoThreads(const std::vector<source>& in, Options opt, const std::function<size_t()>& cut,
                   size_t stopAfter = 0) {
  MemorySpool spool;
  Report r(opt, spool, testing::zeroClock);
  size_t batches = 0;
  ReadAside(
      [&](LineFeed& lines) {
        for (const source& s : in) {
          for (size_t at = 0; at < s.bytes.size() && !lines.stopped();) {
            const size_t n = std::min(cut(), s.bytes.size() - at);
            lines.Feed(std::string_view(s.bytes).substr(at, n), s.name);
            at += n;
          }
          lines.EndSource();
        }
      },
      [&](const EventBatch& b) {
        b.ApplyTo(r);
        return ++batches != stopAfter;
      });
  return conclude(r);
}

TEST(EventBatch, TwoThreadsGiveTheOneThreadReport) {
  const std::vector<source> in = sources();
  std::mt19937 rng(7);
  const struct {
    const char* name;
    std::function<size_t()> cut;
  } cuts[] = {
      {"bytes", [] { return size_t{1}; }},
      {"63", [] { return size_t{63}; }},
      {"64", [] { return size_t{64}; }},
      {"65", [] { return size_t{65}; }},
      {"256 KiB", [] { return size_t{256} << 10; }},
      {"whole", [] { return size_t{1} << 30; }},
      {"random", [&rng] { return size_t{1} + rng() % 300; }},
  };
  for (Parents mode : {Parents::kAll, Parents::kLeaves}) {
    const outcome want = oneThread(in, {.parents = mode});
    EXPECT_GT(want.badLines, 20u);
    for (const auto& c : cuts) {
      EXPECT_TRUE(twoThreads(in, {.parents = mode}, c.cut) == want) << c.name;
    }
  }
}

// A stop (the interrupt handler has written the report) ends the reading
// thread without a hang, and the report holds exactly the lines of the
// batches applied before it.
TEST(EventBatch, AnApplierThatStopsEndsTheReader) {
  const std::vector<source> in = sources();
  for (size_t stopAfter : {1, 2}) {
    MemorySpool spool;
    Report r({}, spool, testing::zeroClock);
    size_t batches = 0;
    ReadAside(
        [&](LineFeed& lines) {
          for (const source& s : in) {
            for (size_t at = 0; at < s.bytes.size() && !lines.stopped(); at += 100) {
              lines.Feed(std::string_view(s.bytes).substr(at, 100), s.name);
            }
          }
        },
        [&](const EventBatch& b) {
          b.ApplyTo(r);
          return ++batches != stopAfter;
        });
    EXPECT_EQ(batches, stopAfter);
    // The same number of lines, cut from the start of the first source.
    const uint64_t lines = r.events() + r.badLines();
    std::string prefix;
    size_t at = 0;
    for (uint64_t seen = 0; seen < lines;) {
      const size_t nl = in[0].bytes.find('\n', at);
      ASSERT_NE(nl, std::string::npos) << "the stop comes after the first source";
      const std::string_view l = std::string_view(in[0].bytes).substr(at, nl - at);
      if (l.find_first_not_of(" \t\r") != std::string_view::npos) seen++;
      at = nl + 1;
    }
    MemorySpool spool1;
    Report want({}, spool1, testing::zeroClock);
    want.Feed(std::string_view(in[0].bytes).substr(0, at), in[0].name);
    EXPECT_TRUE(conclude(r) == conclude(want)) << stopAfter;
  }
}

}  // namespace
}  // namespace zu::report
