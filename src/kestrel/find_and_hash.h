// The write mode's pass over the file: one read that finds every place of
// the build ID and hashes the file with those places as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/place_search.h"
#include "kestrel/signature_window.h"
#include "sha256/sha256.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// Chunk size of a pass when the caller passes 0.
inline constexpr int64_t defaultChunkSize = 0x7c00;

// How many places a pass keeps, by default: past them it only counts, and
// the write pass finds the rest again, so that memory stays flat however
// many places a file holds (8 MiB of offsets at most).
inline constexpr size_t kKeptPlaces = size_t{1} << 20;

// What a pass found: the first places (file offsets, in increasing order,
// never overlapping), how many there are in all, and the hash; and the
// window it read as zeros.
struct foundPlaces {
  std::vector<int64_t> kept;
  int64_t count = 0;
  sha256::Sha256Digest hash{};
  byteWindow window;

  // Whether every place is among the kept ones.
  bool complete() const { return count == int64_t(kept.size()); }
};

// How a pass goes.
struct passSettings {
  int64_t bufSize = 0;        // the chunk size; 0: defaultChunkSize
  size_t keep = kKeptPlaces;  // places kept at most
  int64_t from = 0;           // the file offset the pass begins at
  bool hash = true;           // whether to hash; without, the hash stays zero
  // When set, called with every place, in file order, as it is found; an
  // error ends the pass with that error.
  std::function<base::Error(int64_t)> onPlace;
};

// The pass every hash and every search of the write mode goes through:
// reads `r` from `settings.from` to the end in chunks, finds the places of
// `search` (the leftmost, then the leftmost behind it, and so on) with the
// bytes of `window` read as zeros, and hashes (SHA-256) the stream read with
// every place as zeros too. Fails on a search for empty places, on places
// longer than the chunk ("kestrel.FindAndHash: buffer too small"), on read
// failures other than the end of the data and on failures of the hash
// library.
base::Result<foundPlaces> findAndHashPlaces(base::ReadSeeker& r, placeSearch& search, byteWindow window,
                                            const passSettings& settings);

// The hash pass of a fresh rewrite: the places of `id` in the whole file,
// with the code signature of a Mach-O file read as zeros, in chunks of
// `bufSize` bytes (0: defaultChunkSize), the first `keep` places kept. Fails
// as findAndHashPlaces does, on an empty `id`, and on a signature over the
// Mach-O header and load commands (errSignatureOverHeader).
base::Result<foundPlaces> FindAndHash(base::ReadSeeker& r, std::string_view id, int64_t bufSize,
                                      size_t keep = kKeptPlaces);

// The 20-character content part of a build ID: the base64url text of the
// first 15 bytes of `h`.
std::string HashToString(std::span<const char, sha256::kSha256Size> h);

}  // namespace zu::kestrel
