// Writes the ad-hoc code signature: the three records serialised big-endian,
// the identifier, then one SHA-256 digest per page read from the file.
#include "codesign/codesign.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "base/sha256.h"

namespace zu::codesign {

namespace {

constexpr uint32_t kEmbeddedSignatureMagic = 0xfade0cc0;
constexpr uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr uint32_t kCodeDirectoryVersion = 0x20400;  // carries the exec-segment fields
constexpr uint32_t kFlagAdhoc = 0x2;
constexpr uint32_t kFlagLinkerSigned = 0x20000;
constexpr uint8_t kHashTypeSha256 = 2;
constexpr uint64_t kExecSegMainBinary = 1;

constexpr int64_t kSuperBlobSize = 12;
constexpr int64_t kBlobSize = 8;
constexpr int64_t kCodeDirectorySize = 88;
constexpr int64_t kHashSize = 32;

int64_t pageCount(int64_t codeSize) {
  if (codeSize <= 0) return 0;
  return (codeSize + kPageSize - 1) / kPageSize;
}

}  // namespace

std::span<char> puts(std::span<char> b, std::string_view s) {
  size_t n = std::min(b.size(), s.size());
  if (n > 0) std::memcpy(b.data(), s.data(), n);
  return b.subspan(n);
}

namespace {

// A record's bytes are its serialised form.
template <typename Record>
std::span<char> putRecord(std::span<char> out, const Record& r) {
  static_assert(std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
  return puts(out, std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
}

}  // namespace

std::span<char> SuperBlob::put(std::span<char> out) const { return putRecord(out, *this); }
std::span<char> Blob::put(std::span<char> out) const { return putRecord(out, *this); }
std::span<char> CodeDirectory::put(std::span<char> out) const { return putRecord(out, *this); }

int64_t Size(int64_t codeSize, std::string_view id) {
  int64_t idOff = kCodeDirectorySize;
  int64_t hashOff = idOff + int64_t(id.size()) + 1;
  int64_t cdirSz = hashOff + kHashSize * pageCount(codeSize);
  return kSuperBlobSize + kBlobSize + cdirSz;
}

base::Error Sign(std::span<char> out, base::Reader& data, std::string_view id, int64_t codeSize, int64_t textOff,
                 int64_t textSize, bool isMain) {
  const int64_t nhashes = pageCount(codeSize);
  const int64_t sz = Size(codeSize, id);

  SuperBlob sb{.magic = kEmbeddedSignatureMagic, .length = uint32_t(sz), .count = 1};
  Blob blob{.typ = 0, .offset = uint32_t(kSuperBlobSize + kBlobSize)};
  CodeDirectory cdir{
      .magic = kCodeDirectoryMagic,
      .length = uint32_t(sz - kSuperBlobSize - kBlobSize),
      .version = kCodeDirectoryVersion,
      .flags = kFlagAdhoc | kFlagLinkerSigned,
      .hashOffset = uint32_t(kCodeDirectorySize + int64_t(id.size()) + 1),
      .identOffset = uint32_t(kCodeDirectorySize),
      .nCodeSlots = uint32_t(nhashes),
      .codeLimit = uint32_t(codeSize),
      .hashSize = uint8_t(kHashSize),
      .hashType = kHashTypeSha256,
      .pageSize = uint8_t(kPageShift),
      .execSegBase = uint64_t(textOff),
      .execSegLimit = uint64_t(textSize),
      .execSegFlags = isMain ? kExecSegMainBinary : 0,
  };

  out = sb.put(out);
  out = blob.put(out);
  out = cdir.put(out);
  out = puts(out, id);
  out = puts(out, std::string_view("", 1));

  std::array<char, kPageSize> page;
  base::Sha256 h;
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
      base::Sha256Digest d;
      if (base::Error err = h.Final(d)) return err;
      out = puts(out, std::string_view(d.data(), d.size()));
    }
  }
  return base::Error();
}

std::optional<CodeSigCmd> FindCodeSigCmd(const objfile::MachoFile& f) {
  const objfile::ByteOrder order = f.byteOrder();
  for (const objfile::MachoLoad& load : f.loads()) {
    const std::string& raw = load.raw;
    if (raw.size() < 4 || objfile::U32(order, raw.data()) != objfile::kLcCodeSignature) continue;
    if (raw.size() < kCodeSigCmdSize) continue;
    return CodeSigCmd{
        .Cmd = objfile::kLcCodeSignature,
        .Cmdsize = objfile::U32(order, raw.data() + 4),
        .Dataoff = objfile::U32(order, raw.data() + 8),
        .Datasize = objfile::U32(order, raw.data() + 12),
    };
  }
  return std::nullopt;
}

}  // namespace zu::codesign
