// SHA-256 over byte strings: one reusable hashing state that is reset, fed
// and finished as often as needed. The host half (sha256_openssl.cc,
// sha256_win.cc) supplies the arithmetic; sha256.cc what is built on it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "zu/base/error.h"

namespace zu::sha256 {

inline constexpr size_t kSha256Size = 32;

using Sha256Digest = std::array<char, kSha256Size>;

// A SHA-256 state. It is created once and reset for every new message, so
// hashing many small messages (one per page, say) allocates nothing after
// construction. The state is not shared between threads.
//
// The hash library can fail (no SHA-256 to be had, no memory). Such a
// failure never ends the program: the state remembers the first one, the
// calls after it do nothing, and Final reports it.
class Sha256 {
 public:
  // A state ready to take the bytes of a first message.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts a new message, dropping whatever was fed before (and a failure
  // of the last message, though not one of making the state).
  void Reset();
  // Feeds bytes of the current message.
  void Update(std::string_view bytes);
  // Writes the digest of the current message into `out`, or zeros and the
  // hash library's failure. Call Reset before feeding the next message.
  base::Error Final(std::span<char, kSha256Size> out);

  // The digest of one whole message.
  static base::Result<Sha256Digest> Sum(std::string_view bytes);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zu::sha256
