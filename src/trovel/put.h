// Copying a piece of fixed text into a line being written, for the writers
// of an event's JSON.
#pragma once

#include <cstring>
#include <string_view>

namespace zu::trovel {

// Writes `s` at `p` and returns the end of what it wrote.
inline char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace zu::trovel
