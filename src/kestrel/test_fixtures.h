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

// ---- layouts built by hand ------------------------------------------------

struct Prog {
  uint64_t offset = 0;
  uint64_t filesz = 0;
  uint64_t align = 4;
  uint32_t type = 4;  // PT_NOTE
};

struct Layout {
  bool is64 = true;
  bool big = false;
  uint64_t phoff = 0;  // 0: right after the header
  size_t size = 4096;  // total file size
};

// An ELF header with the given program headers. The section count and
// offset are nonsense on purpose: the reader must never look at them.
inline std::string elfFile(const std::vector<Prog>& progs, Layout l = {}) {
  std::string b(l.size, '\0');
  place(b, 0, "\x7f" "ELF");
  b[4] = l.is64 ? 2 : 1;
  b[5] = l.big ? 2 : 1;
  b[6] = 1;
  bool big = l.big;
  put(b, 16, 2, 2, big);   // ET_EXEC
  put(b, 18, l.is64 ? 62 : 3, 2, big);
  put(b, 20, 1, 4, big);   // e_version
  if (l.is64) {
    uint64_t phoff = l.phoff ? l.phoff : 64;
    put(b, 32, phoff, 8, big);
    put(b, 40, 0xfffffff0, 8, big);  // e_shoff
    put(b, 52, 64, 2, big);
    put(b, 54, 56, 2, big);
    put(b, 56, progs.size(), 2, big);
    put(b, 58, 64, 2, big);
    put(b, 60, 77, 2, big);  // e_shnum
    put(b, 62, 76, 2, big);
    for (size_t i = 0; i < progs.size(); i++) {
      size_t p = phoff + i * 56;
      if (p + 56 > b.size()) break;
      put(b, p, progs[i].type, 4, big);
      put(b, p + 8, progs[i].offset, 8, big);
      put(b, p + 32, progs[i].filesz, 8, big);
      put(b, p + 40, progs[i].filesz, 8, big);
      put(b, p + 48, progs[i].align, 8, big);
    }
  } else {
    uint64_t phoff = l.phoff ? l.phoff : 52;
    put(b, 28, phoff, 4, big);
    put(b, 32, 0xfffffff0, 4, big);
    put(b, 40, 52, 2, big);
    put(b, 42, 32, 2, big);
    put(b, 44, progs.size(), 2, big);
    put(b, 46, 40, 2, big);
    put(b, 48, 77, 2, big);
    put(b, 50, 76, 2, big);
    for (size_t i = 0; i < progs.size(); i++) {
      size_t p = phoff + i * 32;
      if (p + 32 > b.size()) break;
      put(b, p, progs[i].type, 4, big);
      put(b, p + 4, progs[i].offset, 4, big);
      put(b, p + 16, progs[i].filesz, 4, big);
      put(b, p + 20, progs[i].filesz, 4, big);
      put(b, p + 28, progs[i].align, 4, big);
    }
  }
  return b;
}

// One note: sizes, type, the name and the value, each padded to 4 bytes.
inline std::string note(std::string_view name, uint32_t type, std::string_view value, bool big = false) {
  std::string n;
  put(n, 0, name.size(), 4, big);
  put(n, 4, value.size(), 4, big);
  put(n, 8, type, 4, big);
  n += name;
  n.resize((n.size() + 3) & ~size_t{3}, '\0');
  n += value;
  n.resize((n.size() + 3) & ~size_t{3}, '\0');
  return n;
}

// An ar member header with the given name and size fields.
inline std::string arHeader(std::string_view name, std::string_view size) {
  std::string h(60, ' ');
  place(h, 0, name);
  place(h, 48, size);
  place(h, 58, "`\n");
  return h;
}

inline std::string field(std::string_view text, size_t width) {
  std::string f(text);
  f.resize(width, ' ');
  return f;
}

// A big-archive fixed header whose first member is at `first`.
inline std::string bigHeader(std::string_view first) {
  std::string h = "<bigaf>\n" + std::string(120, ' ');
  place(h, 68, field(first, 20));
  return h;
}

// A big-archive member header followed by its name.
inline std::string bigMember(std::string_view size, std::string_view next, std::string_view nameLen,
                      std::string_view name) {
  std::string h(112, ' ');
  place(h, 0, field(size, 20));
  place(h, 20, field(next, 20));
  place(h, 108, field(nameLen, 4));
  return h + std::string(name);
}

}  // namespace kestrel::testing
