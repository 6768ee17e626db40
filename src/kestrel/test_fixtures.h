// Helpers for the build-ID tests: hex text, reads of bytes in memory,
// hand-made layouts and a file that records its reads, beside the shared
// test support.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kestrel/kestrel.h"
#include "testing/support.h"

namespace kestrel::testing {

// The shared scratch directories, file helpers and fixture tools.
using base::testing::ReadFileBytes;
using base::testing::Sh;
using base::testing::ShellQuote;
using base::testing::ShResult;
using base::testing::TempDir;
using base::testing::WriteFileBytes;

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The ID read from `bytes` as the file "f".
inline IdResult readBytes(const std::string& bytes) {
  BytesFile f(bytes);
  return readFrom("f", f);
}

// Checks that a read found exactly the ID `want`.
inline void expectId(const IdResult& r, std::string_view want) {
  ASSERT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(hex(r.value), hex(want));
}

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
