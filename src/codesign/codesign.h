// The ad-hoc Mach-O code signature in its one layout: a super blob holding a
// single code directory with an identifier and a SHA-256 hash per 4096-byte
// page. Sizing, writing into a caller's buffer, finding the load command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "objfile/macho.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::codesign {

inline constexpr int kPageShift = 12;
inline constexpr int64_t kPageSize = int64_t{1} << kPageShift;

// Writes `s` at the front of `b` and returns the rest of it. Whatever does
// not fit in `b` is dropped, so no write ever runs past the end of the span.
std::span<char> puts(std::span<char> b, std::string_view s);

// An unsigned field of a signature record, held as the big-endian bytes it
// is written as, so that a record's bytes are its serialised form.
template <typename T>
class BigEndian {
 public:
  constexpr BigEndian(T v = 0) {  // NOLINT: implicit, so records take plain numbers
    for (size_t i = 0; i < sizeof(T); i++) b_[i] = static_cast<unsigned char>(v >> (8 * (sizeof(T) - 1 - i)));
  }
  constexpr T value() const {
    T v = 0;
    for (unsigned char c : b_) v = static_cast<T>(v << 8 | c);
    return v;
  }

 private:
  unsigned char b_[sizeof(T)];
};

using Be32 = BigEndian<uint32_t>;
using Be64 = BigEndian<uint64_t>;

// The header of the embedded signature, 12 bytes.
struct SuperBlob {
  Be32 magic = 0;
  Be32 length = 0;
  Be32 count = 0;

  std::span<char> put(std::span<char> out) const;
};

// One index entry of the super blob, 8 bytes.
struct Blob {
  Be32 typ = 0;
  Be32 offset = 0;

  std::span<char> put(std::span<char> out) const;
};

// The code directory header, 88 bytes.
struct CodeDirectory {
  Be32 magic = 0;
  Be32 length = 0;
  Be32 version = 0;
  Be32 flags = 0;
  Be32 hashOffset = 0;
  Be32 identOffset = 0;
  Be32 nSpecialSlots = 0;
  Be32 nCodeSlots = 0;
  Be32 codeLimit = 0;
  uint8_t hashSize = 0;
  uint8_t hashType = 0;
  uint8_t pad1 = 0;
  uint8_t pageSize = 0;
  Be32 pad2 = 0;
  Be32 scatterOffset = 0;
  Be32 teamOffset = 0;
  Be32 pad3 = 0;
  Be64 codeLimit64 = 0;
  Be64 execSegBase = 0;
  Be64 execSegLimit = 0;
  Be64 execSegFlags = 0;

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

// The four fields of a code-signature load command, in file order.
struct CodeSigCmd {
  uint32_t Cmd = 0;
  uint32_t Cmdsize = 0;
  uint32_t Dataoff = 0;
  uint32_t Datasize = 0;

  bool operator==(const CodeSigCmd&) const = default;
};

// The bytes of a code-signature command: cmd, cmdsize, dataoff, datasize.
inline constexpr uint32_t kCodeSigCmdSize = 16;

// The first code-signature command of `f`, read in the file's byte order, or
// nothing. A code-signature command too short to hold all four fields
// counts as absent: it is skipped and the search goes on behind it.
std::optional<CodeSigCmd> FindCodeSigCmd(const objfile::MachoFile& f);

}  // namespace zu::codesign
