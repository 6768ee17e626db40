// The write mode's two steps: FindAndHash finds every occurrence of a build
// ID and hashes the file with those occurrences (and any Mach-O code
// signature) as zeros; Rewrite writes the new ID back and re-signs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "codesign/codesign.h"
#include "objfile/macho.h"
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
  base::Sha256Digest hash{};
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
std::string HashToString(std::span<const char, base::kSha256Size> h);

// Writes `id` at every offset of `pos` (in increasing order, never
// overlapping), in that order, then, for a Mach-O file whose code signature
// has exactly the size a fresh one takes, writes a fresh ad-hoc signature
// over it. Only the bytes of the occurrences and of the signature are
// written: occurrences with no byte between them go in one write of at most
// 1 MiB, every other one in a write of its own. The signature is made from
// the file's sequential reads, which must start at offset 0. A
// signature of another size, a file without a __TEXT segment, or a signature
// that does not lie wholly inside the file is left alone; a signature over
// the header and load commands fails (errSignatureOverHeader) before
// anything is written.
base::Error Rewrite(base::FileIo& w, std::span<const int64_t> pos, std::string_view id);

// Rewrite, but the first occurrence is written after all the others: a run
// cut short leaves the first occurrence, where readers usually find the ID,
// as it was, and a write torn part-way is then never the only trace of the
// new ID unless it was the run's first.
base::Error rewriteFirstLast(base::FileIo& w, std::span<const int64_t> pos, std::string_view id);

// Whether `id` stands at every offset of `pos` (in increasing order, never
// overlapping). Occurrences up to 4096 bytes apart are read together, in
// reads of at most 1 MiB. False too when the data ends before an occurrence.
base::Result<bool> HoldsAt(base::ReaderAt& r, std::span<const int64_t> pos, std::string_view id);

// A code-signature window that covers any byte of the Mach-O header or load
// commands, which a signature written there would destroy.
extern const base::Error errSignatureOverHeader;

// A Mach-O file's header, first usable code-signature command and first
// __TEXT segment (nothing else of its load commands), and that command.
struct MachoSignature {
  objfile::MachoFile file;
  codesign::CodeSigCmd cmd;
};

// The Mach-O file behind `r` and its code-signature command. Nothing when
// `r` is no Mach-O file or has no such command; neither is an error. Fails
// with errSignatureOverHeader when the signature's window covers the header
// or the load commands.
base::Result<std::optional<MachoSignature>> findMachoCodeSignature(base::ReaderAt& r);

// A sequential reader that passes on another one's bytes, except that the
// stream bytes from `start` up to `end` read as zeros.
class excludedReader final : public base::Reader {
 public:
  excludedReader() = default;  // a placeholder: reads nothing
  excludedReader(base::Reader& r, int64_t start, int64_t end) : r_(&r), start_(start), end_(end) {}
  base::IoResult Read(std::span<char> p) override;

 private:
  base::Reader* r_ = nullptr;
  int64_t off_ = 0;  // stream offset of the next byte
  int64_t start_ = 0;
  int64_t end_ = 0;
};

// `r` with the code signature of the Mach-O file it holds, if any, reading
// as zeros. Without a signature the window is empty and every byte passes
// unchanged. Fails as findMachoCodeSignature does.
base::Result<excludedReader> excludeMachoCodeSignature(base::ReadSeeker& r);

}  // namespace zu::kestrel
