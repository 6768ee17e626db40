// The XCOFF reader: headers, the symbol table with its string table and
// csect auxiliary entries, and the lookup of a csect's contents by name.
#include "objfile/xcoff.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "objfile/endian.h"
#include "objfile/identify.h"
#include "objfile/xcoff_layout.h"

namespace zu::objfile {

namespace {

// XCOFF is big-endian in both widths, so fields are decoded with this order whatever the host
// uses.
constexpr ByteOrder kOrder = ByteOrder::kBig;
// Symbols of these storage classes carry a csect description in their last auxiliary entry.
constexpr uint8_t kCExt = 2, kCHidext = 107, kCWeakext = 111;
constexpr uint8_t kDebugClass = 0x80;              // such names live in .debug
constexpr uint32_t kNoFileData = 0x0080 | 0x0800;  // STYP_BSS, STYP_TBSS
// Symbols and auxiliary entries of both widths fill slots of one size, which lets readSymbols find
// an entry by multiplying its index.
static_assert(sizeof(XcoffSyment32) == sizeof(XcoffSyment64) && sizeof(XcoffCsectAux32) == sizeof(XcoffSyment32) &&
              sizeof(XcoffCsectAux64) == sizeof(XcoffSyment32));
constexpr uint64_t kSymbolSize = sizeof(XcoffSyment32);

base::Error fail(const std::string& what) { return base::Error::New("XCOFF: " + what); }

// The string table that follows the symbols, whose first four bytes hold
// its length: held whole, or looked at where it lies, one name at a time.
// A file may end without one; then only the empty name (offset 0) exists.
class stringTable {
 public:
  // Reads the length field at `at` and checks that the table's bytes are
  // there; with `whole`, reads them too.
  base::Error Open(const Window& w, uint64_t at, bool whole) {
    w_ = &w;
    at_ = at;
    Field32 len;
    base::Error err = w.ReadAt(RecordBytes(len), at);
    if (err.Is(base::Eof())) return base::Error();
    if (err) return err;
    if (len.Get(kOrder) <= 4) return base::Error();
    len_ = len.Get(kOrder);
    if (whole) {
      base::Result<std::string> s = w.Read(at, len_);
      if (!s.ok()) return s.error();
      all_ = std::move(s.value());
      return base::Error();
    }
    char last;
    err = w.ReadAt(std::span<char>(&last, 1), at + len_ - 1);
    return err.Is(base::Eof()) ? base::UnexpectedEof() : err;
  }

  // Whether `off` names a string: 0, the empty name, or an offset past the
  // length field inside the table.
  bool Holds(uint32_t off) const { return off == 0 || (off >= 4 && off < len_); }

  // The NUL-terminated name at `off`, which Holds; the table is held whole.
  std::string Name(uint32_t off) const {
    if (off == 0) return std::string();
    std::string_view s = std::string_view(all_).substr(off);
    return std::string(s.substr(0, s.find('\0')));
  }

  // Whether the name at `off`, which Holds, is `want`: reads at most its
  // length and one byte more.
  base::Result<bool> Is(uint32_t off, std::string_view want) const {
    if (off == 0) return want.empty();
    if (want.find('\0') != std::string_view::npos) return false;
    uint64_t room = len_ - off;
    if (room < want.size()) return false;
    std::string got(static_cast<size_t>(std::min<uint64_t>(room, want.size() + 1)), '\0');
    if (base::Error err = w_->ReadAt(got, at_ + off)) return err;
    return std::string_view(got).substr(0, want.size()) == want && (got.size() == want.size() || got.back() == '\0');
  }

 private:
  const Window* w_ = nullptr;
  uint64_t at_ = 0;
  uint64_t len_ = 0;  // 0: no table
  std::string all_;
};

// The file header's fields the reader goes on with.
struct headerFields {
  uint16_t nscns, opthdr;
  uint64_t symptr;
  // Kept signed so that parse can refuse a count with its top bit set.
  int32_t nsyms;
};

// Widens the fields of either header layout to one struct, so the code after it does not depend on
// the width.
template <typename Filhdr>
base::Result<headerFields> readHeader(const Window& w) {
  Filhdr h;
  if (base::Error err = w.ReadAt(RecordBytes(h), 0)) return err;
  return headerFields{h.f_nscns.Get(kOrder), h.f_opthdr.Get(kOrder), h.f_symptr.Get(kOrder),
                      static_cast<int32_t>(h.f_nsyms.Get(kOrder))};
}

template <typename Scnhdr>
base::Result<XcoffSection> readSection(const Window& w, uint64_t at) {
  Scnhdr sh;
  if (base::Error err = w.ReadAt(RecordBytes(sh), at)) return err;
  XcoffSection s;
  s.name = std::string(FieldName(sh.s_name));
  s.paddr = sh.s_paddr.Get(kOrder);
  s.vaddr = sh.s_vaddr.Get(kOrder);
  s.size = sh.s_size.Get(kOrder);
  s.scnptr = sh.s_scnptr.Get(kOrder);
  s.flags = sh.s_flags.Get(kOrder);
  return s;
}

// The fields common to both widths of symbol entry.
template <typename Syment>
void decodeCommon(const Syment& e, XcoffSymbol* sym) {
  sym->value = e.n_value.Get(kOrder);
  // Made signed because numbers below 1 name no section: 0xffff becomes -1, which Csect refuses.
  sym->scnum = static_cast<int16_t>(e.n_scnum.Get(kOrder));
  sym->sclass = e.n_sclass.Get(kOrder);
  sym->numaux = e.n_numaux.Get(kOrder);
}

// A symbol's name: in place (eight bytes at most) or at an offset into
// the string table.
struct symbolName {
  bool inPlace = false;
  std::string_view text;  // in place
  uint32_t offset = 0;    // in the string table
};

symbolName decodeSymbol(const XcoffSyment32& e, XcoffSymbol* sym) {
  decodeCommon(e, sym);
  if (e.n_long.n_zeroes.Get(kOrder) == 0) return {false, {}, e.n_long.n_offset.Get(kOrder)};
  return {true, FieldName(e.n_name), 0};
}

symbolName decodeSymbol(const XcoffSyment64& e, XcoffSymbol* sym) {
  decodeCommon(e, sym);
  return {false, {}, e.n_offset.Get(kOrder)};
}

void decodeCsect(const XcoffCsectAux32& a, XcoffSymbol* sym) {
  sym->smtyp = a.x_smtyp.Get(kOrder);
  sym->smclas = a.x_smclas.Get(kOrder);
  sym->csectLen = a.x_scnlen.Get(kOrder);
}

void decodeCsect(const XcoffCsectAux64& a, XcoffSymbol* sym) {
  sym->smtyp = a.x_smtyp.Get(kOrder);
  sym->smclas = a.x_smclas.Get(kOrder);
  // The high half is widened before the shift: 1 and 0x10 give 0x100000010.
  sym->csectLen = uint64_t{a.x_scnlen_hi.Get(kOrder)} << 32 | a.x_scnlen_lo.Get(kOrder);
}

}  // namespace

base::Result<XcoffFile> XcoffFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size), nullptr);
}

base::Result<XcoffFile> XcoffFile::Parse(std::string_view data) { return parse(Window(data), nullptr); }

base::Result<XcoffFile> XcoffFile::OpenKeeping(base::ReaderAt& r, int64_t off, int64_t size, std::string_view csect) {
  return parse(Window(r, off, size), &csect);
}

base::Result<XcoffFile> XcoffFile::parse(Window w, const std::string_view* keep) {
  XcoffFile f;
  f.w_ = w;
  char magic[sizeof(XcoffFilhdr32::f_magic)];
  if (base::Error err = w.ReadAt(magic, 0)) return err;
  Identity id = Identify(std::string_view(magic, sizeof magic));
  if (id.format != Format::kXcoff) return fail("bad magic number " + std::to_string(U16(kOrder, magic)));
  f.is64_ = id.is64;
  base::Result<headerFields> h = f.is64_ ? readHeader<XcoffFilhdr64>(w) : readHeader<XcoffFilhdr32>(w);
  if (!h.ok()) return h.error();

  size_t hsize = f.is64_ ? sizeof(XcoffFilhdr64) : sizeof(XcoffFilhdr32);
  size_t ssize = f.is64_ ? sizeof(XcoffScnhdr64) : sizeof(XcoffScnhdr32);
  const uint64_t sectionsAt = hsize + h.value().opthdr;
  const uint16_t nscns = h.value().nscns;
  if (keep == nullptr) {
    uint64_t at = sectionsAt;
    for (uint16_t i = 0; i < nscns; i++, at += ssize) {
      base::Result<XcoffSection> s = f.is64_ ? readSection<XcoffScnhdr64>(w, at) : readSection<XcoffScnhdr32>(w, at);
      if (!s.ok()) return s.error();
      f.sections_.push_back(std::move(s.value()));
    }
  } else if (nscns > 0) {
    // The headers must be there, as for a full parse; the one the csect
    // names is read once it is known.
    char edge;
    if (base::Error err = w.ReadAt(std::span<char>(&edge, 1), sectionsAt)) return err;
    base::Error err = w.ReadAt(std::span<char>(&edge, 1), sectionsAt + nscns * ssize - 1);
    if (err) return err.Is(base::Eof()) ? base::UnexpectedEof() : err;
  }

  int32_t nsyms = h.value().nsyms;
  if (nsyms < 0) return fail("bad symbol count " + std::to_string(nsyms));
  if (h.value().symptr == 0 || nsyms == 0) return fail("no symbol table");
  base::Error err = f.is64_ ? f.readSymbols<XcoffSyment64, XcoffCsectAux64>(h.value().symptr, nsyms, keep)
                            : f.readSymbols<XcoffSyment32, XcoffCsectAux32>(h.value().symptr, nsyms, keep);
  if (err) return err;

  if (keep != nullptr && !f.symbols_.empty()) {
    int16_t n = f.symbols_[0].scnum;
    if (n >= 1 && n <= nscns) {
      uint64_t at = sectionsAt + static_cast<uint64_t>(n - 1) * ssize;
      base::Result<XcoffSection> s = f.is64_ ? readSection<XcoffScnhdr64>(w, at) : readSection<XcoffScnhdr32>(w, at);
      if (!s.ok()) return s.error();
      f.sections_.push_back(std::move(s.value()));
      f.firstSection_ = n;
    }
  }
  return f;
}

template <typename Syment, typename CsectAux>
base::Error XcoffFile::readSymbols(uint64_t symptr, uint32_t nsyms, const std::string_view* keep) {
  uint64_t bytes = nsyms * kSymbolSize;
  uint64_t strptr = symptr + bytes;
  if (strptr < symptr) return base::Eof();
  // The table must be there whole before any of it is read, as a failed
  // read of it fails the parse before any symbol can.
  char edge;
  if (base::Error err = w_.ReadAt(std::span<char>(&edge, 1), symptr)) return err;
  if (base::Error err = w_.ReadAt(std::span<char>(&edge, 1), strptr - 1)) {
    return err.Is(base::Eof()) ? base::UnexpectedEof() : err;
  }

  stringTable strings;
  if (base::Error err = strings.Open(w_, strptr, keep == nullptr)) return err;

  // The entries are read in pieces of kChunk, each once: a symbol and its
  // auxiliary entries (at most 255) always fit in one, and those of a piece
  // that a symbol's entries run past are moved to the front of the next.
  constexpr uint64_t kChunk = 2048;
  std::string buf(static_cast<size_t>(std::min<uint64_t>(nsyms, kChunk) * kSymbolSize), '\0');
  uint64_t first = 0, count = 0;  // buf holds entries [first, first + count)
  auto load = [&](uint64_t i) {
    uint64_t kept = first + count > i ? first + count - i : 0;
    std::memmove(buf.data(), buf.data() + (i - first) * kSymbolSize * (kept > 0), kept * kSymbolSize);
    first = i;
    count = std::min<uint64_t>(nsyms - i, kChunk);
    return w_.ReadAt(
        std::span<char>(buf.data() + kept * kSymbolSize, static_cast<size_t>((count - kept) * kSymbolSize)),
        symptr + (i + kept) * kSymbolSize);
  };
  bool decided = false;
  for (uint64_t i = 0; i < nsyms; i++) {
    if (i >= first + count) {
      if (base::Error err = load(i)) return err;
    }
    XcoffSymbol sym;
    const Syment entry = LoadRecord<Syment>(buf.data() + (i - first) * kSymbolSize);
    const symbolName name = decodeSymbol(entry, &sym);  // may look into `entry`
    bool named = name.inPlace || strings.Holds(name.offset);
    if (!named && (sym.sclass & kDebugClass) == 0) {
      return fail("symbol " + std::to_string(i) + ": name outside the string table");
    }
    if (sym.numaux > nsyms - 1 - i) {
      return fail("symbol " + std::to_string(i) + ": auxiliary entries run past the table");
    }
    if (i + sym.numaux >= first + count) {
      if (base::Error err = load(i)) return err;
    }
    bool external = sym.sclass == kCExt || sym.sclass == kCHidext || sym.sclass == kCWeakext;
    if (external && sym.numaux > 0) {
      sym.hasCsect = true;
      decodeCsect(LoadRecord<CsectAux>(buf.data() + (i + sym.numaux - first) * kSymbolSize), &sym);
    }
    i += sym.numaux;
    if (keep == nullptr) {
      if (named) sym.name = name.inPlace ? std::string(name.text) : strings.Name(name.offset);
      symbols_.push_back(std::move(sym));
      continue;
    }
    // Only the first SD csect of the name decides a lookup.
    if (decided || !named || !sym.hasCsect || sym.csectType() != kXtySd) continue;
    base::Result<bool> is = name.inPlace ? base::Result<bool>(name.text == *keep) : strings.Is(name.offset, *keep);
    if (!is.ok()) return is.error();
    if (is.value()) {
      sym.name = std::string(*keep);
      symbols_.push_back(std::move(sym));
      decided = true;
    }
  }
  return base::Error();
}

const XcoffSection* XcoffFile::section(int16_t scnum) const {
  if (scnum < firstSection_ || static_cast<size_t>(scnum - firstSection_) >= sections_.size()) return nullptr;
  return &sections_[static_cast<size_t>(scnum - firstSection_)];
}

base::Result<std::string> XcoffFile::Csect(std::string_view name) const {
  const base::Error none = base::Error::New("no such csect");
  for (const XcoffSymbol& sym : symbols_) {
    if (sym.name != name || !sym.hasCsect || sym.csectType() != kXtySd) continue;
    const XcoffSection* sec = section(sym.scnum);
    if (sec == nullptr) return none;
    if ((sec->flags & kNoFileData) != 0) return none;
    // The value is an address: the csect starts that far into the section
    // beyond the section's own address.
    if (sym.value < sec->vaddr) return none;
    uint64_t off = sym.value - sec->vaddr;
    if (off > sec->size || sym.csectLen > sec->size - off) return none;
    uint64_t at = sec->scnptr + off;
    if (at < off) return none;
    base::Result<std::string> data = w_.Read(at, sym.csectLen);
    if (!data.ok()) return none;
    return data;
  }
  return none;
}

}  // namespace zu::objfile
