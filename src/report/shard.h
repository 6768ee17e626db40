// Shards: which part of a run this machine does (-shard K/N, -shard auto
// from the CI server's variables), and the split of the top-level tests
// among N shards that every machine computes alike on its own.
//
// Rules. `-shard K/N`: decimal K and N, 1 <= K <= N <= kMaxShards. `-shard
// auto` takes the first pair of variables whose index is set, in this
// order: CI_NODE_INDEX/CI_NODE_TOTAL (K = index, 1-based),
// CIRCLE_NODE_INDEX/CIRCLE_NODE_TOTAL and
// BUILDKITE_PARALLEL_JOB/BUILDKITE_PARALLEL_JOB_COUNT (K = index + 1,
// 0-based); a total without its index (CI_NODE_TOTAL=1 outside a parallel
// job) is no pair. An index without its total, or a value that is not a
// number in range, is an error naming the variable.
//
// The split. A test without a time goes to shard 1 + (FNV-1a 64 of its
// name's bytes) mod N: offset basis 14695981039346656037, prime
// 1099511628211, each byte XORed in and then multiplied, modulo 2^64; the
// same on every build and platform, and adding or removing a test moves no
// other. Tests with a time (seconds of an earlier run, rounded to whole
// microseconds, negative as 0, at most 10^12) are placed first, longest
// first (equal times by name, bytes compared), each into the shard with the
// least time so far (equal loads: the lowest shard); tests without a time
// (or NaN) follow the hash and add nothing to the loads. A name listed
// twice is one test, placed by its first entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/error.h"

namespace zu::report {

inline constexpr uint32_t kMaxShards = 100000;

struct Shard {
  uint32_t index = 1;  // 1..total
  uint32_t total = 1;
  bool operator==(const Shard&) const = default;
};

// Reads an environment variable: its value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The value of -shard: "K/N", or "auto" read through `env`. Errors:
// "-shard \"0/4\": K must be from 1 to N", "-shard auto: CIRCLE_NODE_TOTAL
// is not set (CIRCLE_NODE_INDEX is)", ...
base::Result<Shard> ParseShard(std::string_view value, const EnvLookup& env);

// `2/4`, as the JUnit property and the messages show a shard.
std::string ShardText(const Shard& s);

// FNV-1a, 64 bits, of `bytes`.
uint64_t Fnv1a64(std::string_view bytes);

// A top-level test to place, with its time from an earlier run if known.
struct ShardTest {
  std::string name;
  std::optional<double> seconds;
};

// The shard (1..total) of each test of `tests`, index for index.
std::vector<uint32_t> SplitTests(const std::vector<ShardTest>& tests, uint32_t total);

// The names `shard` runs, in the order of `tests`, each once.
std::vector<std::string> ShardNames(const std::vector<ShardTest>& tests, const Shard& shard);

}  // namespace zu::report
