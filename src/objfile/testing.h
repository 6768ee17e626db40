// Helpers for the reader tests: bytes in memory as a positioned reader, a
// byte builder for hand-made layouts, and fixtures made by real tools in a
// temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"
#include "objfile/endian.h"

namespace objfile::testing {

// Bytes in memory read at positions; reads past the end give base::Eof()
// with the count of bytes that did arrive.
class MemReaderAt : public base::ReaderAt {
 public:
  explicit MemReaderAt(std::string data) : data_(std::move(data)) {}
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override {
    reads_++;
    if (off < 0) return {0, base::Error::New("negative offset")};
    uint64_t o = static_cast<uint64_t>(off);
    size_t n = o >= data_.size() ? 0 : std::min(buf.size(), data_.size() - static_cast<size_t>(o));
    if (n > 0) std::memcpy(buf.data(), data_.data() + o, n);
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  int reads() const { return reads_; }

 private:
  std::string data_;
  int reads_ = 0;
};

// Builds bytes in one byte order; Put* append, Set* patch in place.
class Bytes {
 public:
  explicit Bytes(ByteOrder order) : order_(order) {}
  Bytes& U8(uint64_t v) { return put(v, 1); }
  Bytes& U16(uint64_t v) { return put(v, 2); }
  Bytes& U32(uint64_t v) { return put(v, 4); }
  Bytes& U64(uint64_t v) { return put(v, 8); }
  // `s` in a field of `width` bytes, padded with NULs.
  Bytes& Name(std::string_view s, size_t width) {
    s_.append(s.substr(0, width));
    s_.append(width - std::min(width, s.size()), '\0');
    return *this;
  }
  Bytes& Raw(std::string_view s) {
    s_.append(s);
    return *this;
  }
  Bytes& PadTo(size_t n) {
    if (s_.size() < n) s_.resize(n, '\0');
    return *this;
  }
  Bytes& Set32(size_t at, uint64_t v) { return set(at, v, 4); }
  Bytes& Set64(size_t at, uint64_t v) { return set(at, v, 8); }
  size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }

 private:
  Bytes& put(uint64_t v, size_t n) {
    s_.resize(s_.size() + n);
    return set(s_.size() - n, v, n);
  }
  Bytes& set(size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; i++) {
      size_t k = order_ == ByteOrder::kBig ? n - 1 - i : i;
      s_[at + k] = static_cast<char>(v >> (8 * i));
    }
    return *this;
  }
  ByteOrder order_;
  std::string s_;
};

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, std::string_view data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Fixtures come from the compilers and linkers of a POSIX build host; a
// Windows build of the tests skips the tests that need them.
#ifdef _WIN32
inline constexpr bool kHostTools = false;
#else
inline constexpr bool kHostTools = true;
#endif

#define SKIP_WITHOUT_HOST_TOOLS() \
  if (!::objfile::testing::kHostTools) GTEST_SKIP() << "needs the build host's tools"

inline bool HaveTool(const std::string& path) {
  std::error_code ec;
  return kHostTools && std::filesystem::is_regular_file(path, ec);
}

// A fresh directory for the fixtures of one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    static std::atomic<unsigned> serial{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100 && path_.empty(); attempt++) {
      std::filesystem::path p = std::filesystem::temp_directory_path() /
                                ("objfile_test." + std::to_string(stamp) + "." +
                                 std::to_string(serial++));
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) path_ = p.string();
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Writes `text` to `name` and returns its path.
  std::string Write(const std::string& name, std::string_view text) const {
    WriteFileBytes(Path(name), text);
    return Path(name);
  }

  // Runs a shell command inside the directory; true when it exits with 0.
  // Its output is collected in tools.log, shown when a command fails.
  bool Run(const std::string& cmd) const {
    std::string full = "cd '" + path_ + "' && (" + cmd + ") >>tools.log 2>&1";
    bool ok = std::system(full.c_str()) == 0;
    if (!ok) ADD_FAILURE() << "command failed: " << cmd << "\n" << ReadFileBytes(Path("tools.log"));
    return ok;
  }

 private:
  std::string path_;
};

}  // namespace objfile::testing
