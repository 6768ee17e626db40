// The in-memory file of ReadBuildIdFromMemory: plain copies out of the bytes,
// and the end of the data where the bytes end.
#include "kestrel/memory_reader.h"

#include <algorithm>
#include <cstring>

namespace zu::kestrel {

namespace {
const base::Error& negativeOffset() {
  static const base::Error err = base::Error::New("negative offset");
  return err;
}
}  // namespace

size_t memoryReader::copyAt(std::span<char> buf, int64_t off) const {
  const uint64_t size = bytes_.size();
  const uint64_t at = static_cast<uint64_t>(off);
  const size_t n = at >= size ? 0 : static_cast<size_t>(std::min<uint64_t>(buf.size(), size - at));
  if (n > 0) std::memcpy(buf.data(), bytes_.data() + at, n);
  return n;
}

base::IoResult memoryReader::ReadAt(std::span<char> buf, int64_t off) {
  if (off < 0) return {0, negativeOffset()};
  const size_t n = copyAt(buf, off);
  if (n == buf.size()) return {n, base::Error()};
  return {n, base::Eof()};
}

base::IoResult memoryReader::Read(std::span<char> buf) {
  const size_t n = copyAt(buf, pos_);
  pos_ += static_cast<int64_t>(n);
  if (n > 0 || buf.empty()) return {n, base::Error()};
  return {0, base::Eof()};
}

base::Error memoryReader::Seek(int64_t off) {
  if (off < 0) return negativeOffset();
  pos_ = off;
  return base::Error();
}

}  // namespace zu::kestrel
