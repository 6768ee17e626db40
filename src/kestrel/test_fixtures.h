// Helpers for the build-ID tests: a scratch directory, shell commands that
// build fixtures with real tools, whole-file reads and writes, hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "kestrel/kestrel.h"

namespace kestrel::testing {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      dir_ = base / ("kestrel-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(dir_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path(std::string_view name) const { return (dir_ / name).string(); }
  std::string dir() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// Single-quotes `s` for the POSIX shell.
inline std::string shq(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

struct ShResult {
  int status = -1;   // exit status, or -1 when the command did not exit
  std::string out;  // standard output and standard error together
};

// Runs `cmd` with the shell and collects its merged output.
inline ShResult sh(const std::string& cmd) {
  ShResult r;
#ifdef _WIN32
  FILE* p = _popen((cmd + " 2>&1").c_str(), "rb");
#else
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
#endif
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
#ifdef _WIN32
  r.status = _pclose(p);
#else
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
  return r;
}

// True when every tool can be run from the program search path.
inline bool haveTools(std::initializer_list<const char*> tools) {
#ifdef _WIN32
  (void)tools;
  return false;  // the fixture tools are POSIX programs
#else
  static std::map<std::string, bool> known;
  for (const char* t : tools) {
    auto it = known.find(t);
    if (it == known.end()) {
      it = known.emplace(t, sh(std::string("command -v ") + t).status == 0).first;
    }
    if (!it->second) return false;
  }
  return true;
#endif
}

// Runs a fixture-building command and fails the test when it does not work.
#define KESTREL_SH(cmd)                                              \
  do {                                                               \
    ::kestrel::testing::ShResult r_ = ::kestrel::testing::sh(cmd);   \
    ASSERT_EQ(r_.status, 0) << (cmd) << "\n" << r_.out;              \
  } while (0)

#define KESTREL_NEED(...)                                            \
  do {                                                               \
    if (!::kestrel::testing::haveTools({__VA_ARGS__}))               \
      GTEST_SKIP() << "needs " #__VA_ARGS__;                         \
  } while (0)

// Little- or big-endian integers written into a byte string.
inline void put(std::string& b, size_t off, uint64_t v, int width, bool big) {
  if (b.size() < off + width) b.resize(off + width, '\0');
  for (int i = 0; i < width; i++) {
    int shift = 8 * (big ? width - 1 - i : i);
    b[off + i] = static_cast<char>(v >> shift);
  }
}

// Overwrites the bytes at `off` with `s`, growing `b` as needed.
inline void place(std::string& b, size_t off, std::string_view s) {
  if (b.size() < off + s.size()) b.resize(off + s.size(), '\0');
  b.replace(off, s.size(), s);
}

// An in-memory file that records where it was asked to seek and to read
// at, so a test can tell which bytes a reader went back to the file for.
class RecordingFile final : public FileLike {
 public:
  explicit RecordingFile(std::string_view data) : f_(data) {}
  base::IoResult Read(std::span<char> buf) override {
    reads++;
    return f_.Read(buf);
  }
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override {
    readAts.push_back(off);
    return f_.ReadAt(buf, off);
  }
  base::Error Seek(int64_t off) override {
    seeks.push_back(off);
    return f_.Seek(off);
  }

  std::vector<int64_t> seeks;
  std::vector<int64_t> readAts;
  int reads = 0;

 private:
  BytesFile f_;
};

}  // namespace kestrel::testing
