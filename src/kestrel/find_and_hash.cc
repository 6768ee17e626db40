// The pass over the file: chunks searched for places, each place zeroed where
// it stands, the Mach-O signature blanked, the bytes hashed once each.
#include "kestrel/find_and_hash.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/stream_read.h"

namespace zu::kestrel {

namespace {

// The overlap area: the length of a place rounded up to a multiple of 128.
size_t overlapSize(size_t len) { return (len + 127) / 128 * 128; }

// Places of `len` bytes in chunks of `bufSize` (0: the default).
base::Error checkSizes(size_t len, int64_t bufSize) {
  if (len == 0) return base::Error::New("kestrel.FindAndHash: empty build ID");
  if (bufSize == 0) bufSize = defaultChunkSize;
  if (bufSize < 0 || int64_t(len) > bufSize) return base::Error::New("kestrel.FindAndHash: buffer too small");
  return base::Error();
}

}  // namespace

base::Result<foundPlaces> findAndHashPlaces(base::ReadSeeker& r, placeSearch& search, byteWindow window,
                                            const passSettings& settings) {
  const size_t len = search.size();
  if (base::Error err = checkSizes(len, settings.bufSize)) return err;
  const int64_t bufSize = settings.bufSize == 0 ? defaultChunkSize : settings.bufSize;
  if (base::Error err = r.Seek(settings.from)) return err;
  excludedReader in(r, window, settings.from);

  const size_t chunk = size_t(bufSize);
  const size_t tiny = overlapSize(len);
  std::unique_ptr<char[]> storage(new char[tiny + chunk]);
  char* const buf = storage.get();
  auto bytes = [buf](size_t from, size_t to) { return std::string_view(buf + from, to - from); };

  // A place is zeroed where it stands, so the hash takes each chunk in one
  // piece however many places it holds. The search never looks before
  // `start`, so it never sees those zeros.
  foundPlaces res;
  res.window = window;
  sha256::Sha256 h;
  auto feed = [&h, &settings](std::string_view b) {
    if (settings.hash) h.Update(b);
  };
  size_t start = tiny;             // where the search resumes; also, between chunks, the first byte not yet hashed
  size_t fed = tiny;               // first buffer position not yet hashed
  int64_t offset = settings.from;  // stream offset of buffer position `tiny`
  for (;;) {
    base::IoResult got = base::ReadFull(in, std::span<char>(buf + tiny, chunk));
    if (got.err && !got.err.Is(base::Eof()) && !got.err.Is(base::UnexpectedEof())) return got.err;
    const size_t end = tiny + got.n;

    for (;;) {
      size_t i = search.Find(bytes(start, end));
      if (i == std::string_view::npos) break;
      const int64_t place = offset + int64_t(start + i) - int64_t(tiny);
      if (res.kept.size() < settings.keep) res.kept.push_back(place);
      res.count++;
      if (settings.onPlace) {
        if (base::Error err = settings.onPlace(place)) return err;
      }
      std::memset(buf + start + i, 0, len);
      start += i + len;
    }

    if (got.n < chunk) {
      feed(bytes(fed, end));
      if (settings.hash) {
        if (base::Error err = h.Final(res.hash)) return err;
      }
      return res;
    }
    // Every place that begins before `chunk` ends inside the buffer and has
    // been found, so the bytes up to there are final.
    start = std::max(start, chunk);
    feed(bytes(fed, start));
    std::memmove(buf, buf + chunk, tiny);
    start -= chunk;
    fed = start;
    offset += int64_t(chunk);
  }
}

base::Result<foundPlaces> FindAndHash(base::ReadSeeker& r, std::string_view id, int64_t bufSize, size_t keep) {
  if (base::Error err = checkSizes(id.size(), bufSize)) return err;
  base::Result<byteWindow> window = signatureWindow(r);
  if (!window.ok()) return window.error();
  placeSearch search(id);
  passSettings settings;
  settings.bufSize = bufSize;
  settings.keep = keep;
  return findAndHashPlaces(r, search, window.value(), settings);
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
