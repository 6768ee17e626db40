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
constexpr size_t kFirstSize = 256;
}  // namespace

void lineStorage::hold(size_t n) {
  if (n <= size_) return;
  const size_t size = std::min(cap_, std::max({n, 2 * size_, kFirstSize}));
  // Padded storage, zeroed, so that the bytes a scan reads past the end are
  // never unset.
  std::unique_ptr<char[]> bigger(new char[size + kReadSlack]());
  if (len_ != 0) std::memcpy(bigger.get(), b_.get(), len_);
  b_ = std::move(bigger);
  size_ = size;
}

size_t benchmarkPieceEnd(const char* b, size_t i, size_t n) {
  // The name starts the line and a tab follows it: most unfinished lines
  // fail that before any search for the tab.
  if (n - i <= benchmark.size() || std::memcmp(b + i, benchmark.data(), benchmark.size()) != 0) return 0;
  const char* const tab = static_cast<const char*>(std::memchr(b + i, '\t', n - i));
  if (tab == nullptr) return 0;
  const size_t t = static_cast<size_t>(tab - b);
  std::string_view name(b + i, t - i);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return isBenchmarkName(name) ? t + 1 : 0;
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
