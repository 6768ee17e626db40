// The XCOFF reader: headers, the symbol table with its string table and
// csect auxiliary entries, and the lookup of a csect's contents by name.
#include "objfile/xcoff.h"

#include <array>
#include <string>

#include "objfile/endian.h"

namespace objfile {

namespace {

constexpr ByteOrder kOrder = ByteOrder::kBig;
constexpr size_t kHeader32 = 20, kHeader64 = 24;
constexpr size_t kSection32 = 40, kSection64 = 72;
constexpr uint64_t kSymbolSize = 18;
constexpr uint8_t kCExt = 2, kCHidext = 107, kCWeakext = 111;
constexpr uint8_t kDebugClass = 0x80;              // such names live in .debug
constexpr uint32_t kNoFileData = 0x0080 | 0x0800;  // STYP_BSS, STYP_TBSS

base::Error fail(const std::string& what) { return base::Error::New("XCOFF: " + what); }

// The NUL-terminated name at `off` in the string table, whose first four
// bytes hold its length. Offset 0 is an empty name, which needs no table.
bool tableName(std::string_view table, uint32_t off, std::string* name) {
  if (off == 0) {
    name->clear();
    return true;
  }
  if (off < 4 || off >= table.size()) return false;
  std::string_view s = table.substr(off);
  *name = std::string(s.substr(0, s.find('\0')));
  return true;
}

}  // namespace

base::Result<XcoffFile> XcoffFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size));
}

base::Result<XcoffFile> XcoffFile::Parse(std::string_view data) { return parse(Window(data)); }

base::Result<XcoffFile> XcoffFile::parse(Window w) {
  XcoffFile f;
  f.w_ = w;
  std::array<char, kHeader64> hdr{};
  if (base::Error err = w.ReadAt(std::span<char>(hdr.data(), 2), 0)) return {XcoffFile(), err};
  uint16_t magic = U16(kOrder, hdr.data());
  if (magic != kXcoffMagic32 && magic != kXcoffMagic64) {
    return {XcoffFile(), fail("bad magic number " + std::to_string(magic))};
  }
  f.is64_ = magic == kXcoffMagic64;
  size_t hsize = f.is64_ ? kHeader64 : kHeader32;
  if (base::Error err = w.ReadAt(std::span<char>(hdr.data(), hsize), 0)) return {XcoffFile(), err};
  const char* h = hdr.data();
  uint16_t nscns = U16(kOrder, h + 2);
  uint16_t opthdr = U16(kOrder, h + 16);
  uint64_t symptr = f.is64_ ? U64(kOrder, h + 8) : U32(kOrder, h + 8);
  int32_t nsyms = static_cast<int32_t>(U32(kOrder, f.is64_ ? h + 20 : h + 12));

  size_t ssize = f.is64_ ? kSection64 : kSection32;
  std::array<char, kSection64> e{};
  uint64_t at = hsize + opthdr;
  for (uint16_t i = 0; i < nscns; i++, at += ssize) {
    if (base::Error err = w.ReadAt(std::span<char>(e.data(), ssize), at)) return {XcoffFile(), err};
    const char* p = e.data();
    XcoffSection s;
    std::string_view name(p, 8);
    s.name = std::string(name.substr(0, name.find('\0')));
    if (f.is64_) {
      s.paddr = U64(kOrder, p + 8);
      s.vaddr = U64(kOrder, p + 16);
      s.size = U64(kOrder, p + 24);
      s.scnptr = U64(kOrder, p + 32);
      s.flags = U32(kOrder, p + 64);
    } else {
      s.paddr = U32(kOrder, p + 8);
      s.vaddr = U32(kOrder, p + 12);
      s.size = U32(kOrder, p + 16);
      s.scnptr = U32(kOrder, p + 20);
      s.flags = U32(kOrder, p + 36);
    }
    f.sections_.push_back(std::move(s));
  }

  if (nsyms < 0) return {XcoffFile(), fail("bad symbol count " + std::to_string(nsyms))};
  if (symptr == 0 || nsyms == 0) return {XcoffFile(), fail("no symbol table")};
  if (base::Error err = f.readSymbols(symptr, static_cast<uint32_t>(nsyms))) {
    return {XcoffFile(), err};
  }
  return {std::move(f), base::Error()};
}

base::Error XcoffFile::readSymbols(uint64_t symptr, uint32_t nsyms) {
  uint64_t bytes = nsyms * kSymbolSize;
  uint64_t strptr = symptr + bytes;
  if (strptr < symptr) return base::Eof();
  base::Result<std::string> table = w_.Read(symptr, bytes);
  if (table.err) return table.err;

  // The string table follows the symbols; a file may end without one.
  std::string strings;
  std::array<char, 4> len{};
  base::Error err = w_.ReadAt(len, strptr);
  if (err && !err.Is(base::Eof())) return err;
  if (!err && U32(kOrder, len.data()) > 4) {
    base::Result<std::string> s = w_.Read(strptr, U32(kOrder, len.data()));
    if (s.err) return s.err;
    strings = std::move(s.value);
  }

  const char* t = table.value.data();
  for (uint64_t i = 0; i < nsyms; i++) {
    const char* p = t + i * kSymbolSize;
    XcoffSymbol sym;
    sym.scnum = static_cast<int16_t>(U16(kOrder, p + 12));
    sym.sclass = static_cast<uint8_t>(p[16]);
    sym.numaux = static_cast<uint8_t>(p[17]);
    bool named = true;
    if (is64_) {
      sym.value = U64(kOrder, p);
      named = tableName(strings, U32(kOrder, p + 8), &sym.name);
    } else if (U32(kOrder, p) == 0) {
      sym.value = U32(kOrder, p + 8);
      named = tableName(strings, U32(kOrder, p + 4), &sym.name);
    } else {
      sym.value = U32(kOrder, p + 8);
      std::string_view name(p, 8);
      sym.name = std::string(name.substr(0, name.find('\0')));
    }
    if (!named && (sym.sclass & kDebugClass) == 0) {
      return fail("symbol " + std::to_string(i) + ": name outside the string table");
    }
    if (sym.numaux > nsyms - 1 - i) {
      return fail("symbol " + std::to_string(i) + ": auxiliary entries run past the table");
    }
    bool external = sym.sclass == kCExt || sym.sclass == kCHidext || sym.sclass == kCWeakext;
    if (external && sym.numaux > 0) {
      const char* a = p + sym.numaux * kSymbolSize;
      sym.has_csect = true;
      sym.smtyp = static_cast<uint8_t>(a[10]);
      sym.smclas = static_cast<uint8_t>(a[11]);
      sym.csect_len = U32(kOrder, a);
      if (is64_) sym.csect_len |= uint64_t{U32(kOrder, a + 12)} << 32;
    }
    i += sym.numaux;
    symbols_.push_back(std::move(sym));
  }
  return base::Error();
}

base::Result<std::string> XcoffFile::Csect(std::string_view name) const {
  const base::Result<std::string> none{std::string(), base::Error::New("no such csect")};
  for (const XcoffSymbol& sym : symbols_) {
    if (sym.name != name || !sym.has_csect || sym.csect_type() != kXtySd) continue;
    if (sym.scnum < 1 || static_cast<size_t>(sym.scnum) > sections_.size()) return none;
    const XcoffSection& sec = sections_[sym.scnum - 1];
    if ((sec.flags & kNoFileData) != 0) return none;
    // The value is an address: the csect starts that far into the section
    // beyond the section's own address.
    if (sym.value < sec.vaddr) return none;
    uint64_t off = sym.value - sec.vaddr;
    if (off > sec.size || sym.csect_len > sec.size - off) return none;
    uint64_t at = sec.scnptr + off;
    if (at < off) return none;
    base::Result<std::string> data = w_.Read(at, sym.csect_len);
    if (data.err) return none;
    return data;
  }
  return none;
}

}  // namespace objfile
