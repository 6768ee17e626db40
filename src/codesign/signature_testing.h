// Test support for code signatures: arm64 Mach-O fixtures linked by the
// real tools at test time, an independent signature parser, and the check
// that a signature is the fresh ad-hoc one for the bytes it covers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sha256/sha256.h"
#include "testing/support.h"

namespace zu::codesign::testing {

// The shared scratch directories, file helpers and fixture tools.
using zu::testing::MakeTempDir;
using zu::testing::ReadFileBytes;
using zu::testing::Run;
using zu::testing::WriteFileBytes;

// Whether the assembler and linker for arm64 Mach-O fixtures are on PATH;
// tests that need them skip without.
inline bool HaveMachoTools() { return zu::testing::HaveTools({"clang-14", "ld64.lld-14"}); }

// Assembles `source` for arm64 macOS in `dir` and links it into `dir`/`name`
// (a main executable, or a dylib), with `linkerArgs` (shell words) added.
// Returns the file's bytes, empty on failure.
inline std::string LinkMacho(const std::string& dir, const std::string& name, const std::string& source,
                             bool dylib = false, const std::string& linkerArgs = "") {
  WriteFileBytes(dir + "/" + name + ".s", source);
  const std::string base = dir + "/" + name;
  if (!Run("clang-14 -target arm64-apple-macos11 -c " + base + ".s -o " + base + ".o")) return "";
  const std::string kind = dylib ? "-dylib" : "-e _main";
  // The code directory's identifier is the output's file name.
  if (!Run("cd " + dir + " && ld64.lld-14 -arch arm64 -platform_version macos 11.0 11.0 " + kind + " " + linkerArgs +
           " -o " + name + " " + name + ".o")) {
    return "";
  }
  return ReadFileBytes(base);
}

// Assembly of a small program whose __TEXT holds the raw marker with `id`
// and `textPad` filler bytes, and whose __DATA holds `id` once more and
// `dataPad` filler bytes.
inline std::string MarkerProgram(const std::string& id, int textPad, int dataPad) {
  std::ostringstream s;
  s << ".text\n.globl _main\n.p2align 2\n_main:\n  mov x0, #0\n  ret\n"
    << ".section __TEXT,__const\n.ascii \"\\377 Zu build ID: \\\"" << id << "\\\"\\n \\377\"\n"
    << ".space " << textPad << ", 0x61\n"
    << ".data\n.ascii \"" << id << "\"\n.space " << dataPad << ", 0x07\n";
  return s.str();
}

inline uint32_t Le32(std::string_view b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[off + i]);
  return v;
}
inline uint64_t Le64(std::string_view b, size_t off) { return uint64_t(Le32(b, off + 4)) << 32 | Le32(b, off); }
inline uint32_t Be32(std::string_view b, size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = v << 8 | static_cast<unsigned char>(b[off + i]);
  return v;
}
inline uint64_t Be64(std::string_view b, size_t off) { return uint64_t(Be32(b, off)) << 32 | Be32(b, off + 4); }

// What a 64-bit little-endian Mach-O file says about its signature and its
// __TEXT segment, found by a plain walk of its load commands.
struct MachoLayout {
  size_t sigCmd = 0;  // file offset of the code-signature command, 0 if none
  uint32_t dataoff = 0, datasize = 0;
  uint64_t textOff = 0, textSize = 0;
  size_t textName = 0;  // file offset of the __TEXT segment's name
  uint32_t filetype = 0;
};

inline MachoLayout Layout(std::string_view file) {
  MachoLayout l;
  l.filetype = Le32(file, 12);
  const uint32_t ncmds = Le32(file, 16);
  size_t off = 32;
  for (uint32_t i = 0; i < ncmds && off + 8 <= file.size(); i++) {
    const uint32_t cmd = Le32(file, off), size = Le32(file, off + 4);
    if (cmd == 0x1d && l.sigCmd == 0) {
      l.sigCmd = off;
      l.dataoff = Le32(file, off + 8);
      l.datasize = Le32(file, off + 12);
    }
    if (cmd == 0x19 && file.substr(off + 8, 7) == std::string_view("__TEXT\0", 7) && l.textName == 0) {
      l.textName = off + 8;
      l.textOff = Le64(file, off + 40);
      l.textSize = Le64(file, off + 48);
    }
    off += size;
  }
  return l;
}

// Sets the datasize of the code-signature command to what a fresh "a.out"
// signature over `dataoff` bytes takes, so that the rewrite re-signs it.
inline std::string WithExpectedSignatureSize(std::string file) {
  const MachoLayout l = Layout(file);
  const uint32_t pages = (l.dataoff + 4095) / 4096;
  const uint32_t size = 114 + 32 * pages;
  for (int i = 0; i < 4; i++) file[l.sigCmd + 12 + i] = char(size >> (8 * i));
  return file;
}

// The fields of an embedded signature with one code directory, parsed
// without the code under test.
struct ParsedSignature {
  uint32_t magic = 0, length = 0, count = 0, blobType = 0, blobOffset = 0;
  uint32_t cdMagic = 0, cdLength = 0, version = 0, flags = 0, hashOffset = 0, identOffset = 0;
  uint32_t nSpecialSlots = 0, nCodeSlots = 0, codeLimit = 0;
  uint8_t hashSize = 0, hashType = 0, pageSize = 0;
  uint64_t execSegBase = 0, execSegLimit = 0, execSegFlags = 0;
  std::string ident;
  std::vector<std::string> hashes;
};

inline ParsedSignature ParseSignature(std::string_view sig) {
  ParsedSignature p;
  if (sig.size() < 20) return p;
  p.magic = Be32(sig, 0);
  p.length = Be32(sig, 4);
  p.count = Be32(sig, 8);
  p.blobType = Be32(sig, 12);
  p.blobOffset = Be32(sig, 16);
  if (p.blobOffset > sig.size() || sig.size() - p.blobOffset < 88) return p;
  std::string_view cd = sig.substr(p.blobOffset);
  p.cdMagic = Be32(cd, 0);
  p.cdLength = Be32(cd, 4);
  p.version = Be32(cd, 8);
  p.flags = Be32(cd, 12);
  p.hashOffset = Be32(cd, 16);
  p.identOffset = Be32(cd, 20);
  p.nSpecialSlots = Be32(cd, 24);
  p.nCodeSlots = Be32(cd, 28);
  p.codeLimit = Be32(cd, 32);
  p.hashSize = uint8_t(cd[36]);
  p.hashType = uint8_t(cd[37]);
  p.pageSize = uint8_t(cd[39]);
  p.execSegBase = Be64(cd, 64);
  p.execSegLimit = Be64(cd, 72);
  p.execSegFlags = Be64(cd, 80);
  if (p.identOffset < cd.size()) {
    std::string_view rest = cd.substr(p.identOffset);
    p.ident = std::string(rest.substr(0, rest.find('\0')));
  }
  for (uint32_t k = 0; k < p.nCodeSlots && p.hashOffset + 32 * (k + 1) <= cd.size(); k++) {
    p.hashes.emplace_back(cd.substr(p.hashOffset + 32 * k, 32));
  }
  return p;
}

// The SHA-256 of every 4096-byte page of `file` below `limit`.
inline std::vector<std::string> PageHashes(std::string_view file, size_t limit) {
  std::vector<std::string> out;
  for (size_t p = 0; p < limit; p += 4096) {
    base::Result<sha256::Sha256Digest> d = sha256::Sha256::Sum(file.substr(p, std::min<size_t>(4096, limit - p)));
    EXPECT_TRUE(d.ok()) << d.error().message();
    out.emplace_back(d.value().data(), d.value().size());
  }
  return out;
}

// Checks that `file` carries, at its command's dataoff, exactly the fresh
// "a.out" ad-hoc signature of its own bytes.
inline void ExpectFreshSignature(std::string_view file) {
  const MachoLayout l = Layout(file);
  ASSERT_NE(l.sigCmd, 0u);
  ASSERT_LE(uint64_t(l.dataoff) + l.datasize, file.size());
  const ParsedSignature p = ParseSignature(file.substr(l.dataoff, l.datasize));
  EXPECT_EQ(p.magic, 0xfade0cc0u);
  EXPECT_EQ(p.length, l.datasize);
  EXPECT_EQ(p.count, 1u);
  EXPECT_EQ(p.blobType, 0u);
  EXPECT_EQ(p.blobOffset, 20u);
  EXPECT_EQ(p.cdMagic, 0xfade0c02u);
  EXPECT_EQ(p.cdLength, l.datasize - 20);
  EXPECT_EQ(p.version, 0x20400u);
  EXPECT_EQ(p.flags, 0x20002u);
  EXPECT_EQ(p.identOffset, 88u);
  EXPECT_EQ(p.hashOffset, 94u);
  EXPECT_EQ(p.nSpecialSlots, 0u);
  EXPECT_EQ(p.codeLimit, l.dataoff);
  EXPECT_EQ(p.hashSize, 32);
  EXPECT_EQ(p.hashType, 2);
  EXPECT_EQ(p.pageSize, 12);
  EXPECT_EQ(p.execSegBase, l.textOff);
  EXPECT_EQ(p.execSegLimit, l.textSize);
  EXPECT_EQ(p.execSegFlags, l.filetype == 2 ? 1u : 0u);
  EXPECT_EQ(p.ident, "a.out");
  EXPECT_EQ(p.hashes, PageHashes(file, l.dataoff));
}

}  // namespace zu::codesign::testing
