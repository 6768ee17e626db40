// Shards: the -shard value and the CI servers' variables, the hash split
// and the split balanced by earlier times.
#include "report/shard.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>
#include <unordered_map>
#include <utility>

#include "base/quote.h"

namespace zu::report {

namespace {

// A decimal number of at most nine digits, nothing around it.
std::optional<uint32_t> number(std::string_view s) {
  // Nine digits stay below 2^32, so the sum cannot wrap. Leading zeros are accepted: 002 is 2.
  if (s.empty() || s.size() > 9) return std::nullopt;
  uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n;
}

struct CiVariables {
  const char* index;
  const char* total;
  uint32_t base;  // what the index of the first machine is
};

constexpr CiVariables kCiVariables[] = {
    {"CI_NODE_INDEX", "CI_NODE_TOTAL", 1},
    {"CIRCLE_NODE_INDEX", "CIRCLE_NODE_TOTAL", 0},
    {"BUILDKITE_PARALLEL_JOB", "BUILDKITE_PARALLEL_JOB_COUNT", 0},
};

base::Result<Shard> fromEnv(const EnvLookup& env) {
  for (const CiVariables& v : kCiVariables) {
    const std::optional<std::string> index = env(v.index);
    // Only an unset index moves on to the next pair. Once an index is set, a fault in its pair is
    // an error, even if a later pair would be good.
    if (!index) continue;
    const std::optional<std::string> total = env(v.total);
    const std::string prefix = "-shard auto: ";
    if (!total) return base::Error::New(prefix + v.total + " is not set (" + v.index + " is)");
    const std::optional<uint32_t> n = number(*total);
    // The total is checked before the index, whose range depends on it.
    if (!n || *n < 1 || *n > kMaxShards) {
      return base::Error::New(prefix + v.total + "=" + base::Quote(*total) + " is not a number from 1 to " +
                              std::to_string(kMaxShards));
    }
    const std::optional<uint32_t> k = number(*index);
    // With base 0 and a total of 2, index 1 becomes shard 2, and index 2 is refused since 2 - 0 >=
    // 2.
    if (!k || *k < v.base || *k - v.base >= *n) {
      return base::Error::New(prefix + v.index + "=" + base::Quote(*index) + " is not a number from " +
                              std::to_string(v.base) + " to " + std::to_string(*n - 1 + v.base) + " (" + v.total + "=" +
                              *total + ")");
    }
    return Shard{*k - v.base + 1, *n};
  }
  return base::Error::New(
      "-shard auto: no CI shard variables are set (CI_NODE_INDEX, CIRCLE_NODE_INDEX or BUILDKITE_PARALLEL_JOB, each "
      "with its total)");
}

}  // namespace

base::Result<Shard> ParseShard(std::string_view value, const EnvLookup& env) {
  if (value == "auto") return fromEnv(env);
  const std::string what = "-shard " + base::Quote(value) + ": ";
  // The split is at the first slash, so 2/4/1 leaves 4/1 for N, which number refuses, as it does
  // blanks and signs.
  const size_t slash = value.find('/');
  if (slash == std::string_view::npos) return base::Error::New(what + "want K/N (as in 2/4) or auto");
  const std::optional<uint32_t> k = number(value.substr(0, slash));
  const std::optional<uint32_t> n = number(value.substr(slash + 1));
  if (!k || !n) return base::Error::New(what + "want K/N (as in 2/4) or auto");
  // N is checked first, so that 1/0 is reported as a bad N and not as a K above it.
  if (*n < 1 || *n > kMaxShards) return base::Error::New(what + "N must be from 1 to " + std::to_string(kMaxShards));
  if (*k < 1 || *k > *n) return base::Error::New(what + "K must be from 1 to N");
  return Shard{*k, *n};
}

std::string ShardText(const Shard& s) { return std::to_string(s.index) + "/" + std::to_string(s.total); }

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    // Without the cast, a byte above 0x7f could be sign-extended where char is signed, and the
    // hash would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::vector<uint32_t> SplitTests(const std::vector<ShardTest>& tests, uint32_t total) {
  // 0 stands for not placed yet, as shards count from 1. A total of 0 returns these zeros and
  // avoids the modulo by zero below.
  std::vector<uint32_t> shard(tests.size(), 0);
  if (total == 0) return shard;

  // One time per name (a name listed twice keeps its first), the timed
  // ones sorted longest first, then by name.
  std::unordered_map<std::string_view, size_t> first;
  std::vector<std::pair<int64_t, size_t>> timed;  // (microseconds, first index)
  for (size_t i = 0; i < tests.size(); i++) {
    // A repeated name keeps its 0 until the last loop. The keys are views into tests, which
    // outlives the map.
    if (!first.try_emplace(tests[i].name, i).second) continue;
    const std::optional<double>& s = tests[i].seconds;
    // NaN has to be sorted out here, since clamping would not remove it. An infinite time becomes
    // the upper limit below.
    if (!s || std::isnan(*s)) {
      shard[i] = static_cast<uint32_t>(Fnv1a64(tests[i].name) % total) + 1;
      continue;
    }
    // At most 10^12 microseconds (11.6 days), so that no sum overflows.
    const double micros = std::clamp(*s * 1e6, 0.0, 1e12);
    timed.emplace_back(std::llround(micros), i);
  }
  // Names are unique here, so no two entries tie and each machine gets the same order however its
  // list is arranged.
  std::sort(timed.begin(), timed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return tests[a.second].name < tests[b.second].name;
  });

  // The least-loaded shard on top, the lowest of equal ones.
  using Load = std::pair<int64_t, uint32_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
  // A test goes to the lowest of the least-loaded shards, so three timed tests can reach only the
  // first three. Leaving out the rest keeps the heap small when total is large.
  for (uint32_t k = 0; k < total && k < timed.size(); k++) loads.push({0, k});
  for (const auto& [micros, i] : timed) {
    Load least = loads.top();
    loads.pop();
    shard[i] = least.second + 1;
    // The cap leaves room for one more time of up to 10^12 without overflow.
    least.first = std::min<int64_t>(least.first + micros, int64_t{1} << 62);
    loads.push(least);
  }

  for (size_t i = 0; i < tests.size(); i++) {
    // The first entry of a name was placed above, so its shard is known by now.
    if (shard[i] == 0) shard[i] = shard[first.at(tests[i].name)];
  }
  return shard;
}

std::vector<std::string> ShardNames(const std::vector<ShardTest>& tests, const Shard& shard) {
  const std::vector<uint32_t> split = SplitTests(tests, shard.total);
  std::vector<std::string> names;
  std::unordered_map<std::string_view, bool> seen;
  for (size_t i = 0; i < tests.size(); i++) {
    // Entries of the same name share a shard, so the split alone would list a repeated name twice.
    if (split[i] == shard.index && seen.try_emplace(tests[i].name, true).second) names.push_back(tests[i].name);
  }
  return names;
}

}  // namespace zu::report
