// Helpers for the tests of the hash pass and the rewrite: filler text that
// holds no digit, the SHA-256 of a string, and a plain reference scan.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sha256/sha256.h"

namespace zu::kestrel::testing {

inline std::string Sum(std::string_view s) {
  base::Result<sha256::Sha256Digest> d = sha256::Sha256::Sum(s);
  EXPECT_TRUE(d.ok()) << d.error().message();
  return std::string(d.value().data(), d.value().size());
}

// One left-to-right scan: the leftmost occurrence at or after the current
// position, resuming right behind it; the hash of the content with every
// occurrence zeroed.
inline std::pair<std::vector<int64_t>, std::string> Reference(std::string content, std::string_view id) {
  std::vector<int64_t> matches;
  for (size_t at = content.find(id); at != std::string::npos; at = content.find(id, at + id.size())) {
    matches.push_back(int64_t(at));
    std::fill_n(content.begin() + at, id.size(), '\0');
  }
  return {matches, Sum(content)};
}

inline std::string Filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 31 + i / 97) % 26);
  return s;
}

}  // namespace zu::kestrel::testing
