// Tests of the event writer: the fields of each kind of line and their
// omission, the cached fields of output lines as the test changes, times,
// and the Elapsed values that cannot be encoded.
#include "trovel/event_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/support.h"
#include "trovel/room.h"

namespace zu::trovel {
namespace {

using testing::CollectSink;

// An output with room after it, as the line buffers give it: bytes that
// would all need escaping follow it, and none may reach the line.
struct Padded {
  explicit Padded(std::string_view s) : bytes(std::string(s) + std::string(kReadSlack, '"')) {}
  paddedView view() const { return *paddedView::prefixOf(bytes, bytes.size() - kReadSlack); }
  std::string bytes;
};

testName named(std::string_view s) {
  testName t;
  t.assign(s);
  return t;
}

int64_t fixedClock() { return 1614951007'500000000; }  // 2021-03-05T13:30:07.5Z
base::LocalTime oneHourEast(int64_t secs, int ns) {
  const int64_t local = secs + 3600 - 1614902400;  // from 2021-03-05T00:00:00 local
  return {2021, 3,   5, static_cast<int>(local / 3600), static_cast<int>(local / 60 % 60), static_cast<int>(local % 60),
          ns,   3600};
}

std::string Write(std::string_view pkg, base::WallClock clock, const std::vector<eventRecord>& events) {
  CollectSink out;
  eventWriter w(out, pkg, clock, oneHourEast);
  for (const eventRecord& e : events) w.write(e);
  w.flush();
  return out.data;
}

TEST(EventWriterTest, FieldsInOrderAndEmptyOnesLeftOut) {
  const Padded line("x\n"), part("no line feed"), empty("");
  const testName a = named("TestA"), t = named("T"), odd = named("T\"\xff"), none;
  struct Case {
    const char* name;
    std::string_view pkg;
    base::WallClock clock;
    eventRecord e;
    const char* want;
  } cases[] = {
      {"all fields",
       "p",
       fixedClock,
       {action::pass, &a, 0.0, {}},
       R"({"Time":"2021-03-05T14:30:07.5+01:00","Action":"pass","Package":"p","Test":"TestA","Elapsed":0})"},
      {"no package, no test",
       "",
       nullptr,
       {action::output, &none, std::nullopt, line.view()},
       R"({"Action":"output","Output":"x\n"})"},
      {"output without a line feed",
       "p",
       nullptr,
       {action::output, &t, std::nullopt, part.view()},
       R"({"Action":"output","Package":"p","Test":"T","Output":"no line feed"})"},
      {"empty output",
       "p",
       nullptr,
       {action::output, &t, std::nullopt, empty.view()},
       R"({"Action":"output","Package":"p","Test":"T","Output":""})"},
      {"escapes in every text",
       "p<\x01>",
       nullptr,
       {action::run, &odd, std::nullopt, {}},
       R"({"Action":"run","Package":"p\u003c\u0001\u003e","Test":"T\"\ufffd"})"},
      {"elapsed, no test",
       "p",
       nullptr,
       {action::fail, nullptr, 1.5, {}},
       R"({"Action":"fail","Package":"p","Elapsed":1.5})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Write(c.pkg, c.clock, {c.e}), std::string(c.want) + "\n") << c.name;
}

TEST(EventWriterTest, OutputLinesFollowTheirTest) {
  // The cached fields of output lines are made again whenever the test
  // changes, also back to one seen before and to none.
  const Padded out("o\n");
  const testName a = named("A"), b = named("B"), none;
  const std::vector<eventRecord> events = {
      {action::output, &a, std::nullopt, out.view()},
      {action::output, &a, std::nullopt, out.view()},
      {action::run, &b, std::nullopt, {}},
      {action::output, &b, std::nullopt, out.view()},
      {action::output, &a, std::nullopt, out.view()},
      {action::output, &none, std::nullopt, out.view()},
  };
  EXPECT_EQ(Write("p", nullptr, events),
            R"({"Action":"output","Package":"p","Test":"A","Output":"o\n"}
{"Action":"output","Package":"p","Test":"A","Output":"o\n"}
{"Action":"run","Package":"p","Test":"B"}
{"Action":"output","Package":"p","Test":"B","Output":"o\n"}
{"Action":"output","Package":"p","Test":"A","Output":"o\n"}
{"Action":"output","Package":"p","Output":"o\n"}
)");
}

TEST(EventWriterTest, LongestLinesOfEveryKind) {
  // Every text byte a six-byte escape, the longest number; the gather
  // buffer grows to lines longer than its capacity.
  const std::string ctl(100000, '\x01');
  const Padded out(ctl);
  const testName name = named(ctl);
  std::string escaped;
  for (size_t i = 0; i < ctl.size(); i++) escaped += "\\u0001";
  const std::string got =
      Write(ctl, fixedClock,
            {{action::bench, &name, -1.2345678901234567e-308, {}}, {action::output, &name, std::nullopt, out.view()}});
  const std::string head = R"({"Time":"2021-03-05T14:30:07.5+01:00","Action":")";
  EXPECT_EQ(got, head + "bench\",\"Package\":\"" + escaped + "\",\"Test\":\"" + escaped +
                     "\",\"Elapsed\":-1.2345678901234567e-308}\n" + head + "output\",\"Package\":\"" + escaped +
                     "\",\"Test\":\"" + escaped + "\",\"Output\":\"" + escaped + "\"}\n");
}

TEST(EventWriterTest, NonFiniteElapsedIsAnInternalErrorInsteadOfTheLine) {
  const double inf = std::numeric_limits<double>::infinity();
  const testName a = named("A"), b = named("B"), c = named("C"), d = named("D");
  EXPECT_EQ(Write("p", nullptr,
                  {{action::pass, &a, std::nan(""), {}},
                   {action::fail, &b, inf, {}},
                   {action::fail, &c, -inf, {}},
                   {action::pass, &d, 2.0, {}}}),
            "trovel internal error: json: unsupported value: NaN\n"
            "trovel internal error: json: unsupported value: +Inf\n"
            "trovel internal error: json: unsupported value: -Inf\n"
            R"({"Action":"pass","Package":"p","Test":"D","Elapsed":2})"
            "\n");
}

}  // namespace
}  // namespace zu::trovel
