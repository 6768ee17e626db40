// The ad-hoc Mach-O code signature in its one layout: a super blob holding a
// single code directory with an identifier and a SHA-256 hash per 4096-byte
// page. Sizing and writing into a caller's buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "objfile/endian.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::codesign {

inline constexpr int kPageShift = 12;
inline constexpr int64_t kPageSize = int64_t{1} << kPageShift;

// Writes `s` at the front of `b` and returns the rest of it. Whatever does
// not fit in `b` is dropped, so no write ever runs past the end of the span.
std::span<char> puts(std::span<char> b, std::string_view s);

// The signature's records are made of big-endian fields, held as the bytes
// they are written as, so that a record's bytes are its serialised form.

// The header of the embedded signature, 12 bytes.
struct SuperBlob {
  objfile::Field32 magic{};
  objfile::Field32 length{};
  objfile::Field32 count{};

  std::span<char> put(std::span<char> out) const;
};

// One index entry of the super blob, 8 bytes.
struct Blob {
  objfile::Field32 typ{};
  objfile::Field32 offset{};

  std::span<char> put(std::span<char> out) const;
};

// The code directory header, 88 bytes.
struct CodeDirectory {
  objfile::Field32 magic{};
  objfile::Field32 length{};
  objfile::Field32 version{};
  objfile::Field32 flags{};
  objfile::Field32 hashOffset{};
  objfile::Field32 identOffset{};
  objfile::Field32 nSpecialSlots{};
  objfile::Field32 nCodeSlots{};
  objfile::Field32 codeLimit{};
  uint8_t hashSize = 0;
  uint8_t hashType = 0;
  uint8_t pad1 = 0;
  uint8_t pageSize = 0;
  objfile::Field32 pad2{};
  objfile::Field32 scatterOffset{};
  objfile::Field32 teamOffset{};
  objfile::Field32 pad3{};
  objfile::Field64 codeLimit64{};
  objfile::Field64 execSegBase{};
  objfile::Field64 execSegLimit{};
  objfile::Field64 execSegFlags{};

  std::span<char> put(std::span<char> out) const;
};

static_assert(sizeof(SuperBlob) == 12 && alignof(SuperBlob) == 1);
static_assert(sizeof(Blob) == 8 && alignof(Blob) == 1);
static_assert(sizeof(CodeDirectory) == 88 && alignof(CodeDirectory) == 1);

// The number of bytes of a signature that covers the first `codeSize` bytes
// of a file (0 or more) with identifier `id`.
int64_t Size(int64_t codeSize, std::string_view id);

// Writes a signature at the front of `out`, which holds at least
// Size(codeSize, id) bytes (bytes beyond that stay untouched). `data`
// delivers the file from offset 0; the first `codeSize` bytes are hashed page
// by page. `textOff` and `textSize` locate the __TEXT segment; `isMain` marks
// a main executable. Data that ends early is no error: the hash slots not
// reached keep what `out` held. Any other read failure, or a failure of the
// hash library, is returned as it is, with the signature left incomplete.
base::Error Sign(std::span<char> out, base::Reader& data, std::string_view id, int64_t codeSize, int64_t textOff,
                 int64_t textSize, bool isMain);

}  // namespace zu::codesign
