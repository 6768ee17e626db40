// The content hash over a single pass of the file: chunks searched for the
// ID, each occurrence zeroed where it stands, the Mach-O signature blanked.
#include "kestrel/find_and_hash.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/stream_read.h"
#include "kestrel/pattern_search.h"
#include "kestrel/signature_window.h"

namespace zu::kestrel {

namespace {

FindResult hashFailure(base::Error err) {
  FindResult res;
  res.err = std::move(err);
  return res;
}

// The overlap area: the ID's length rounded up to a multiple of 128.
int64_t overlapSize(size_t idLen) { return (int64_t(idLen) + 127) / 128 * 128; }

}  // namespace

FindResult FindAndHash(base::ReadSeeker& r, std::string_view id, int64_t bufSize) {
  return findAndHashWith(r, id, bufSize, nullptr);
}

FindResult findAndHashWith(base::ReadSeeker& r, std::string_view id, int64_t bufSize, hashedBytes* seen) {
  if (bufSize == 0) bufSize = defaultChunkSize;
  if (id.empty()) return hashFailure(base::Error::New("kestrel.FindAndHash: empty build ID"));
  if (bufSize < 0 || int64_t(id.size()) > bufSize) {
    return hashFailure(base::Error::New("kestrel.FindAndHash: buffer too small"));
  }

  base::Result<excludedReader> excluded = excludeMachoCodeSignature(r);
  if (!excluded.ok()) return hashFailure(excluded.error());
  excludedReader& in = excluded.value();
  patternSearch search(id);

  const size_t chunk = size_t(bufSize);
  const size_t tiny = size_t(overlapSize(id.size()));
  std::unique_ptr<char[]> storage(new char[tiny + chunk]);
  char* const buf = storage.get();
  auto bytes = [buf](size_t from, size_t to) { return std::string_view(buf + from, to - from); };

  // An occurrence is zeroed where it stands, so the hash takes each chunk in
  // one piece however many occurrences it holds. The search never looks
  // before `start`, so it never sees those zeros.
  FindResult res;
  sha256::Sha256 h;
  auto feed = [&h, seen](std::string_view b) {
    h.Update(b);
    if (seen != nullptr) seen->Take(b);
  };
  size_t start = tiny;  // where the search resumes; also, between chunks, the first byte not yet hashed
  size_t fed = tiny;    // first buffer position not yet hashed
  int64_t offset = 0;   // stream offset of buffer position `tiny`
  for (;;) {
    base::IoResult got = base::ReadFull(in, std::span<char>(buf + tiny, chunk));
    if (got.err && !got.err.Is(base::Eof()) && !got.err.Is(base::UnexpectedEof())) return hashFailure(got.err);
    const size_t end = tiny + got.n;

    for (;;) {
      size_t i = search.Find(bytes(start, end));
      if (i == std::string_view::npos) break;
      res.matches.push_back(offset + int64_t(start + i) - int64_t(tiny));
      std::memset(buf + start + i, 0, id.size());
      start += i + id.size();
    }

    if (got.n < chunk) {
      feed(bytes(fed, end));
      if (base::Error err = h.Final(res.hash)) return hashFailure(err);
      return res;
    }
    // Every occurrence that begins before `chunk` ends inside the buffer and
    // has been found, so the bytes up to there are final.
    start = std::max(start, chunk);
    feed(bytes(fed, start));
    std::memmove(buf, buf + chunk, tiny);
    start -= chunk;
    fed = start;
    offset += int64_t(chunk);
  }
}

std::string HashToString(std::span<const char, sha256::kSha256Size> h) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve(20);
  for (size_t g = 0; g < 15; g += 3) {
    const uint32_t v = uint32_t(static_cast<unsigned char>(h[g])) << 16 |
                       uint32_t(static_cast<unsigned char>(h[g + 1])) << 8 |
                       uint32_t(static_cast<unsigned char>(h[g + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  return out;
}

}  // namespace zu::kestrel
