// The format identification: each magic with what it says, tried in turn
// against the start of a prefix.
#include "objfile/identify.h"

namespace zu::objfile {

namespace {

// The XCOFF magics as they lie in a file.
constexpr char xcoff32[] = {char(kXcoffMagic32 >> 8), char(kXcoffMagic32 & 0xff)};
constexpr char xcoff64[] = {char(kXcoffMagic64 >> 8), char(kXcoffMagic64 & 0xff)};

struct magic {
  std::string_view bytes;
  Identity id;
};

// No magic is a prefix of another, so the order does not matter.
constexpr magic magics[] = {
    {kArchiveMagic, {Format::kArchive}},
    {kBigArchiveMagic, {Format::kBigArchive}},
    {kElfMagic, {Format::kElf}},
    {machoPrefixes[0], {Format::kMacho, false, ByteOrder::kBig}},
    {machoPrefixes[1], {Format::kMacho, true, ByteOrder::kBig}},
    {machoPrefixes[2], {Format::kMacho, false, ByteOrder::kLittle}},
    {machoPrefixes[3], {Format::kMacho, true, ByteOrder::kLittle}},
    {{xcoff32, sizeof xcoff32}, {Format::kXcoff, false, ByteOrder::kBig}},
    {{xcoff64, sizeof xcoff64}, {Format::kXcoff, true, ByteOrder::kBig}},
};

constexpr bool fitMagicSize() {
  for (const magic& m : magics) {
    if (m.bytes.size() > kMagicSize) return false;
  }
  return true;
}
static_assert(fitMagicSize());

}  // namespace

Identity Identify(std::string_view prefix) {
  for (const magic& m : magics) {
    if (prefix.starts_with(m.bytes)) return m.id;
  }
  return Identity();
}

}  // namespace zu::objfile
