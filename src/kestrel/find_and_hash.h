// The write mode's hash pass: one read of the file that finds every
// occurrence of the build ID and hashes the file with them as zeros.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sha256/sha256.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// Chunk size of FindAndHash when the caller passes 0.
inline constexpr int64_t defaultChunkSize = 0x7c00;

// The occurrences of an ID (file offsets in increasing order, never
// overlapping) and the content hash; or an error, with no matches and a
// zero hash.
struct FindResult {
  std::vector<int64_t> matches;
  sha256::Sha256Digest hash{};
  base::Error err;
};

// Reads `r` from its current position to the end in chunks of `bufSize`
// bytes (0: defaultChunkSize) and returns the offsets of the occurrences of
// `id` and the SHA-256 of the stream with every occurrence as zeros. When
// `r` holds a Mach-O file with a code signature, the signature's bytes read
// as zeros too. Fails on an empty `id`, on an `id` longer than `bufSize`, on
// a signature over the Mach-O header and load commands
// (errSignatureOverHeader), on read failures other than the end of the data
// and on failures of the hash library.
FindResult FindAndHash(base::ReadSeeker& r, std::string_view id, int64_t bufSize);

// What sees the bytes that FindAndHash hashes, each once and in stream
// order: the stream with every occurrence of the ID, and any code signature,
// as zeros.
class hashedBytes {
 public:
  virtual ~hashedBytes() = default;
  virtual void Take(std::string_view bytes) = 0;
};

// FindAndHash that also hands every hashed byte to `seen` (when not null).
FindResult findAndHashWith(base::ReadSeeker& r, std::string_view id, int64_t bufSize, hashedBytes* seen);

// The 20-character content part of a build ID: the base64url text of the
// first 15 bytes of `h`.
std::string HashToString(std::span<const char, sha256::kSha256Size> h);

}  // namespace zu::kestrel
