// Bytes in memory as a file to read build IDs from: what ReadBuildIdFromMemory
// hands to the readers, which copy no more than they would read of a file.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// Sequential and positioned reads of `bytes`, which must outlive it. Reads
// at or past the end give Eof(), as a file's do.
class memoryReader final : public base::ReadSeeker {
 public:
  explicit memoryReader(std::string_view bytes) : bytes_(bytes) {}
  base::IoResult Read(std::span<char> buf) override;
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override;
  base::Error Seek(int64_t off) override;

 private:
  // Copies what `bytes_` holds of [off, off + buf.size()) to `buf`.
  size_t copyAt(std::span<char> buf, int64_t off) const;
  std::string_view bytes_;
  int64_t pos_ = 0;
};

}  // namespace zu::kestrel
