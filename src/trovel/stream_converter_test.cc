// Tests of the converter: which lines become which events, in what order
// and with which test name, the report stack, the final event, and the
// timing fields.
#include "trovel/stream_converter.h"

#include "testing/support.h"
#include "trovel/rfc3339.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

// The cases below name only the fields they set; GCC 12 warns about the
// fields left to their defaults even then.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zu::trovel {
namespace {

using testing::CollectSink;

// One conversion to run. The defaults make a plain run of package "p" in a single Write, so a case
// spells out only what it changes.
struct Input {
  std::string input;
  Mode mode = Mode{};
  // An empty name leaves the Package key out of the events altogether, as the case "no package
  // name" shows.
  std::string pkg = "p";
  size_t chunk = 0;  // 0: the whole input at once
  // While this is false the converter hears of no exit, and a package event can then come only
  // from a verdict line in the text.
  bool exited = false;
  // Read only when exited is true. The default value stands for a successful exit, which gives a
  // package "pass".
  base::Error exitErr;
};

// Feeds the input piece by piece, reports the exit if there is one, then closes. The caller owns
// the sink, so it can make the sink fail beforehand or look at its write counts afterwards.
std::string Convert(const Input& r, CollectSink& out) {
  std::unique_ptr<Converter> c = NewConverter(out, r.pkg, r.mode);
  std::string_view in = r.input;
  // A chunk of 0 becomes the input's whole size, so the loop below runs once. An empty input makes
  // no Write at all, and its events come from Exited and Close alone.
  const size_t step = r.chunk == 0 ? std::max<size_t>(in.size(), 1) : r.chunk;
  for (size_t i = 0; i < in.size(); i += step) {
    std::string_view piece = in.substr(i, step);
    // Write must claim the whole piece even when the piece ends inside a line whose event has yet
    // to come.
    EXPECT_EQ(c->Write(piece).n, piece.size());
  }
  // The exit has to be told before Close, since an Exited after Close adds nothing.
  if (r.exited) c->Exited(r.exitErr);
  c->Close();
  return out.data;
}

// For tests that compare only the text and need no sink of their own.
std::string Convert(const Input& r) {
  CollectSink out;
  return Convert(r, out);
}

// The parent's report stands before its child's in the text, yet the child's result event must
// come first. Both reports therefore wait until the unindented FAIL line at the end releases them.
const char kNested[] =
    "=== RUN   TestA\n"
    "=== RUN   TestA/sub\n"
    "    log from sub\n"
    "--- FAIL: TestA (0.00s)\n"
    "    --- FAIL: TestA/sub (0.00s)\n"
    "        deeper log\n"
    "FAIL\n";

// Inside the raw strings \n is the two-character JSON escape, while the separate "\n" literals are
// the line feeds that end each event. The output lines keep the order of the text, and only the
// two fail events move: TestA/sub waits for its "deeper log", and TestA waits for TestA/sub.
const char kNestedEvents[] =
    R"({"Action":"run","Package":"p","Test":"TestA"})"
    "\n"
    R"({"Action":"output","Package":"p","Test":"TestA","Output":"=== RUN   TestA\n"})"
    "\n"
    R"({"Action":"run","Package":"p","Test":"TestA/sub"})"
    "\n"
    R"({"Action":"output","Package":"p","Test":"TestA/sub","Output":"=== RUN   TestA/sub\n"})"
    "\n"
    R"({"Action":"output","Package":"p","Test":"TestA/sub","Output":"    log from sub\n"})"
    "\n"
    R"({"Action":"output","Package":"p","Test":"TestA","Output":"--- FAIL: TestA (0.00s)\n"})"
    "\n"
    R"({"Action":"output","Package":"p","Test":"TestA/sub","Output":"    --- FAIL: TestA/sub (0.00s)\n"})"
    "\n"
    R"({"Action":"output","Package":"p","Test":"TestA/sub","Output":"        deeper log\n"})"
    "\n"
    R"({"Action":"fail","Package":"p","Test":"TestA/sub"})"
    "\n"
    R"({"Action":"fail","Package":"p","Test":"TestA"})"
    "\n"
    R"({"Action":"output","Package":"p","Output":"FAIL\n"})"
    "\n"
    R"({"Action":"fail","Package":"p"})"
    "\n";

// Compares the complete text of the events, so a missing, extra or misplaced event fails the test
// as surely as a wrong field.
TEST(ConverterTest, NestedReportsLeaveDeepestFirst) {
  EXPECT_EQ(Convert({.input = kNested}), kNestedEvents);
  // Cutting the stream differently changes nothing.
  EXPECT_EQ(Convert({.input = kNested, .chunk = 1}), kNestedEvents);
  // Pieces of 7 bytes cut inside markers and names: the first is "=== RUN", the second "   Test",
  // and the third holds the end of one line and the start of the next.
  EXPECT_EQ(Convert({.input = kNested, .chunk = 7}), kNestedEvents);
}

// Each case gives its input in one Write and lists every event expected, so lines that must stay
// plain text are checked by the lack of a run, result or package event.
TEST(ConverterTest, LineClassification) {
  // Any error passed to Exited makes the package event a "fail", whatever verdict the text held.
  const base::Error failed = base::Error::New("exit status 1");
  // A report's level is its indentation in steps of four spaces, and it counts only if that many
  // reports are waiting above it. With TestE alone waiting, eight spaces mean level 2 and the line
  // is text. With TestF and TestF/a waiting, the four spaces of TestF/b mean level 1, so TestF/a
  // is written out first and TestF/b takes its place.
  struct Case {
    const char* name;
    // Text after a report belongs to the report its indentation points at: eight spaces give "log
    // of b" to TestF/b, while four spaces or none give "log of F" and "plain" to TestF. Text at a
    // lower level does not end a deeper report: TestN/a still waits after "    -- x" and takes
    // TestN/a/c as its child.
    Input run;
    // The package event stands last and names no test. Without a verdict line or an Exited call
    // there is none, so the cases that only run or report a test end with an event of that test. A
    // verdict line first releases the waiting reports, but "no test files" does not: with TestH
    // waiting it is merely output of TestH.
    std::string want;
  } cases[] = {
      {"pause output comes before its event; run and cont after",
       {.input = "=== RUN   TestB\n=== PAUSE TestB\n=== CONT  TestB\n"},
       R"({"Action":"run","Package":"p","Test":"TestB"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestB","Output":"=== RUN   TestB\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestB","Output":"=== PAUSE TestB\n"})"
       "\n"
       R"({"Action":"pause","Package":"p","Test":"TestB"})"
       "\n"
       R"({"Action":"cont","Package":"p","Test":"TestB"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestB","Output":"=== CONT  TestB\n"})"
       "\n"},
      {"names lose white space at both ends, ASCII or not",
       {.input = "=== RUN   \t TestW\xc2\xa0 \xe3\x80\x80\n=== RUN   \xc2\x85\tTestX\xc2\n=== RUN   T\xc2\xa0U\n"
                 "--- PASS: \xc2\xa0TestY \xe2\x80\xa8\n"},
       "{\"Action\":\"run\",\"Package\":\"p\",\"Test\":\"TestW\"}\n"
       "{\"Action\":\"output\",\"Package\":\"p\",\"Test\":\"TestW\",\"Output\":\"=== RUN   \\t TestW\xc2\xa0 "
       "\xe3\x80\x80\\n\"}\n"
       "{\"Action\":\"run\",\"Package\":\"p\",\"Test\":\"TestX\\ufffd\"}\n"
       "{\"Action\":\"output\",\"Package\":\"p\",\"Test\":\"TestX\\ufffd\",\"Output\":\"=== RUN   "
       "\xc2\x85\\tTestX\\ufffd\\n\"}\n"
       "{\"Action\":\"run\",\"Package\":\"p\",\"Test\":\"T\xc2\xa0U\"}\n"
       "{\"Action\":\"output\",\"Package\":\"p\",\"Test\":\"T\xc2\xa0U\",\"Output\":\"=== RUN   T\xc2\xa0U\\n\"}\n"
       "{\"Action\":\"output\",\"Package\":\"p\",\"Test\":\"TestY\",\"Output\":\"--- PASS: \xc2\xa0TestY "
       "\\u2028\\n\"}\n"
       "{\"Action\":\"pass\",\"Package\":\"p\",\"Test\":\"TestY\"}\n"},
      {"a parenthesis without a number still ends the name",
       {.input = "--- SKIP: TestC (unexpected)\nPASS\n"},
       R"({"Action":"output","Package":"p","Test":"TestC","Output":"--- SKIP: TestC (unexpected)\n"})"
       "\n"
       R"({"Action":"skip","Package":"p","Test":"TestC"})"
       "\n"
       R"({"Action":"output","Package":"p","Output":"PASS\n"})"
       "\n"
       R"({"Action":"pass","Package":"p"})"
       "\n"},
      {"an indented report with no parent pending is text only",
       {.input = "=== RUN   TestD\n    --- PASS: TestD/x (0.00s)\nPASS\n"},
       R"({"Action":"run","Package":"p","Test":"TestD"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestD","Output":"=== RUN   TestD\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestD","Output":"    --- PASS: TestD/x (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Output":"PASS\n"})"
       "\n"
       R"({"Action":"pass","Package":"p"})"
       "\n"},
      {"a report nested two levels below the stack is text only",
       {.input = "--- PASS: TestE (0.00s)\n        --- PASS: TestE/a/b (0.00s)\n"},
       R"({"Action":"output","Package":"p","Test":"TestE","Output":"--- PASS: TestE (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestE","Output":"        --- PASS: TestE/a/b (0.00s)\n"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestE"})"
       "\n"},
      {"a sibling report flushes the one before it",
       {.input = "--- PASS: TestF (0.00s)\n    --- PASS: TestF/a (0.00s)\n    --- FAIL: TestF/b (0.00s)\n"
                 "        log of b\n    log of F\nplain\n"},
       R"({"Action":"output","Package":"p","Test":"TestF","Output":"--- PASS: TestF (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestF/a","Output":"    --- PASS: TestF/a (0.00s)\n"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestF/a"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestF/b","Output":"    --- FAIL: TestF/b (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestF/b","Output":"        log of b\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestF","Output":"    log of F\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestF","Output":"plain\n"})"
       "\n"
       R"({"Action":"fail","Package":"p","Test":"TestF/b"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestF"})"
       "\n"},
      {"a run line, the end, then a failed exit: the final event names no test",
       {.input = "=== RUN   TestG\n", .exited = true, .exitErr = failed},
       R"({"Action":"run","Package":"p","Test":"TestG"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestG","Output":"=== RUN   TestG\n"})"
       "\n"
       R"({"Action":"fail","Package":"p"})"
       "\n"},
      {"the exit overrides the verdict of the text",
       {.input = "PASS\n", .exited = true, .exitErr = failed},
       R"({"Action":"output","Package":"p","Output":"PASS\n"})"
       "\n"
       R"({"Action":"fail","Package":"p"})"
       "\n"},
      {"a successful exit with no text",
       {.input = "", .exited = true},
       R"({"Action":"pass","Package":"p"})"
       "\n"},
      {"no test files",
       {.input = "?   \tpkg/x\t[no test files]\n"},
       R"({"Action":"output","Package":"p","Output":"?   \tpkg/x\t[no test files]\n"})"
       "\n"
       R"({"Action":"skip","Package":"p"})"
       "\n"},
      {"no test files while a report is pending",
       {.input = "--- PASS: TestH (0.00s)\n?   \tpkg/x\t[no test files]\n"},
       R"({"Action":"output","Package":"p","Test":"TestH","Output":"--- PASS: TestH (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestH","Output":"?   \tpkg/x\t[no test files]\n"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestH"})"
       "\n"},
      {"verdict with an error text",
       {.input = "FAIL\tpkg/x\t0.01s\n"},
       R"({"Action":"output","Package":"p","Output":"FAIL\tpkg/x\t0.01s\n"})"
       "\n"
       R"({"Action":"fail","Package":"p"})"
       "\n"},
      {"carriage returns: no verdict, but reports whose names lose them",
       {.input = "--- FAIL: TestI (0.00s)\r\nFAIL\r\n"},
       R"({"Action":"output","Package":"p","Test":"TestI","Output":"--- FAIL: TestI (0.00s)\r\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestI","Output":"FAIL\r\n"})"
       "\n"
       R"({"Action":"fail","Package":"p","Test":"TestI"})"
       "\n"},
      {"carriage returns: no test files is text",
       {.input = "?   \tpkg/x\t[no test files]\r\n"},
       R"({"Action":"output","Package":"p","Output":"?   \tpkg/x\t[no test files]\r\n"})"
       "\n"},
      {"carriage returns: a verdict with an error text still is one",
       {.input = "--- FAIL: TestI (0.00s)\r\nFAIL\tpkg/x\t0.01s\r\n"},
       R"({"Action":"output","Package":"p","Test":"TestI","Output":"--- FAIL: TestI (0.00s)\r\n"})"
       "\n"
       R"({"Action":"fail","Package":"p","Test":"TestI"})"
       "\n"
       R"({"Action":"output","Package":"p","Output":"FAIL\tpkg/x\t0.01s\r\n"})"
       "\n"
       R"({"Action":"fail","Package":"p"})"
       "\n"},
      {"an indented progress line is plain text",
       {.input = "    === RUN   TestJ\n"},
       R"({"Action":"output","Package":"p","Output":"    === RUN   TestJ\n"})"
       "\n"},
      {"a last verdict without a line feed is only text",
       {.input = "PASS"},
       R"({"Action":"output","Package":"p","Output":"PASS"})"
       "\n"},
      {"benchmark report and a benchmark line",
       {.input = "BenchmarkK-8   \t 100\t 5 ns/op\n--- BENCH: BenchmarkK-8\n"},
       R"({"Action":"output","Package":"p","Output":"BenchmarkK-8   \t 100\t 5 ns/op\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"BenchmarkK-8","Output":"--- BENCH: BenchmarkK-8\n"})"
       "\n"
       R"({"Action":"bench","Package":"p","Test":"BenchmarkK-8"})"
       "\n"},
      {"no package name",
       {.input = "=== RUN   TestL\n", .pkg = ""},
       R"({"Action":"run","Test":"TestL"})"
       "\n"
       R"({"Action":"output","Test":"TestL","Output":"=== RUN   TestL\n"})"
       "\n"},
      {"tabs and short space runs are no indentation",
       {.input = "--- PASS: TestM (0.00s)\n\t--- PASS: TestM/a (0.00s)\n   --- PASS: TestM/b\n"},
       R"({"Action":"output","Package":"p","Test":"TestM","Output":"--- PASS: TestM (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestM","Output":"\t--- PASS: TestM/a (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestM","Output":"   --- PASS: TestM/b\n"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestM"})"
       "\n"},
      {"a dash after a level's spaces is a report only where the marker follows",
       {.input = "--- PASS: TestN (0.00s)\n    --- PASS: TestN/a (0.00s)\n      --- PASS: TestN/b\n    -- x\n"
                 "        --- SKIP: TestN/a/c (0.00s)\nPASS\n"},
       R"({"Action":"output","Package":"p","Test":"TestN","Output":"--- PASS: TestN (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestN/a","Output":"    --- PASS: TestN/a (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestN","Output":"      --- PASS: TestN/b\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestN","Output":"    -- x\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestN/a/c","Output":"        --- SKIP: TestN/a/c (0.00s)\n"})"
       "\n"
       R"({"Action":"skip","Package":"p","Test":"TestN/a/c"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestN/a"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestN"})"
       "\n"
       R"({"Action":"output","Package":"p","Output":"PASS\n"})"
       "\n"
       R"({"Action":"pass","Package":"p"})"
       "\n"},
  };
  for (const Case& c : cases) {
    // All cases share the one check below, so the name is what tells which case failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.run), c.want);
  }
}

// A program that dies after a result report and before its verdict line
// leaves that report waiting: the end of the stream writes it.
TEST(ConverterTest, ReportsStillWaitingAtTheEndAreWritten) {
  // Used by the cases whose program ends badly, and by the timed run at the end of the test.
  const base::Error failed = base::Error::New("exit status 1");
  // What the text alone must give. The cases with an exit append just one package event, which
  // shows that the exit neither changes nor hides the result TestX had already reported.
  const std::string reported =
      R"({"Action":"run","Package":"p","Test":"TestX"})"
      "\n"
      R"({"Action":"output","Package":"p","Test":"TestX","Output":"=== RUN   TestX\n"})"
      "\n"
      R"({"Action":"output","Package":"p","Test":"TestX","Output":"--- FAIL: TestX (0.00s)\n"})"
      "\n"
      R"({"Action":"fail","Package":"p","Test":"TestX"})"
      "\n";
  // In the nested case the unfinished "        cut sh" has eight spaces, so it is output of
  // TestA/sub2 and must come before that test's skip event. TestA/sub is already out by then,
  // because its sibling's report released it.
  struct Case {
    const char* name;
    Input run;
    std::string want;
  } cases[] = {
      {"the text alone", {.input = "=== RUN   TestX\n--- FAIL: TestX (0.00s)\n"}, reported},
      {"a program that then exits 0: the failure stays, the run passes",
       {.input = "=== RUN   TestX\n--- FAIL: TestX (0.00s)\n", .exited = true},
       reported + R"({"Action":"pass","Package":"p"})"
                  "\n"},
      {"a program that then fails",
       {.input = "=== RUN   TestX\n--- FAIL: TestX (0.00s)\n", .exited = true, .exitErr = failed},
       reported + R"({"Action":"fail","Package":"p"})"
                  "\n"},
      {"nested reports leave deepest first, after the unfinished last line",
       {.input = "--- FAIL: TestA (0.00s)\n    --- PASS: TestA/sub (0.00s)\n    --- SKIP: TestA/sub2 (0.00s)\n"
                 "        cut sh",
        .exited = true,
        .exitErr = failed},
       R"({"Action":"output","Package":"p","Test":"TestA","Output":"--- FAIL: TestA (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestA/sub","Output":"    --- PASS: TestA/sub (0.00s)\n"})"
       "\n"
       R"({"Action":"pass","Package":"p","Test":"TestA/sub"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestA/sub2","Output":"    --- SKIP: TestA/sub2 (0.00s)\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Test":"TestA/sub2","Output":"        cut sh"})"
       "\n"
       R"({"Action":"skip","Package":"p","Test":"TestA/sub2"})"
       "\n"
       R"({"Action":"fail","Package":"p","Test":"TestA"})"
       "\n"
       R"({"Action":"fail","Package":"p"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.run), c.want);
    // Runs the same case with a Write for each byte. The unfinished last line must still come out
    // as one output event rather than a fragment per byte, so the expected text stays the same.
    Input bytewise = c.run;
    bytewise.chunk = 1;
    EXPECT_EQ(Convert(bytewise), c.want);
  }
  // With times, the waiting report keeps its own Elapsed and the run's
  // final event still names no test.
  const std::regex end(R"("Action":"fail","Package":"p","Test":"TestX","Elapsed":0.25\}\n)"
                       R"(\{"Time":"[^"]+","Action":"fail","Package":"p","Elapsed":[0-9.]+\}\n$)");
  // The 0.25 in the report's parentheses becomes that test's Elapsed. The package's Elapsed is not
  // in the text, so the pattern accepts any number there.
  const std::string timed =
      Convert({.input = "--- FAIL: TestX (0.25s)\n", .mode = Mode::WithTimes, .exited = true, .exitErr = failed});
  // A search rather than a full match, because the output event of the report stands before the
  // two lines that matter. The pattern's closing $ makes sure that nothing follows the package
  // event.
  EXPECT_TRUE(std::regex_search(timed, end)) << timed;
}

// A benchmark's name is written as soon as its tab arrives, without waiting for the line feed, so
// a reader sees which benchmark is running before its figures exist.
TEST(ConverterTest, BenchmarkLineWaitingAtItsTab) {
  CollectSink out;
  std::unique_ptr<Converter> c = NewConverter(out, "p", Mode{});
  (void)c->Write("BenchmarkFoo-8   \t");
  // Checked between the two writes, since the point is that the event is already out before the
  // line is complete.
  EXPECT_EQ(out.data, R"({"Action":"output","Package":"p","Output":"BenchmarkFoo-8   \t"})"
                      "\n");
  (void)c->Write("  100\t  12 ns/op\n");
  c->Close();
  // The figures follow as an output event of their own and are not joined to the name. When the
  // whole line arrives at once, as with BenchmarkK-8 in the classification cases, it is a single
  // event.
  EXPECT_EQ(out.data, R"({"Action":"output","Package":"p","Output":"BenchmarkFoo-8   \t"})"
                      "\n"
                      R"({"Action":"output","Package":"p","Output":"  100\t  12 ns/op\n"})"
                      "\n");
}

TEST(ConverterTest, LongLinesPassThroughUnclassified) {
  // A progress line of 5000 bytes never reaches the classifier: it leaves
  // as output fragments of at most 1024 bytes, with no run event.
  const std::string name(4990, 'x');
  CollectSink out;
  // With no package name each event starts with the same short text, which the prefix check below
  // relies on.
  std::unique_ptr<Converter> c = NewConverter(out, "", Mode{});
  (void)c->Write("=== RUN   " + name + "\n");
  c->Close();
  std::vector<std::string> lines;
  std::string joined;
  // Splits the output at line feeds. A line feed inside the converted text is escaped in the JSON,
  // so each one found here ends an event.
  for (size_t i = 0; i < out.data.size();) {
    size_t nl = out.data.find('\n', i);
    std::string line = out.data.substr(i, nl - i);
    i = nl + 1;
    // Holds neither a run action nor a Test key, so a line that matches it shows that the long
    // name was not taken for a test's name.
    const std::string prefix = R"({"Action":"output","Output":")";
    // Stops the test at the first mismatch, because cutting out the body below needs the prefix to
    // be there. Only the first 80 bytes are shown, as a line can be over a thousand long.
    ASSERT_TRUE(line.starts_with(prefix)) << line.substr(0, 80);
    // The 2 is the closing quote and brace, which leaves the Output value alone, still in its
    // escaped form.
    std::string body = line.substr(prefix.size(), line.size() - prefix.size() - 2);
    EXPECT_LE(body.size(), 1024u + 1);  // \n takes two bytes
    joined += body;
    lines.push_back(line);
  }
  // The line has 10 + 4990 + 1 = 5001 bytes. Four fragments of 1024 hold only 4096, so five is the
  // least that can carry it, and the converter must not use more.
  EXPECT_EQ(lines.size(), 5u);
  // The joined bodies were never decoded, so the line feed appears here as a backslash and an n.
  // Equality proves that no byte was lost or repeated where the fragments meet.
  EXPECT_EQ(joined, "=== RUN   " + name + "\\n");
}

TEST(ConverterTest, TimesAndElapsed) {
  // The fraction is optional and the zone may be Z or an offset, since both depend on the clock
  // and the host. The raw string needs the delimiter "re" because the pattern itself contains a
  // parenthesis followed by a quote, which would end a plain one.
  const std::string time = R"re(\{"Time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)",)re";
  // The reports cover a plain number, a parenthesis that holds no number, a NaN, and a value small
  // enough to be written with an exponent: 0.0000005 becomes 5e-7.
  const std::string out = Convert({.input = "=== RUN   TestB\n--- PASS: TestB (1.50s)\n"
                                            "--- FAIL: TestN (NaN s)\n--- FAIL: TestN (nans)\n"
                                            "--- SKIP: TestO (0.0000005s)\nPASS\n",
                                   .mode = Mode::WithTimes});
  // One pattern for each line, in order. Braces, parentheses and backslashes of the expected text
  // are escaped for the regex, so \\n here matches the JSON escape \n. The package's Elapsed is
  // measured rather than read from the text, so only its form is fixed: at most three decimals.
  const std::vector<std::string> want = {
      time + R"("Action":"run","Package":"p","Test":"TestB"\})",
      time + R"("Action":"output","Package":"p","Test":"TestB","Output":"=== RUN   TestB\\n"\})",
      time + R"("Action":"output","Package":"p","Test":"TestB","Output":"--- PASS: TestB \(1.50s\)\\n"\})",
      time + R"("Action":"pass","Package":"p","Test":"TestB","Elapsed":1.5\})",
      time + R"("Action":"output","Package":"p","Test":"TestN","Output":"--- FAIL: TestN \(NaN s\)\\n"\})",
      // No number in the first TestN report, so no Elapsed; the second one's
      // NaN cannot be encoded and the internal-error line takes its place.
      time + R"("Action":"fail","Package":"p","Test":"TestN"\})",
      time + R"("Action":"output","Package":"p","Test":"TestN","Output":"--- FAIL: TestN \(nans\)\\n"\})",
      "trovel internal error: json: unsupported value: NaN",
      time + R"("Action":"output","Package":"p","Test":"TestO","Output":"--- SKIP: TestO \(0.0000005s\)\\n"\})",
      time + R"("Action":"skip","Package":"p","Test":"TestO","Elapsed":5e-7\})",
      time + R"("Action":"output","Package":"p","Output":"PASS\\n"\})",
      time + R"("Action":"pass","Package":"p","Elapsed":\d+(\.\d{1,3})?\})",
  };
  std::vector<std::string> lines;
  for (size_t i = 0; i < out.size();) {
    size_t nl = out.find('\n', i);
    lines.push_back(out.substr(i, nl - i));
    i = nl + 1;
  }
  // The loop below indexes both lists by the same number, so the counts must agree before it
  // starts.
  ASSERT_EQ(lines.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); i++) {
    // The whole line has to match, so a stray Elapsed on a run or output event fails here, and so
    // does one on the TestN report without a number.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(want[i]))) << lines[i] << "\n  vs " << want[i];
  }
  // Without the bit, the same text has neither key.
  const std::string plain = Convert({.input = "--- PASS: TestB (1.50s)\nPASS\n"});
  EXPECT_EQ(plain.find("Time"), std::string::npos);
  EXPECT_EQ(plain.find("Elapsed"), std::string::npos);
}

// Sets TZ for the rest of the test program: putenv is there on every host.
void setZone(const char* assignment) {
  // The environment may point straight at these bytes, so they must outlive the call and must not
  // change while in use. Rotating through the slots leaves the current setting untouched while the
  // next one is prepared. The tests here make seven calls in a pass, so eight slots are enough for
  // no text to be overwritten.
  static std::string keep[8];  // putenv may keep the very text
  static int next = 0;
  keep[next % 8] = assignment;
  // putenv takes a pointer to writable text, hence data() on the kept string. The slot number
  // advances only here, so both lines speak of the same slot.
  ASSERT_EQ(putenv(keep[next++ % 8].data()), 0);
}

// The readings that timedClock gives, one per call, cycling.
std::vector<base::WallTime> readings;
// Set back to 0 before each converter is made, so that the first event gets the first reading. The
// tests then pair event i with reading i, which holds only if the converter asks the clock once
// for each event.
size_t nextReading = 0;
// The converter takes a plain function for its clock, so the state lives beside it at namespace
// scope. `readings` must not be empty, as its size is the divisor.
int64_t timedClock() {
  const base::WallTime t = readings[nextReading++ % readings.size()];
  // Seconds and nanoseconds become one count of nanoseconds. The latest times used here, about
  // 1.63 billion seconds, give about 1.6e18, well inside the 9.2e18 that an int64_t holds.
  return t.seconds * 1'000'000'000 + t.nanoseconds;
}

// The Time values of the lines in `out`.
std::vector<std::string> timesOf(const std::string& out) {
  std::vector<std::string> times;
  // The search text starts with the brace and has bare quotes. Quotes inside an Output value are
  // escaped, so converted text can never be mistaken for a line's Time.
  for (size_t i = out.find("{\"Time\":\""); i != std::string::npos; i = out.find("{\"Time\":\"", i + 1)) {
    // Nine is the length of {"Time":" so the value starts right after its opening quote.
    const size_t from = i + 9;
    times.push_back(out.substr(from, out.find('"', from) - from));
  }
  return times;
}

// Converts a reading from scratch on each call, keeping nothing from the one before, which gives
// the tests a result to hold the converter's times against.
std::string rfc3339(base::WallTime t) {
  // The longest text is 19 bytes of date and time, 10 of fraction and 6 of zone, 35 in all.
  char buf[40];
  return std::string(buf, writeRFC3339(buf, base::LocalTimeAt(t)));
}

TEST(ConverterTest, TimesAcrossAZoneChange) {
  // The first second of summer time in the zone, as this host converts it.
  setZone("TZ=EST5EDT,M3.2.0,M11.1.0");
  // The two ends of the search. They must lie on either side of exactly one change of offset,
  // which this zone's rule gives between January and July.
  int64_t before = 1610712000, after = 1626350400;  // mid-January, mid-July 2021
  const int winter = base::LocalTimeAt(before, 0).utcOffset;
  // A host that does not apply the rule gives both dates the same offset. There is then no change
  // to search for, and the test is skipped rather than failed.
  if (base::LocalTimeAt(after, 0).utcOffset == winter) GTEST_SKIP() << "no summer time in this zone here";
  // Halves the span while keeping `before` in winter time and `after` out of it. When they are one
  // second apart, `after` is the first second of summer time. The span is about 15.6 million
  // seconds, so at most 24 steps are needed.
  while (after - before > 1) {
    // Since the ends are more than a second apart, the middle differs from both, and each step
    // makes the span smaller.
    const int64_t mid = before + (after - before) / 2;
    (base::LocalTimeAt(mid, 0).utcOffset == winter ? before : after) = mid;
  }
  // Events in the last moments of winter time and the first of summer time.
  readings = {{before, 999999999}, {after, 0}, {after, 1}};
  nextReading = 0;
  CollectSink out;
  // Takes its times from the readings above instead of the system's clock, so the events fall
  // exactly on either side of the change.
  std::unique_ptr<Converter> c = newConverterWithClock(out, "p", Mode::WithTimes, timedClock);
  (void)c->Write("=== RUN   TestZ\n");
  (void)c->Write("late\n");
  c->Close();
  const std::vector<std::string> times = timesOf(out.data);
  // The run line gives a run and an output event and "late" gives one output. There is no verdict,
  // so no package event takes a fourth reading.
  ASSERT_EQ(times.size(), 3u) << out.data;
  // One nanosecond before the change the offset is still the winter one, and the fraction is
  // written with all nine digits.
  EXPECT_TRUE(times[0].ends_with(":59.999999999-05:00")) << times[0];
  // A reading with no nanoseconds has no fraction at all, not ".000". The offset must change along
  // with the second, so an offset kept from the event before would show here.
  EXPECT_TRUE(times[1].ends_with(":00-04:00")) << times[1];
  // Same second as the event before, but now with a fraction: its leading zeros must be kept.
  EXPECT_TRUE(times[2].ends_with(":00.000000001-04:00")) << times[2];
  // The suffixes above leave out the date and hour, and this compares the full text.
  for (size_t i = 0; i < times.size(); i++) EXPECT_EQ(times[i], rfc3339(readings[i]));
}

TEST(ConverterTest, TimesAreTheLocalTimeOfTheirReading) {
  // Whatever TZ says, valid or not, each event's Time is the full
  // conversion of its own reading, through runs of readings in one second
  // and jumps between seconds.
  readings = {{1614951007, 0},         {1614951007, 5}, {1614951007, 999999999}, {1614951008, 120000000},
              {1614951007, 500000000}, {1625146200, 1}, {1625146200, 100}};
  // In this notation the sign is reversed: JST-9 lies nine hours ahead of UTC, and IST-5:30 gives
  // an offset that is not a whole hour. What a host makes of the malformed setting does not
  // matter, since the expected text is converted under the same setting.
  for (const char* zone :
       {"TZ=UTC0", "TZ=JST-9", "TZ=IST-5:30", "TZ=CET-1CEST,M3.5.0,M10.5.0/3", "TZ=not a zone", "TZ="}) {
    SCOPED_TRACE(zone);
    // Set before the converter is made, so its whole run and the expected texts below use one
    // zone.
    setZone(zone);
    nextReading = 0;
    CollectSink out;
    std::unique_ptr<Converter> c = newConverterWithClock(out, "p", Mode::WithTimes, timedClock);
    (void)c->Write("=== RUN   TestT\n=== PAUSE TestT\n=== CONT  TestT\n--- PASS: TestT (0.5s)\nPASS\n");
    c->Close();
    const std::vector<std::string> times = timesOf(out.data);
    // The run, pause, cont and report lines give two events each, and the verdict gives its output
    // and the package event: 4 * 2 + 2 = 10.
    ASSERT_EQ(times.size(), 10u) << out.data;
    // Seven readings serve ten events, so event 7 starts again at the first one. Time then jumps
    // back by months, and the event must still show its own second.
    for (size_t i = 0; i < times.size(); i++) EXPECT_EQ(times[i], rfc3339(readings[i % readings.size()])) << i;
  }
}

// The sink keeps what it is given and yet reports an error each time. The text must be complete
// with nothing doubled, so the converter neither stops at a failed write nor repeats it.
TEST(ConverterTest, DestinationFailuresChangeNothing) {
  CollectSink failing;
  failing.failure = base::Error::New("broken pipe");
  Convert({.input = kNested}, failing);
  EXPECT_EQ(failing.data, kNestedEvents);
  EXPECT_EQ(failing.writes, 2u);  // the events of the one chunk, then the final one
}

TEST(ConverterTest, EachChunkLeavesInWholeLinesAndBoundedWrites) {
  // Twelve events in chunks of ten bytes: a write for each chunk that
  // completes an event, and nothing more before the next one.
  CollectSink chunked;
  Convert({.input = kNested, .chunk = 10}, chunked);
  EXPECT_EQ(chunked.data, kNestedEvents);
  CollectSink perLine;
  std::unique_ptr<Converter> c = NewConverter(perLine, "p", Mode{});
  for (std::string_view in = kNested; !in.empty();) {
    // Includes the line feed, so each Write below brings exactly one complete line.
    const size_t n = in.find('\n') + 1;
    const size_t before = perLine.writes;
    (void)c->Write(in.substr(0, n));
    // One write for each line, however many events it sets off. The last line, FAIL, releases
    // TestA/sub and TestA and adds its own output: three events that must leave together.
    EXPECT_EQ(perLine.writes, before + 1) << in.substr(0, n);
    in.remove_prefix(n);
  }

  // One chunk of many lines: early writes of whole lines, none past the
  // gather buffer's 64 KiB.
  CollectSink flood;
  std::unique_ptr<Converter> big = NewConverter(flood, "p", Mode{});
  std::string lines;
  for (int i = 0; i < 20000; i++) lines += "line " + std::to_string(i) + "\n";
  (void)big->Write(lines);
  EXPECT_LE(flood.largest, 64u * 1024);
  // A piece that ended inside an event would show a reader half a JSON object.
  for (const std::string& w : flood.Pieces()) EXPECT_EQ(w.back(), '\n');
  // The fixed part of an event is 53 bytes with its line feed, and the numbers 0 to 19999 have
  // 88,890 digits: ten of one digit, 90 of two, and so on up to 10,000 of five. That makes
  // 1,148,890 bytes. There is no Close here, so all of them must be out when Write returns.
  EXPECT_EQ(flood.data.size(), 20000 * std::string_view(R"({"Action":"output","Package":"p","Output":"line \n"})"
                                                        "\n")
                                           .size() +
                                   (10 + 90 * 2 + 900 * 3 + 9000 * 4 + 10000 * 5));
  // At 64 KiB a write the total needs at least 18, so this bound leaves room and still rules out
  // one huge write.
  EXPECT_GT(flood.sizes.size(), 10u);
}

TEST(ConverterTest, NothingAfterClose) {
  // A second Close, and Write or Exited after Close, add nothing to what
  // the first Close wrote.
  CollectSink out;
  std::unique_ptr<Converter> c = NewConverter(out, "p", Mode{});
  (void)c->Write("=== RUN   TestA\n--- PASS: TestA (0.00s)\nPA");
  c->Close();
  // A copy, because the sink stays attached and would show whatever a later call added.
  const std::string closed = out.data;
  // The unfinished "PA" is written as it stands. It is no verdict, so it counts as output of
  // TestA, whose report is still waiting, and no package event follows.
  EXPECT_EQ(closed, R"({"Action":"run","Package":"p","Test":"TestA"})"
                    "\n"
                    R"({"Action":"output","Package":"p","Test":"TestA","Output":"=== RUN   TestA\n"})"
                    "\n"
                    R"({"Action":"output","Package":"p","Test":"TestA","Output":"--- PASS: TestA (0.00s)\n"})"
                    "\n"
                    R"({"Action":"output","Package":"p","Test":"TestA","Output":"PA"})"
                    "\n"
                    R"({"Action":"pass","Package":"p","Test":"TestA"})"
                    "\n");
  // Joined to the "PA" from before, this would complete a PASS line and then add a FAIL. Both must
  // be ignored.
  const base::IoResult r = c->Write("SS\nFAIL\n");
  // All 8 bytes are reported as taken and without an error, so a caller that copies a stream into
  // the converter sees no short write.
  EXPECT_EQ(r.n, 8u);
  EXPECT_FALSE(r.err);
  c->Exited(base::Error::New("exit status 1"));
  c->Close();
  EXPECT_EQ(out.data, closed);
}

// A fixed reading, so that runs with times give the same lines.
int64_t fixedClock() { return 1614951007'123456789; }

// Converts `in` in chunks of `size` twice: as parts of the one buffer, and
// each copied into a heap block of exactly its size. The events must agree.
void checkChunks(std::string_view in, size_t size, Mode mode) {
  // Each run has its own sink, and the two are compared only after both converters are closed.
  CollectSink want, got;
  // Both converters use the fixed clock, as the Time values of two real runs would differ and hide
  // what is being compared.
  std::unique_ptr<Converter> whole = newConverterWithClock(want, "p", mode, fixedClock);
  std::unique_ptr<Converter> exact = newConverterWithClock(got, "p", mode, fixedClock);
  // The last chunk may be shorter, since substr stops at the end of the input.
  for (size_t at = 0; at < in.size(); at += size) {
    const std::string_view chunk = in.substr(at, size);
    (void)whole->Write(chunk);
    // The block is freed at the end of each round, so a converter that kept a pointer into a chunk
    // after Write returned would be caught as well as one that read past its end.
    const std::unique_ptr<char[]> block(new char[chunk.size()]);
    std::memcpy(block.get(), chunk.data(), chunk.size());
    (void)exact->Write(std::string_view(block.get(), chunk.size()));
  }
  // The unfinished last line comes out only now, so comparing any earlier would leave it
  // unchecked.
  whole->Close();
  exact->Close();
  EXPECT_EQ(got.data, want.data);
}

// The converter reads only the bytes it is given: each chunk is copied into
// a heap block of exactly its size, so that a scan or copy past its end
// shows under the address sanitizer, and the events must be those of the
// same chunks seen as parts of one larger buffer. The sizes lie around the
// capacities of the input and output buffers and the slack after them.
TEST(ConverterTest, ChunksOfEverySizeAroundTheCapacities) {
  // Starts with quotes, angle brackets, an ampersand and a character of two bytes, so that the
  // JSON encoding of special characters also meets chunk edges.
  std::string in = "=== RUN   TestA\n    short log \"quoted\" <tag> & caf\xc3\xa9\n";
  in += "    " + std::string(kOutputCapacity + 100, 'o') + "\xe2\x80\xa8\n";  // an over-long output line
  in += std::string(kInputCapacity + 300, 'i') + "\xc3\xa9 \x01\n";           // an over-long input line
  in += "=== RUN   BenchmarkX\nBenchmarkX-8\t  1000\t  52.1 ns/op\n";
  // Between 0 and 69 dots are added, so line lengths keep changing and the line ends fall at ever
  // different places within the chunks.
  for (int i = 0; i < 200; i++) in += "line " + std::to_string(i) + std::string(i % 70, '.') + "\n";
  in += "    --- PASS: TestA/sub (0.25s)\n--- FAIL: TestA (1.50s)\n=== RUN   TestB\n";
  in += std::string(2 * kInputCapacity + kReadSlack, 'x');  // an unfinished last line
  // One below, at and just above each limit, where a wrong comparison would show. Size 1 cuts at
  // every possible place.
  const size_t sizes[] = {1,
                          63,
                          64,
                          65,
                          kOutputCapacity - 1,
                          kOutputCapacity,
                          kOutputCapacity + kReadSlack - 1,
                          kOutputCapacity + kReadSlack,
                          kInputCapacity - 1,
                          kInputCapacity,
                          kInputCapacity + kReadSlack - 1,
                          kInputCapacity + kReadSlack};
  // Chunks that each end a line, as well: the converter then scans a chunk
  // where it lies, rather than in its own storage, and a line's last bytes
  // are the chunk's.
  const auto endingLines = [&](size_t size) {
    std::string s;
    // Each part is size - 1 bytes of text and a line feed, so cutting the result by `size` again
    // ends every chunk at a line feed. The modulus needs `in` to be longer than `size`, which its
    // last line alone ensures. It also keeps each start far enough from the end for a full part.
    for (size_t k = 0; k < 4; k++) s += in.substr(k * 997 % (in.size() - size), size - 1) + "\n";
    return s;
  };
  // Times make each event longer, so the output buffer fills at other places than without them.
  for (Mode mode : {Mode{}, Mode::WithTimes}) {
    for (size_t size : sizes) {
      const std::string inputs[] = {in, endingLines(size)};
      for (size_t i = 0; i < std::size(inputs); i++) {
        // Names the size, the mode and the kind of input, as all combinations end in the same
        // check inside checkChunks.
        SCOPED_TRACE("chunks of " + std::to_string(size) + (mode == Mode{} ? "" : ", with times") +
                     (i == 0 ? "" : ", each ending a line"));
        checkChunks(inputs[i], size, mode);
      }
    }
  }
}

}  // namespace
}  // namespace zu::trovel
