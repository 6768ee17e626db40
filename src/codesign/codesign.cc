// Writes the ad-hoc code signature: the three records serialised big-endian,
// the identifier, then one SHA-256 digest per page read from the file.
#include "codesign/codesign.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "base/stream_read.h"
#include "sha256/sha256.h"

namespace zu::codesign {

namespace {

constexpr uint32_t kEmbeddedSignatureMagic = 0xfade0cc0;
constexpr uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr uint32_t kCodeDirectoryVersion = 0x20400;  // carries the exec-segment fields
constexpr uint32_t kFlagAdhoc = 0x2;
constexpr uint32_t kFlagLinkerSigned = 0x20000;
constexpr uint8_t kHashTypeSha256 = 2;
constexpr uint64_t kExecSegMainBinary = 1;

constexpr int64_t kSuperBlobSize = sizeof(SuperBlob);
constexpr int64_t kBlobSize = sizeof(Blob);
constexpr int64_t kCodeDirectorySize = sizeof(CodeDirectory);
constexpr int64_t kHashSize = sha256::kSha256Size;

// A field of a signature record holding `v`.
template <typename T>
objfile::Field<T> be(T v) {
  objfile::Field<T> f;
  f.Set(objfile::ByteOrder::kBig, v);
  return f;
}

int64_t pageCount(int64_t codeSize) {
  if (codeSize <= 0) return 0;
  // Rounds up, so a partly filled last page still gets a hash slot: 4096 bytes give 1 page, 4097
  // give 2.
  return (codeSize + kPageSize - 1) / kPageSize;
}

}  // namespace

std::span<char> puts(std::span<char> b, std::string_view s) {
  size_t n = std::min(b.size(), s.size());
  // An empty span or view may hold a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(b.data(), s.data(), n);
  return b.subspan(n);
}

namespace {

// A record's bytes are its serialised form.
template <typename Record>
std::span<char> putRecord(std::span<char> out, const Record& r) {
  // Copying the object's raw bytes is only meaningful for such types; a record with a virtual
  // method or an owning member fails to compile here.
  static_assert(std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
  return puts(out, std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
}

}  // namespace

std::span<char> SuperBlob::put(std::span<char> out) const { return putRecord(out, *this); }
std::span<char> Blob::put(std::span<char> out) const { return putRecord(out, *this); }
std::span<char> CodeDirectory::put(std::span<char> out) const { return putRecord(out, *this); }

int64_t Size(int64_t codeSize, std::string_view id) {
  int64_t idOff = kCodeDirectorySize;
  // The extra byte is the NUL that ends the identifier. For "a.out" the hashes start at 88 + 5 + 1
  // = 94; with 4097 bytes of code the total is 12 + 8 + 94 + 2 * 32 = 178.
  int64_t hashOff = idOff + int64_t(id.size()) + 1;
  int64_t cdirSz = hashOff + kHashSize * pageCount(codeSize);
  return kSuperBlobSize + kBlobSize + cdirSz;
}

base::Error Sign(std::span<char> out, base::Reader& data, std::string_view id, int64_t codeSize, int64_t textOff,
                 int64_t textSize, bool isMain) {
  const int64_t nhashes = pageCount(codeSize);
  const int64_t sz = Size(codeSize, id);

  SuperBlob sb{.magic = be(kEmbeddedSignatureMagic), .length = be(uint32_t(sz)), .count = be(uint32_t{1})};
  Blob blob{.typ = be(uint32_t{0}), .offset = be(uint32_t(kSuperBlobSize + kBlobSize))};
  CodeDirectory cdir{
      .magic = be(kCodeDirectoryMagic),
      .length = be(uint32_t(sz - kSuperBlobSize - kBlobSize)),
      .version = be(kCodeDirectoryVersion),
      .flags = be(kFlagAdhoc | kFlagLinkerSigned),
      .hashOffset = be(uint32_t(kCodeDirectorySize + int64_t(id.size()) + 1)),
      .identOffset = be(uint32_t(kCodeDirectorySize)),
      .nCodeSlots = be(uint32_t(nhashes)),
      .codeLimit = be(uint32_t(codeSize)),
      .hashSize = uint8_t(kHashSize),
      .hashType = kHashTypeSha256,
      .pageSize = uint8_t(kPageShift),
      .execSegBase = be(uint64_t(textOff)),
      .execSegLimit = be(uint64_t(textSize)),
      .execSegFlags = be(isMain ? kExecSegMainBinary : 0),
  };

  out = sb.put(out);
  out = blob.put(out);
  out = cdir.put(out);
  out = puts(out, id);
  out = puts(out, std::string_view("", 1));

  std::array<char, kPageSize> page;
  sha256::Sha256 h;
  for (int64_t p = 0; p < codeSize;) {
    base::IoResult r = base::ReadFull(data, page);
    if (r.err.Is(base::Eof())) break;
    if (r.err && !r.err.Is(base::UnexpectedEof())) return r.err;
    int64_t n = std::min(int64_t(r.n), codeSize - p);
    p += n;
    h.Reset();
    h.Update(std::string_view(page.data(), size_t(n)));
    if (out.size() >= kHashSize) {
      if (base::Error err = h.Final(out.first<kHashSize>())) return err;
      out = out.subspan(kHashSize);
    } else {
      sha256::Sha256Digest d;
      if (base::Error err = h.Final(d)) return err;
      out = puts(out, std::string_view(d.data(), d.size()));
    }
  }
  return base::Error();
}

}  // namespace zu::codesign
