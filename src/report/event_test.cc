// Event lines read by each reader the build has: the fields kept, the lines
// that are not events, and the two readers held to the same result on lines
// where JSON libraries tend to differ.
#include "report/event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zu::report {
namespace {

// Runs single lines through the available event readers and compares what comes back with tables
// of expected fields and refusal reasons. Each line goes through read, which pads it, calls the
// reader's Read and copies the result into an outcome, because an Event's text fields are only
// views. The tests give one reader several lines in turn, so anything a line leaves behind in the
// reader can show up in a later one. ReadersAgree also takes the first reader's outcome as the
// reference for the others.
struct namedReader {
  const char* name;
  std::unique_ptr<EventReader> reader;
};

// nlohmann-json's reader always, simdjson's where the build has it.
std::vector<namedReader> readers() {
  std::vector<namedReader> all;
  // The sax reader goes in first and unconditionally, so the list is never empty and all[0] in
  // ReadersAgree is the reference.
  all.push_back({"sax", NewSaxEventReader()});
  // A null result means the build has no such reader; it is left out here so that the tests can
  // dereference every entry.
  if (auto simd = NewSimdEventReader()) all.push_back({"simd", std::move(simd)});
  return all;
}

// A line with the readable bytes a reader may look at after its end.
struct paddedLine {
  // The padding is the letter x rather than zeros or blanks, so a reader that took bytes past the
  // end as part of the line would meet text that is not JSON. The size comes from the argument,
  // not from text, which has grown by the padding.
  explicit paddedLine(std::string_view l) : text(l), size(l.size()) { text.append(kEventPadding, 'x'); }
  // Made anew from text on each call, so the view never points into the buffer of another copy of
  // the struct.
  std::string_view view() const { return std::string_view(text).substr(0, size); }
  std::string text;
  size_t size;
};

// What a reader made of a line, as values that outlive its next Read.
struct outcome {
  bool ok = false;
  // Owned strings, because the sax reader swaps its field strings on later lines and the simdjson
  // reader's views lie in its parser's memory.
  std::string reason, action, package, test, time, output;
  std::optional<double> elapsed;
  bool hasOutput = false;
  // Compares member by member, the reason included. Doubles compare by value, so 0.0 equals -0.0
  // here and the sign needs its own check.
  bool operator==(const outcome&) const = default;
};

outcome read(EventReader& r, std::string_view line) {
  // Must live until the fields have been copied: a reader may look at the padding while it parses.
  const paddedLine p(line);
  Event e;
  std::string_view reason;
  outcome o;
  o.ok = r.Read(p.view(), e, reason);
  // A refused line may have filled some fields before the fault was found, as a Test without an
  // Action does. Only the reason is kept, so two refusals are equal exactly when their reasons
  // are.
  if (!o.ok) {
    o.reason = reason;
    return o;
  }
  o.action = e.Action, o.package = e.Package, o.test = e.Test, o.time = e.Time, o.output = e.Output;
  o.elapsed = e.Elapsed, o.hasOutput = e.hasOutput;
  return o;
}

// A valid event whose nesting is `depth` levels with a scalar `inner`, the object itself being the
// first: nested(3) gives {"Action":"run","x":[[1]]}. An `inner` that is itself an object or array
// adds its own levels. `after` lands between the closed arrays and the final brace, which puts
// invalid JSON behind the deepest point.
std::string nested(size_t depth, std::string_view inner = "1", std::string_view after = "") {
  std::string s = R"({"Action":"run","x":)";
  // Starts at 1 because the outer object already counts as one level; the closing loop must match
  // it.
  for (size_t i = 1; i < depth; i++) s += "[";
  s += inner;
  for (size_t i = 1; i < depth; i++) s += "]";
  return s + std::string(after) + "}";
}

TEST(EventReader, KeepsTheSixFieldsAndSkipsTheRest) {
  for (auto& [name, r] : readers()) {
    // The Action and Test inside Extra must not replace the top-level ones.
    const outcome o = read(*r, R"({"Time":"2024-01-02T03:04:05.5Z","Action":"output","Package":"p","Test":"T/a",)"
                               R"("Extra":{"Action":"x","Test":["y"]},"Elapsed":1.25,"Output":"a\u001b[1mb\u0000\n"})");
    ASSERT_TRUE(o.ok) << name << ": " << o.reason;
    EXPECT_EQ(o.action, "output") << name;
    EXPECT_EQ(o.package, "p") << name;
    EXPECT_EQ(o.test, "T/a") << name;
    EXPECT_EQ(o.time, "2024-01-02T03:04:05.5Z") << name;
    EXPECT_EQ(o.elapsed, 1.25) << name;
    EXPECT_TRUE(o.hasOutput) << name;
    // The length is given because the text holds a NUL: a, escape, [, 1, m, b, NUL and line feed
    // make 8 bytes.
    EXPECT_EQ(o.output, std::string("a\x1b[1mb\0\n", 8)) << name;

    // The next line starts afresh: nothing of the one before stays.
    const outcome next = read(*r, R"({"Action":"pass","Elapsed":0})");
    ASSERT_TRUE(next.ok) << name;
    EXPECT_EQ(next.package, "") << name;
    EXPECT_EQ(next.test, "") << name;
    // An empty optional does not equal 0.0, so this also tells a time of zero from an absent one.
    EXPECT_EQ(next.elapsed, 0.0) << name;
    EXPECT_FALSE(next.hasOutput) << name;
  }
}

// Where a line has several faults, the table fixes which one is named. An oversized number wins
// over whatever follows it but not over invalid JSON before it; then come invalid JSON, excess
// depth, a top level that is no object, the first field of the wrong kind, and last a missing
// Action.
TEST(EventReader, LinesThatAreNotEvents) {
  const struct {
    std::string line;
    std::string_view reason;
  } cases[] = {
      {"", kNotJson},
      {"=== RUN   TestA", kNotJson},
      {R"({"Action":"run")", kNotJson},
      {R"({"Action":"run"} {})", kNotJson},
      {R"({"Action":"run"}x)", kNotJson},
      {std::string(R"({"Action":"run"})") + '\0', kNotJson},
      {std::string(R"({"Action":"run","Output":"a)") + '\0' + "\"}", kNotJson},  // a raw control character
      {"\f{\"Action\":\"run\"}", kNotJson},                                      // not JSON's whitespace
      {"[1,2]", kNotObject},
      {R"("Action")", kNotObject},
      {"null", kNotObject},
      {R"({"Test":"T"})", kNoAction},
      {R"({"Action":"run","Action":null})", kNoAction},
      {R"({"x":{"Action":"run"}})", kNoAction},
      // Invalid UTF-8 inside and outside a string, and lone surrogates.
      {"{\"Action\":\"output\",\"Output\":\"\xff\"}", kNotJson},
      {"{\"Action\":\"run\"}\xc3", kNotJson},
      {R"({"Action":"run","Output":"\ud800"})", kNotJson},
      {R"({"Action":"run","Output":"\udc00\ud800"})", kNotJson},
      {R"({"Action":"run","x":"\ud800\u0041"})", kNotJson},
      // Numbers beyond a double, and whole numbers beyond 64 bits: reading
      // stops there, whatever follows.
      {R"({"Action":"run","Elapsed":1e400})", kBigNumber},
      {R"({"Action":"run","x":[-2e308]})", kBigNumber},
      {R"({"Action":"run","x":18446744073709551616})", kBigWhole},
      {R"({"Action":"run","x":-9223372036854775809})", kBigWhole},
      {R"({"Action":"run","x":1)" + std::string(400, '0') + "}", kBigWhole},
      {"18446744073709551616", kBigWhole},
      {R"({"Action":"run","x":18446744073709551616,"y":tru})", kBigWhole},
      {"{\"Action\":\"run\",\"x\":18446744073709551616,\"y\":\"\xff\"}", kBigWhole},
      {"{\"Action\":\"run\",\"y\":\"\xff\",\"x\":18446744073709551616}", kNotJson},
      {R"({"Action":"run","y":tru,"x":18446744073709551616})", kNotJson},
      {R"({"Action":"run","Elapsed":01})", kNotJson},
      // Nesting past the limit, and past it with invalid JSON after.
      {nested(kEventMaxDepth + 1), kTooDeep},
      {nested(5000), kTooDeep},
      {nested(kEventMaxDepth + 1, "1", ",]"), kNotJson},
      {nested(kEventMaxDepth + 1, "1e400"), kBigNumber},
      {nested(kEventMaxDepth + 1, "\"\\ud800\""), kNotJson},
      // Fields of the wrong kind: the first one names the reason, after
      // everything about the line's JSON.
      {R"({"Action":7})", kActionNotString},
      {R"({"Action":"run","Package":["p"]})", kPackageNotString},
      {R"({"Action":"output","Output":123})", kOutputNotString},
      {R"({"Action":"run","Test":true})", kTestNotString},
      {R"({"Action":"run","Time":{}})", kTimeNotString},
      {R"({"Action":"pass","Elapsed":"1.5"})", kElapsedNotNumber},
      {R"({"Action":"pass","Elapsed":[1]})", kElapsedNotNumber},
      {R"({"Test":1,"Package":2,"Action":"run"})", kTestNotString},
      {R"({"Action":"run","Test":1,"Test":"T"})", kTestNotString},
      {R"({"Action":"run","Test":1,"x":tru})", kNotJson},
      {R"({"Action":"run","Test":1,"x":)" + nested(kEventMaxDepth) + "}", kTooDeep},
      // Times too large to mean anything, either way.
      {R"({"Action":"pass","Elapsed":1e308})", kElapsedTooLarge},
      {R"({"Action":"pass","Elapsed":31622401})", kElapsedTooLarge},
      {R"({"Action":"pass","Elapsed":-31622400.5})", kElapsedTooLarge},
      {R"({"Action":"pass","Elapsed":18446744073709551615})", kElapsedTooLarge},
  };
  for (auto& [name, r] : readers()) {
    for (const auto& c : cases) {
      // The std::string converts to a view with its full length, so the lines with a NUL byte in
      // them arrive whole.
      const outcome o = read(*r, c.line);
      EXPECT_FALSE(o.ok) << name << ": " << c.line;
      EXPECT_EQ(o.reason, c.reason) << name << ": " << c.line;
    }
  }
}

TEST(EventReader, NullIsAbsentAndTheLastKeyCounts) {
  for (auto& [name, r] : readers()) {
    // Null is accepted for each of these fields, unlike a number or an array in a text field.
    // Absence shows as an empty string for Test, and as an unset value or flag for Elapsed and
    // Output.
    const outcome null = read(*r, R"({"Action":"fail","Test":null,"Elapsed":null,"Output":null,"Time":null})");
    ASSERT_TRUE(null.ok) << name << ": " << null.reason;
    EXPECT_EQ(null.test, "") << name;
    EXPECT_FALSE(null.elapsed) << name;
    EXPECT_FALSE(null.hasOutput) << name;

    // A later null must wipe the earlier value. The sax reader does this when it sees the key: at
    // the second "Test" it clears "a", and the null then stores nothing.
    const outcome repeated =
        read(*r, R"({"Action":"x","Test":"a","Elapsed":1,"Output":"x","Action":"run","Test":null,"Elapsed":null,)"
                 R"("Output":null,"Package":"p","Package":"q"})");
    ASSERT_TRUE(repeated.ok) << name << ": " << repeated.reason;
    EXPECT_EQ(repeated.action, "run") << name;
    EXPECT_EQ(repeated.test, "") << name;
    EXPECT_FALSE(repeated.elapsed) << name;
    EXPECT_FALSE(repeated.hasOutput) << name;
    EXPECT_EQ(repeated.package, "q") << name;
  }
}

// Lines on which JSON libraries are known to part ways, each read by every
// reader; the results must be equal, and equal to what the table says where
// it says something.
TEST(EventReader, ReadersAgree) {
  // An elapsed left out means the table makes no claim about it, not that the line has none. Near
  // 31622400 doubles lie 2^-28 apart, about 3.7e-9, so an excess of 0.000000004 rounds up to the
  // next double and is refused, while 0.000000001 rounds back to the limit and passes.
  const struct {
    std::string line;
    bool ok;
    std::optional<double> elapsed = std::nullopt;
  } cases[] = {
      {R"({"Action":"run","Elapsed":-0})", true, 0.0},
      {R"({"Action":"run","Elapsed":-0.0})", true, -0.0},
      {R"({"Action":"run","Elapsed":1e-400})", true, 0.0},
      {R"({"Action":"run","Elapsed":1.7976931348623157e308})", false},
      {R"({"Action":"run","Elapsed":-9223372036854775808})", false},
      {R"({"Action":"run","Elapsed":31622400})", true, 31622400.0},
      {R"({"Action":"run","Elapsed":-31622400})", true, -31622400.0},
      {R"({"Action":"run","Elapsed":3162240e1})", true, 31622400.0},
      {R"({"Action":"run","Elapsed":31622400.000000004})", false},  // rounds up past the year
      {R"({"Action":"run","Elapsed":31622400.000000001})", true, 31622400.0},
      {R"({"Action":"run","x":9007199254740993,"y":-9223372036854775808,"z":18446744073709551615})", true},
      {R"({"Action":"run","Elapsed":0.1E+1})", true, 1.0},
      {R"({"Action":"run","Elapsed":2.2250738585072011e-308})", true},
      {R"({"Action":"run","Elapsed":)" + std::string(400, '0').insert(0, "0.") + "1e300}", true},
      {R"({"Action":"run","Elapsed":1.5,"Elapsed":2})", true, 2.0},
      {R"({"Act\u0069on":"run","Test":"\ud83d\ude00\u00e9\u0000"})", true},
      {"{\"Action\":\"run\",\"Test\":\"\xf0\x9f\x98\x80\"}", true},
      {"{\"Action\":\"run\",\"Test\":\"\xed\xa0\x80\"}", false},  // a surrogate written in UTF-8
      {"{\"Action\":\"run\",\"Test\":\"\xc0\xaf\"}", false},      // an overlong form
      {"{\"Action\":\"run\",\"Test\":\"\xf4\x90\x80\x80\"}", false},
      {"{\"Action\":\"run\",\"Test\":\"\x7f\"}", true},
      {"{\"Action\":\"run\",\"Test\":\"\x1f\"}", false},
      {"{\"Action\":\"run\",\"Action\":\"output\"}\r", true},
      {" \t\r{ \"Action\" : \"run\" , \"x\" : [ ] }\t\r ", true},
      {"{\"Action\":\"run\"}\xc2\xa0", false},  // a no-break space
      {"{\"Action\":\"run\",\"x\":tru}", false},
      {"{\"Action\":\"run\",\"x\":nulll}", false},
      {"{\"Action\":\"run\",\"x\":[1,]}", false},
      {"{\"Action\":\"run\",}", false},
      {"{\"Action\":\"run\",\"x\":\"\\x\"}", false},
      {"{\"Action\":\"run\",\"x\":\"\\u12\"}", false},
      {"{\"Action\":\"run\",\"x\":1.}", false},
      {"{\"Action\":\"run\",\"x\":-}", false},
      {"{\"Action\":\"run\",\"x\":+1}", false},
      {"{\"Action\":\"run\",\"x\":.5}", false},
      {"{\"Action\":\"run\",\"x\":1e}", false},
      {"{\"Action\":\"run\",\"x\":Infinity}", false},
      {"{\"Action\":\"run\",\"x\":NaN}", false},
      {"{'Action':'run'}", false},
      {"{\"Action\":\"run\"}{\"Action\":\"run\"}", false},
      {"{\"Action\":\"run\"", false},
      {"\"\\ud800\"", false},
      {"123456789012345678901234567890", false},
      {"1e400", false},
      {"[" + std::string(3, '[') + "]]]]", false},
      {nested(kEventMaxDepth), true},
      {nested(kEventMaxDepth + 1), false},
      {nested(kEventMaxDepth, "{}"), false},
      {nested(kEventMaxDepth - 1, "{\"a\":[]}"), false},
      {nested(kEventMaxDepth - 1, "{\"a\":1}"), true},
      {std::string(R"({"Action":"output","Output":")") + std::string(100000, 'a') + "\"}", true},
  };
  // Kept in a variable because each line needs all the readers side by side.
  auto all = readers();
  for (const auto& c : cases) {
    const outcome first = read(*all[0].reader, c.line);
    EXPECT_EQ(first.ok, c.ok) << all[0].name << ": " << c.line << ": " << first.reason;
    if (c.elapsed) {
      // An assertion, since the lines below dereference the value; a failure ends the whole test.
      ASSERT_TRUE(first.elapsed) << c.line;
      // Equality alone would let -0 and -0.0 pass for each other: the first is a whole number and
      // gives 0.0, the second keeps its sign.
      EXPECT_EQ(std::signbit(*first.elapsed), std::signbit(*c.elapsed)) << c.line;
      EXPECT_EQ(*first.elapsed, *c.elapsed) << c.line;
    }
    // With only one reader in the build this loop does nothing, and the table alone decides.
    for (size_t i = 1; i < all.size(); i++) {
      const outcome other = read(*all[i].reader, c.line);
      // Covers refused lines too: both readers must give the same reason, not merely both refuse.
      EXPECT_EQ(other, first) << all[i].name << " and " << all[0].name << " differ: " << c.line << ": " << other.reason
                              << " / " << first.reason;
      // If just one of them has a time, the comparison above has already failed.
      if (other.elapsed && first.elapsed) {
        EXPECT_EQ(std::signbit(*other.elapsed), std::signbit(*first.elapsed)) << c.line;
      }
    }
  }
}

}  // namespace
}  // namespace zu::report
