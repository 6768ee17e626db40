// An open file held in memory for the tests: every capability of a real
// file, faults on demand, and a log of the reads it served.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::testing {

// Bytes in memory behind the whole file interface. Positioned reads and
// writes leave the sequential position alone, as a real file's do; a write
// past the end grows the data with zeros in between.
class MemoryFile final : public base::FileIo {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::string data) : data_(std::move(data)) {}

  base::IoResult Read(std::span<char> buf) override;
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override;
  base::IoResult WriteAt(std::string_view bytes, int64_t off) override;
  base::Error Seek(int64_t off) override;

  // Fault injection: a read or write that would touch the byte at `off` or
  // beyond stops there. `FailAt` then reports `err` (an "injected fault"
  // error by default); `CutAt` makes the data look as if it ended there.
  void FailAt(int64_t off, base::Error err = base::Error());
  void CutAt(int64_t off);

  // One served request: where it started, how many bytes it asked for, and
  // whether it came through Read (sequential) or ReadAt / WriteAt.
  enum class Op { kRead, kReadAt, kWriteAt };
  struct Access {
    Op op;
    int64_t off;
    size_t size;
  };
  const std::vector<Access>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Without a log, a reader of many small requests costs no memory here.
  void KeepLog(bool keep) { keepLog_ = keep; }

  // The bytes that Read and ReadAt have delivered, log or no log.
  uint64_t bytesRead() const { return bytesRead_; }

  const std::string& data() const { return data_; }
  std::string& data() { return data_; }
  int64_t position() const { return pos_; }

 private:
  // The end the data seems to have, and the fault, if any, at that end.
  int64_t limit() const;
  std::string data_;
  int64_t pos_ = 0;
  std::optional<int64_t> faultAt_;
  base::Error faultErr_;  // empty for a cut
  std::vector<Access> log_;
  bool keepLog_ = true;
  uint64_t bytesRead_ = 0;
};

}  // namespace zu::testing
