// The in-memory file of the tests: plain copies within the data, and the
// injected fault wherever a request reaches the faulty offset.
#include "testing/memory_file.h"

#include <algorithm>
#include <cstring>

namespace zu::testing {

namespace {
const base::Error& negativeOffset() {
  static const base::Error err = base::Error::New("negative offset");
  return err;
}
}  // namespace

int64_t MemoryFile::limit() const {
  const int64_t size = static_cast<int64_t>(data_.size());
  // A fault beyond the data does not extend it: reads still end at the real size.
  return faultAt_ ? std::min(*faultAt_, size) : size;
}

base::IoResult MemoryFile::ReadAt(std::span<char> buf, int64_t off) {
  // Logged before the checks, so a refused or short request is in the log too.
  if (keepLog_) log_.push_back({Op::kReadAt, off, buf.size()});
  if (off < 0) return {0, negativeOffset()};
  const int64_t end = limit();
  // The offset is compared first because a negative difference would wrap to a huge size_t.
  const size_t n = off >= end ? 0 : std::min(buf.size(), static_cast<size_t>(end - off));
  if (n > 0) std::memcpy(buf.data(), data_.data() + off, n);
  bytesRead_ += n;
  // A full read succeeds even when it ends right at the fault. With a fault at 4, three bytes from
  // offset 1 succeed, while six from there give three and the error.
  if (n == buf.size()) return {n, base::Error()};
  if (faultAt_ && faultErr_ && off + static_cast<int64_t>(n) >= *faultAt_) return {n, faultErr_};
  return {n, base::Eof()};
}

base::IoResult MemoryFile::Read(std::span<char> buf) {
  if (keepLog_) log_.push_back({Op::kRead, pos_, buf.size()});
  const int64_t end = limit();
  const size_t n = pos_ >= end ? 0 : std::min(buf.size(), static_cast<size_t>(end - pos_));
  if (n > 0) std::memcpy(buf.data(), data_.data() + pos_, n);
  bytesRead_ += n;
  pos_ += static_cast<int64_t>(n);
  // Unlike ReadAt, a partial read reports no error; the fault or end of file comes with the next
  // call, which delivers nothing.
  if (n > 0 || buf.empty()) return {n, base::Error()};
  if (faultAt_ && faultErr_ && pos_ >= *faultAt_) return {0, faultErr_};
  return {0, base::Eof()};
}

base::IoResult MemoryFile::WriteAt(std::string_view bytes, int64_t off) {
  if (keepLog_) log_.push_back({Op::kWriteAt, off, bytes.size()});
  if (off < 0) return {0, negativeOffset()};
  size_t n = bytes.size();
  // Only the fault limits a write, not the current size. With a fault at 4, three bytes at offset
  // 2 store two and report the failure.
  if (faultAt_) n = off >= *faultAt_ ? 0 : std::min(n, static_cast<size_t>(*faultAt_ - off));
  if (n > 0) {
    const size_t end = static_cast<size_t>(off) + n;
    if (data_.size() < end) data_.resize(end, '\0');
    std::memcpy(data_.data() + off, bytes.data(), n);
  }
  if (n == bytes.size()) return {n, base::Error()};
  return {n, faultErr_ ? faultErr_ : base::Error::New("short write")};
}

base::Error MemoryFile::Seek(int64_t off) {
  if (off < 0) return negativeOffset();
  // A position past the end is accepted; the next non-empty Read there finds no data.
  pos_ = off;
  return base::Error();
}

void MemoryFile::FailAt(int64_t off, base::Error err) {
  faultAt_ = off;
  // The stored error must not be empty here, since an empty one marks a cut, which reads report as
  // end of file.
  faultErr_ = err ? std::move(err) : base::Error::New("injected fault");
}

void MemoryFile::CutAt(int64_t off) {
  faultAt_ = off;
  faultErr_ = base::Error();
}

}  // namespace zu::testing
