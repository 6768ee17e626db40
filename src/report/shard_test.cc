// Tests of shards: the -shard value and the CI variables, the hash, and the
// split by hash and by earlier times against a plain model of it.
#include "report/shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zu::report {
namespace {

using Env = std::map<std::string, std::string>;

// The map is copied into the function, so the lookup stays usable after the argument is gone.
EnvLookup lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Shard, ParsesKOfN) {
  struct Case {
    const char* value;
    const char* result;  // "K/N" or the error
  };
  // The value with eleven digits fails as a number, before K is compared with N. For 1/0 and
  // 1/100001 the complaint is about N, which is checked before K.
  const Case cases[] = {
      {"1/1", "1/1"},
      {"2/4", "2/4"},
      {"4/4", "4/4"},
      {"100000/100000", "100000/100000"},
      {"0/4", "-shard \"0/4\": K must be from 1 to N"},
      {"5/4", "-shard \"5/4\": K must be from 1 to N"},
      {"1/0", "-shard \"1/0\": N must be from 1 to 100000"},
      {"1/100001", "-shard \"1/100001\": N must be from 1 to 100000"},
      {"2", "-shard \"2\": want K/N (as in 2/4) or auto"},
      {"", "-shard \"\": want K/N (as in 2/4) or auto"},
      {" 2/4", "-shard \" 2/4\": want K/N (as in 2/4) or auto"},
      {"-1/4", "-shard \"-1/4\": want K/N (as in 2/4) or auto"},
      {"2/4/1", "-shard \"2/4/1\": want K/N (as in 2/4) or auto"},
      {"99999999999/4", "-shard \"99999999999/4\": want K/N (as in 2/4) or auto"},
      {"Auto", "-shard \"Auto\": want K/N (as in 2/4) or auto"},
  };
  for (const Case& c : cases) {
    // The environment holds a valid pair, so a value wrongly taken for auto, such as Auto, would
    // show up as 1/9 and not as the error.
    base::Result<Shard> s = ParseShard(c.value, lookup({{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "9"}}));
    // Success and failure are both turned into text, so one column of the table covers either.
    EXPECT_EQ(s ? ShardText(s.value()) : s.error().message(), c.result) << c.value;
  }
}

TEST(Shard, AutoReadsTheCiVariables) {
  struct Case {
    Env env;
    const char* result;
  };
  // The variables counted from 0 gain one: index 0 of 2 is shard 1/2 and index 3 of 4 is 4/4. With
  // two full pairs set, CI_NODE_INDEX wins. The range in an error follows the pair's own base,
  // from 1 to 3 for CI_NODE_INDEX but from 0 to 1 for CIRCLE_NODE_INDEX with a total of 2.
  const Case cases[] = {
      {{{"CI_NODE_INDEX", "2"}, {"CI_NODE_TOTAL", "3"}}, "2/3"},
      {{{"CIRCLE_NODE_INDEX", "0"}, {"CIRCLE_NODE_TOTAL", "2"}}, "1/2"},
      {{{"BUILDKITE_PARALLEL_JOB", "3"}, {"BUILDKITE_PARALLEL_JOB_COUNT", "4"}}, "4/4"},
      // A total alone (as outside a parallel job) is no pair.
      {{{"CI_NODE_TOTAL", "1"}, {"CIRCLE_NODE_INDEX", "1"}, {"CIRCLE_NODE_TOTAL", "2"}}, "2/2"},
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "2"}, {"CIRCLE_NODE_INDEX", "1"}, {"CIRCLE_NODE_TOTAL", "2"}}, "1/2"},
      {{},
       "-shard auto: no CI shard variables are set (CI_NODE_INDEX, CIRCLE_NODE_INDEX or BUILDKITE_PARALLEL_JOB, "
       "each with its total)"},
      {{{"CI_NODE_TOTAL", "4"}},
       "-shard auto: no CI shard variables are set (CI_NODE_INDEX, CIRCLE_NODE_INDEX or "
       "BUILDKITE_PARALLEL_JOB, each with its total)"},
      {{{"CIRCLE_NODE_INDEX", "1"}}, "-shard auto: CIRCLE_NODE_TOTAL is not set (CIRCLE_NODE_INDEX is)"},
      {{{"CI_NODE_INDEX", "0"}, {"CI_NODE_TOTAL", "3"}},
       "-shard auto: CI_NODE_INDEX=\"0\" is not a number from 1 to 3 (CI_NODE_TOTAL=3)"},
      {{{"CIRCLE_NODE_INDEX", "2"}, {"CIRCLE_NODE_TOTAL", "2"}},
       "-shard auto: CIRCLE_NODE_INDEX=\"2\" is not a number from 0 to 1 (CIRCLE_NODE_TOTAL=2)"},
      {{{"BUILDKITE_PARALLEL_JOB", "x"}, {"BUILDKITE_PARALLEL_JOB_COUNT", "2"}},
       "-shard auto: BUILDKITE_PARALLEL_JOB=\"x\" is not a number from 0 to 1 (BUILDKITE_PARALLEL_JOB_COUNT=2)"},
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "0"}},
       "-shard auto: CI_NODE_TOTAL=\"0\" is not a number from 1 to 100000"},
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", ""}},
       "-shard auto: CI_NODE_TOTAL=\"\" is not a number from 1 to 100000"},
  };
  for (const Case& c : cases) {
    base::Result<Shard> s = ParseShard("auto", lookup(c.env));
    EXPECT_EQ(s ? ShardText(s.value()) : s.error().message(), c.result);
  }
}

TEST(Shard, HashIsFnv1a64) {
  // With no bytes the loop does not run, so the result is the offset basis itself.
  EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(Fnv1a64("foobar"), 0x85944171f73967e8ull);
  // Bytes, not characters, and never sign-extended.
  EXPECT_NE(Fnv1a64("\xff"), Fnv1a64("\x7f"));
  // Neither test has a time, so each goes to its hash modulo 3, plus 1 because shards count from
  // 1.
  EXPECT_EQ(SplitTests({{"a", {}}, {"foobar", {}}}, 3),
            (std::vector<uint32_t>{0xaf63dc4c8601ec8cull % 3 + 1, 0x85944171f73967e8ull % 3 + 1}));
}

// Makes n distinct names without times, so SplitTests places them by the hash alone unless a
// caller sets times.
std::vector<ShardTest> names(int n, const std::string& prefix = "Test") {
  std::vector<ShardTest> t;
  for (int i = 0; i < n; i++) t.push_back({prefix + std::to_string(i), std::nullopt});
  return t;
}

TEST(Shard, HashSplitIsStable) {
  std::vector<ShardTest> tests = names(5000);
  const std::vector<uint32_t> before = SplitTests(tests, 7);

  // Adding tests anywhere, or listing them in another order, moves none.
  std::vector<ShardTest> more = tests;
  // The insertion and the reversal change every old test's position, so the results are compared
  // by name through the map and not by index.
  more.insert(more.begin() + 100, {"TestNew", std::nullopt});
  more.push_back({"TestNewer", std::nullopt});
  std::reverse(more.begin(), more.end());
  const std::vector<uint32_t> after = SplitTests(more, 7);
  std::map<std::string, uint32_t> where;
  for (size_t i = 0; i < more.size(); i++) where[more[i].name] = after[i];
  // Eight slots let shards 1 to 7 index directly; slot 0 stays unused.
  std::vector<int> perShard(8, 0);
  for (size_t i = 0; i < tests.size(); i++) {
    EXPECT_EQ(where[tests[i].name], before[i]) << tests[i].name;
    // These two stop the test on a shard out of range, before it is used as an index below.
    ASSERT_GE(before[i], 1u);
    ASSERT_LE(before[i], 7u);
    perShard[before[i]]++;
  }
  // The mean is 714 in integer arithmetic, so each shard may hold 614 to 814 tests. The names are
  // fixed, so the counts are the same on every run.
  for (int k = 1; k <= 7; k++) EXPECT_NEAR(perShard[k], 5000 / 7, 100) << k;
}

// The model: place the timed tests one by one, longest first and then by
// name, scanning every shard for the least load; the others by the hash.
std::vector<uint32_t> model(const std::vector<ShardTest>& tests, uint32_t total) {
  std::map<std::string, uint32_t> placed;
  std::vector<std::pair<int64_t, std::string>> timed;
  std::set<std::string> seen;
  for (const ShardTest& t : tests) {
    // The first entry of a name decides its time, as in SplitTests; later ones are ignored even if
    // their time differs.
    if (!seen.insert(t.name).second) continue;
    if (t.seconds) {
      // The model has neither the upper limit on a time nor the check for NaN, so it agrees with
      // SplitTests only on inputs without such values. The random times below stay under 100
      // seconds.
      timed.push_back({std::llround(std::max(0.0, *t.seconds) * 1e6), t.name});
    } else {
      placed[t.name] = static_cast<uint32_t>(Fnv1a64(t.name) % total) + 1;
    }
  }
  std::sort(timed.begin(), timed.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::vector<int64_t> load(total, 0);
  for (const auto& [micros, name] : timed) {
    uint32_t least = 0;
    for (uint32_t k = 1; k < total; k++) {
      // The strict comparison keeps the lowest shard among equal loads, which the heap gets from
      // ordering its pairs by load and then by number.
      if (load[k] < load[least]) least = k;
    }
    load[least] += micros;
    placed[name] = least + 1;
  }
  std::vector<uint32_t> out;
  // Looking up by name gives repeated entries the shard of their first one.
  for (const ShardTest& t : tests) out.push_back(placed[t.name]);
  return out;
}

TEST(Shard, TimesBalanceLongestFirst) {
  const std::vector<ShardTest> tests = {{"E", 1.0}, {"D", 3.0}, {"C", 3.0}, {"B", 4.0}, {"A", 5.0}};
  // A, B into empty shards; C before D (equal times, by name) into the
  // lighter one; then D, E likewise.
  EXPECT_EQ(SplitTests(tests, 2), (std::vector<uint32_t>{2, 1, 2, 2, 1}));

  // The seed is fixed and the numbers are reduced by modulo, with no library distribution, so a
  // failing round comes back the same on another platform.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    const uint32_t total = 1 + rng() % 9;
    std::vector<ShardTest> t;
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; i++) {
      // Up to 59 entries draw on 50 names, so many rounds hold repeated names, often with
      // different times.
      ShardTest x{"T" + std::to_string(rng() % 50), std::nullopt};
      switch (rng() % 4) {
        case 0: break;                                              // no time: by the hash
        case 1: x.seconds = static_cast<double>(rng() % 4); break;  // many ties
        case 2: x.seconds = (rng() % 100000) / 1000.0; break;
        case 3: x.seconds = -1.5; break;  // as 0
      }
      t.push_back(x);
    }
    ASSERT_EQ(SplitTests(t, total), model(t, total)) << "round " << round;
  }
}

TEST(Shard, NamesOfAShardPartitionTheTests) {
  std::vector<ShardTest> tests = names(300);
  // Every third test gets a time, from 0 to 29.7 seconds, so 100 tests are placed by load and 200
  // by the hash, and the partition is checked over both ways at once.
  for (int i = 0; i < 300; i += 3) tests[static_cast<size_t>(i)].seconds = i / 10.0;
  tests.push_back(tests[5]);  // listed twice, run once
  std::set<std::string> all;
  size_t count = 0;
  for (uint32_t k = 1; k <= 4; k++) {
    const std::vector<std::string> mine = ShardNames(tests, {k, 4});
    count += mine.size();
    all.insert(mine.begin(), mine.end());
  }
  // The sum shows that no name runs twice, although 301 entries went in; the set shows that none
  // is missing.
  EXPECT_EQ(count, 300u);
  EXPECT_EQ(all.size(), 300u);

  // More shards than tests: some shard has none.
  const std::vector<ShardTest> two = {{"TestA", 2.0}, {"TestB", 1.0}};
  // TestA is longest and takes shard 1, TestB the next empty one. The third shard gets an empty
  // list, which is a valid result and not an error.
  EXPECT_EQ(ShardNames(two, {1, 3}), std::vector<std::string>{"TestA"});
  EXPECT_EQ(ShardNames(two, {2, 3}), std::vector<std::string>{"TestB"});
  EXPECT_TRUE(ShardNames(two, {3, 3}).empty());
}

}  // namespace
}  // namespace zu::report
