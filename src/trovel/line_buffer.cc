// The line buffer: fixed storage, a scan for line feeds and for the tab that
// ends a benchmark's name, and cuts that never split a character.
#include "trovel/line_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/utf8.h"
#include "trovel/byte_scan.h"

namespace zu::trovel {
namespace {

template <class scan>
const char* findLineFeedWith(const char* from, const char* end) {
  const auto* in = reinterpret_cast<const unsigned char*>(from);
  const auto* const stop = reinterpret_cast<const unsigned char*>(end);
  for (; in < stop; in += 16) {
    uint32_t bits = scan::lineFeeds(in);
    if (const size_t rest = static_cast<size_t>(stop - in); rest < 16) bits &= (1u << rest) - 1;
    if (bits != 0) return reinterpret_cast<const char*>(in) + std::countr_zero(bits);
  }
  return nullptr;
}

}  // namespace

const char* findLineFeed(const char* from, const char* end) { return findLineFeedWith<hostScan>(from, end); }

const char* findLineFeedPortable(const char* from, const char* end) {
  return findLineFeedWith<portableScan>(from, end);
}

namespace {
constexpr size_t kFirstSize = 256;
}  // namespace

lineBuffer::lineBuffer(size_t capacity, callback line, callback part)
    : cap_(capacity), line_(std::move(line)), part_(std::move(part)) {}

// Storage for `n` held bytes (at most the capacity), the held ones kept.
void lineBuffer::hold(size_t n) {
  if (n <= size_) return;
  const size_t size = std::min(cap_, std::max({n, 2 * size_, kFirstSize}));
  // Zeroed, so that the bytes a scan reads past the end are never unset.
  std::unique_ptr<char[]> bigger(new char[size + kReadSlack]());
  if (len_ != 0) std::memcpy(bigger.get(), b_.get(), len_);
  b_ = std::move(bigger);
  size_ = size;
}

// Bytes are scanned in windows of at most the capacity: the held bytes plus
// as much of the chunk as fits. While nothing is held and a whole window of
// the chunk is followed by kReadSlack more of its bytes, the window is
// scanned where it lies; otherwise it goes through the storage, which has
// that much room after it. Either way a scan may read past the window's end.
void lineBuffer::write(std::string_view chunk) {
  while (!chunk.empty()) {
    if (len_ == 0 && chunk.size() >= cap_ + kReadSlack) {
      chunk.remove_prefix(scan(chunk.data(), cap_));
      continue;
    }
    const size_t n = std::min(chunk.size(), cap_ - len_);
    hold(len_ + n);
    std::memcpy(b_.get() + len_, chunk.data(), n);
    // The bytes held before hold no line feed: a stream that arrives a few
    // bytes at a time is not scanned again from the start of its line.
    const size_t fresh = len_;
    len_ += n;
    chunk.remove_prefix(n);
    const size_t used = scan(b_.get(), len_, fresh);
    if (used != 0) std::memmove(b_.get(), b_.get() + used, len_ - used);
    len_ -= used;
  }
}

// Scans one window of `n` bytes: passes on every complete line, then the
// start of a benchmark line waiting at its tab, or, when the window is full
// and holds no line feed, as much of it as ends on a character boundary.
// Returns how many bytes from the start of the window were passed on. The
// first `noLineFeed` bytes are known to hold no line feed.
size_t lineBuffer::scan(const char* b, size_t n, size_t noLineFeed) {
  size_t i = 0;
  while (i < n) {
    const char* nl = findLineFeed(b + std::max(i, noLineFeed), b + n);
    if (nl == nullptr) break;
    const size_t end = static_cast<size_t>(nl - b) + 1;
    const std::string_view piece(b + i, end - i);
    i = end;
    if (mid_) {
      mid_ = false;
      part_(piece);
    } else {
      line_(piece);
    }
  }
  if (!mid_ && i < n) {
    if (const char* tab = static_cast<const char*>(std::memchr(b + i, '\t', n - i))) {
      const size_t t = static_cast<size_t>(tab - b);
      std::string_view name(b + i, t - i);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (isBenchmarkName(name)) {
        const std::string_view piece(b + i, t + 1 - i);
        i = t + 1;
        mid_ = true;
        part_(piece);
      }
    }
  }
  if (i == 0 && n == cap_) {
    size_t k = trimUTF8(std::string_view(b, n));
    if (k == 0) k = n;  // only a capacity under four bytes could get here
    part_(std::string_view(b, k));
    mid_ = true;
    return k;
  }
  return i;
}

void lineBuffer::flush() {
  if (len_ == 0) return;
  const size_t n = len_;
  len_ = 0;
  part_(std::string_view(b_.get(), n));
}

bool isBenchmarkName(std::string_view b) {
  if (!b.starts_with(benchmark)) return false;
  b.remove_prefix(benchmark.size());
  if (b.empty()) return true;
  return !base::IsLower(base::DecodeRune(b).r);
}

size_t trimUTF8(std::string_view b) {
  const size_t n = b.size();
  for (size_t d = 1; d <= 3 && d <= n; d++) {
    const unsigned char c = static_cast<unsigned char>(b[n - d]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking
    if ((c & 0xE0) == 0xC0) return d < 2 ? n - d : n;
    if ((c & 0xF0) == 0xE0) return d < 3 ? n - d : n;
    if ((c & 0xF8) == 0xF0) return d < 4 ? n - d : n;
    return n;
  }
  return n;
}

}  // namespace zu::trovel
