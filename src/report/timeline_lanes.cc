// Lane assignment by a sweep over the tests' starts: which lanes are free
// at the moment, and which hold nothing from then on, kept as the sweep
// goes, each lane's held stretches in a map for the check of a test's
// later stretches.
#include "report/timeline_lanes.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <set>
#include <tuple>

namespace zu::report {

namespace {

// A stretch as a lane holds it: [from, to), at least a nanosecond long.
Stretch held(const Stretch& s) { return {s.from, std::max(s.to, s.from + 1)}; }

struct lane {
  std::map<int64_t, int64_t> held;  // from -> to, none overlapping
  int64_t until = 0;                // the end of its last stretch

  bool fits(const Stretch& s) const {
    auto next = held.lower_bound(s.from);
    if (next != held.end() && next->first < s.to) return false;
    return next == held.begin() || std::prev(next)->second <= s.from;
  }
};

}  // namespace

std::vector<Stretch> RunningStretches(int64_t start, int64_t end, const std::vector<Stretch>& pauses) {
  std::vector<Stretch> out;
  int64_t from = start;
  for (const Stretch& p : pauses) {
    const int64_t a = std::clamp(p.from, from, end), b = std::clamp(p.to, a, end);
    if (a > from) out.push_back({from, a});
    from = b;
  }
  if (end > from || out.empty()) out.push_back({from, std::max(from, end)});
  return out;
}

std::vector<size_t> AssignLanes(const std::vector<std::vector<Stretch>>& running) {
  std::vector<size_t> laneOf(running.size());
  std::vector<lane> lanes;
  // Changes of lanes at times to come: (time, 1 when it becomes held, lane);
  // at one time a lane is let go before it is taken again.
  using change = std::tuple<int64_t, int, size_t>;
  std::priority_queue<change, std::vector<change>, std::greater<>> changes;
  // (until, lane) of every lane placed in, for the lanes that hold nothing
  // from a time on; stale entries are skipped.
  using end = std::pair<int64_t, size_t>;
  std::priority_queue<end, std::vector<end>, std::greater<>> ends;
  std::set<size_t> free, done;  // free at the sweep's time; holding nothing after it
  for (size_t i = 0; i < running.size(); i++) {
    const std::vector<Stretch>& mine = running[i];
    if (mine.empty()) continue;
    const int64_t now = mine.front().from;
    while (!changes.empty() && std::get<0>(changes.top()) <= now) {
      const auto [t, take, l] = changes.top();
      changes.pop();
      if (take) {
        free.erase(l);
      } else {
        free.insert(l);
      }
    }
    while (!ends.empty() && ends.top().first <= now) {
      const auto [t, l] = ends.top();
      ends.pop();
      if (lanes[l].until == t) done.insert(l);
    }
    size_t chosen = lanes.size(), tries = 0;
    for (auto it = free.begin(); it != free.end() && tries < kLaneTries; ++it, ++tries) {
      const lane& l = lanes[*it];
      if (std::all_of(mine.begin(), mine.end(), [&](const Stretch& s) { return l.fits(held(s)); })) {
        chosen = *it;
        break;
      }
    }
    if (chosen == lanes.size() && tries == kLaneTries && !done.empty()) chosen = *done.begin();
    if (chosen == lanes.size()) {
      lanes.emplace_back();
      free.insert(chosen);
    }
    lane& l = lanes[chosen];
    for (const Stretch& s : mine) {
      const Stretch h = held(s);
      l.held.emplace(h.from, h.to);
      l.until = std::max(l.until, h.to);
      changes.emplace(h.from, 1, chosen);
      changes.emplace(h.to, 0, chosen);
    }
    done.erase(chosen);
    ends.emplace(l.until, chosen);
    laneOf[i] = chosen;
  }
  return laneOf;
}

}  // namespace zu::report
