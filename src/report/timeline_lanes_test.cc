// The timeline's lanes: as many as the most tests running at once, paused
// stretches left to others, and in time for many tests paused together.
#include "report/timeline_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zu::report {
namespace {

using Runs = std::vector<std::vector<Stretch>>;

// The most stretches of `runs` held at one time, each held as the lanes
// hold it.
size_t mostAtOnce(const Runs& runs) {
  std::vector<std::pair<int64_t, int>> edges;
  for (const auto& r : runs) {
    for (const Stretch& s : r) {
      edges.push_back({s.from, 1});
      edges.push_back({std::max(s.to, s.from + 1), -1});
    }
  }
  std::sort(edges.begin(), edges.end());
  int now = 0, most = 0;
  for (const auto& [t, d] : edges) most = std::max(most, now += d);
  return static_cast<size_t>(most);
}

// No two tests in a lane run at one time.
void expectApart(const Runs& runs, const std::vector<size_t>& lanes) {
  for (size_t i = 0; i < runs.size(); i++) {
    for (size_t j = i + 1; j < runs.size(); j++) {
      if (lanes[i] != lanes[j]) continue;
      for (const Stretch& a : runs[i]) {
        for (const Stretch& b : runs[j]) {
          const bool overlap = a.from < std::max(b.to, b.from + 1) && b.from < std::max(a.to, a.from + 1);
          EXPECT_FALSE(overlap) << "tests " << i << " and " << j << " in lane " << lanes[i];
        }
      }
    }
  }
}

TEST(RunningStretches, PausesCutOut) {
  struct Case {
    const char* what;
    int64_t start, end;
    std::vector<Stretch> pauses;
    std::vector<std::pair<int64_t, int64_t>> want;
  } cases[] = {
      {"no pause", 0, 10, {}, {{0, 10}}},
      {"paused inside", 0, 10, {{2, 4}, {6, 7}}, {{0, 2}, {4, 6}, {7, 10}}},
      {"paused at once, to the end", 0, 10, {{0, 10}}, {{10, 10}}},
      {"pauses beyond the span cut to it", 5, 10, {{0, 6}, {9, 20}}, {{6, 9}}},
      {"no length", 3, 3, {}, {{3, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const Stretch& s : RunningStretches(c.start, c.end, c.pauses)) got.push_back({s.from, s.to});
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(AssignLanes, FirstFreeLane) {
  struct Case {
    const char* what;
    Runs runs;
    std::vector<size_t> want;
  } cases[] = {
      {"in sequence, ends touching starts", {{{0, 5}}, {{5, 9}}, {{9, 9}}, {{10, 12}}}, {0, 0, 0, 0}},
      {"overlapping, a lane freed and taken again",
       {{{0, 10}}, {{1, 4}}, {{2, 8}}, {{5, 6}}, {{9, 11}}},
       {0, 1, 2, 1, 1}},
      {"two of no length at one time", {{{3, 3}}, {{3, 3}}, {{4, 4}}}, {0, 1, 0}},
      // A is paused from 2 to 6: B fits in its pause, C would still run
      // when A goes on, D starts after A.
      {"a paused stretch left to others", {{{0, 2}, {6, 10}}, {{3, 5}}, {{5, 7}}, {{10, 11}}}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssignLanes(c.runs), c.want) << c.what;
  }
}

// A parent whose parallel subtests all pause at their start and then run
// four at a time: a lane for the parent and four for the subtests, however
// many wait.
TEST(AssignLanes, ParallelSubtestsWaitWithoutLanes) {
  Runs runs;
  runs.push_back({{0, 100000}});  // the parent, running until its last subtest ends
  const int n = 400, at = 4;
  std::vector<int64_t> slots(at, 1000);
  for (int i = 0; i < n; i++) {
    const int64_t run = 1 + i;  // run and pause at once, in turn
    int64_t& slot = *std::min_element(slots.begin(), slots.end());
    const int64_t cont = slot, len = 30 + (i * 37) % 200;
    runs.push_back({{run, run}, {cont, cont + len}});
    slot = cont + len;
  }
  const std::vector<size_t> lanes = AssignLanes(runs);
  expectApart(runs, lanes);
  EXPECT_EQ(*std::max_element(lanes.begin(), lanes.end()) + 1, mostAtOnce(runs));
  EXPECT_EQ(mostAtOnce(runs), size_t{at + 1});
}

// Many tests paused at once, each to run while all the others do: every
// lane but a new one is free at each start and none fits. The tries stop
// at kLaneTries, so that such a run takes time in proportion to its
// tests, and each test still has a lane of its own.
TEST(AssignLanes, ManyPausedAtOnce) {
  Runs runs;
  const int64_t n = 20000;
  for (int64_t i = 0; i < n; i++) runs.push_back({{i, i}, {2 * n + i, 4 * n}});
  const std::vector<size_t> lanes = AssignLanes(runs);
  std::vector<size_t> want(n);
  for (size_t i = 0; i < want.size(); i++) want[i] = i;
  EXPECT_EQ(lanes, want);
  EXPECT_EQ(mostAtOnce(runs), static_cast<size_t>(n));
}

}  // namespace
}  // namespace zu::report
