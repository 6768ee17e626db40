// Event lines read through the JSON library: the fields kept, and the lines
// that are not events.
#include "report/event.h"

#include <gtest/gtest.h>

namespace zu::report {
namespace {

TEST(ParseEvent, KeepsTheSixFieldsAndSkipsTheRest) {
  Event e;
  std::string reason;
  ASSERT_TRUE(ParseEvent(R"({"Time":"2024-01-02T03:04:05.5Z","Action":"output","Package":"p","Test":"T/a",)"
                         R"("Extra":{"Action":"x","Test":["y"]},"Elapsed":1.25,"Output":"a\u001b[1mb\u0000\n"})",
                         e, reason));
  EXPECT_EQ(e.Action, "output");
  EXPECT_EQ(e.Package, "p");
  EXPECT_EQ(e.Test, "T/a");
  EXPECT_EQ(e.Time, "2024-01-02T03:04:05.5Z");
  EXPECT_EQ(e.Elapsed, 1.25);
  ASSERT_TRUE(e.hasOutput);
  EXPECT_EQ(e.Output, std::string("a\x1b[1mb\0\n", 8));

  // The next line starts afresh: nothing of the one before stays.
  ASSERT_TRUE(ParseEvent(R"({"Action":"pass","Elapsed":0})", e, reason));
  EXPECT_EQ(e.Package, "");
  EXPECT_EQ(e.Test, "");
  EXPECT_EQ(e.Elapsed, 0.0);
  EXPECT_FALSE(e.hasOutput);
}

TEST(ParseEvent, LinesThatAreNotEvents) {
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"", "not valid JSON"},
      {"=== RUN   TestA", "not valid JSON"},
      {R"({"Action":"run")", "not valid JSON"},
      {R"({"Action":"run"} {})", "not valid JSON"},
      {"[1,2]", "not a JSON object"},
      {R"("Action")", "not a JSON object"},
      {R"({"Test":"T"})", "no \"Action\" string"},
      {R"({"Action":7})", "no \"Action\" string"},
      {R"({"Action":"run","Action":null})", "no \"Action\" string"},
      {R"({"x":{"Action":"run"}})", "no \"Action\" string"},
      // Invalid UTF-8 inside a string is refused by the library.
      {"{\"Action\":\"output\",\"Output\":\"\xff\"}", "not valid JSON"},
  };
  for (const auto& c : cases) {
    Event e;
    std::string reason;
    EXPECT_FALSE(ParseEvent(c.line, e, reason)) << c.line;
    EXPECT_EQ(reason, c.reason) << c.line;
  }
}

TEST(ParseEvent, FieldsOfTheWrongKindAreAbsent) {
  Event e;
  std::string reason;
  ASSERT_TRUE(ParseEvent(R"({"Action":"fail","Test":5,"Elapsed":"1.5","Output":[1]})", e, reason));
  EXPECT_EQ(e.Test, "");
  EXPECT_FALSE(e.Elapsed);
  EXPECT_FALSE(e.hasOutput);
}

}  // namespace
}  // namespace zu::report
