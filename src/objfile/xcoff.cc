// The XCOFF reader: headers, the symbol table with its string table and
// csect auxiliary entries, and the lookup of a csect's contents by name.
#include "objfile/xcoff.h"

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

// The NUL-terminated name at `off` in the string table, whose first four
// bytes hold its length. Offset 0 is an empty name, which needs no table.
bool tableName(std::string_view table, uint32_t off, std::string* name) {
  if (off == 0) {
    name->clear();
    return true;
  }
  // Offsets count from the start of the table including its four length bytes, so the first
  // possible name is at 4. An empty table refuses every offset but 0.
  if (off < 4 || off >= table.size()) return false;
  // If the last name lacks its NUL, find gives npos and the name runs to the end of the table.
  std::string_view s = table.substr(off);
  *name = std::string(s.substr(0, s.find('\0')));
  return true;
}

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

// Decodes a symbol; false when its name lies outside the string table.
bool decodeSymbol(const XcoffSyment32& e, std::string_view strings, XcoffSymbol* sym) {
  // Comes before the name, because readSymbols looks at sclass even when the name cannot be found.
  decodeCommon(e, sym);
  // The 8-byte name field holds either the name itself or a zero word followed by a string table
  // offset.
  if (e.n_long.n_zeroes.Get(kOrder) == 0) return tableName(strings, e.n_long.n_offset.Get(kOrder), &sym->name);
  sym->name = std::string(FieldName(e.n_name));
  return true;
}

bool decodeSymbol(const XcoffSyment64& e, std::string_view strings, XcoffSymbol* sym) {
  decodeCommon(e, sym);
  return tableName(strings, e.n_offset.Get(kOrder), &sym->name);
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

// The file keeps a window on `r` and Csect reads through it later, so the reader must outlive the
// result. A negative offset or size gives an empty window and so ends in Eof().
base::Result<XcoffFile> XcoffFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size));
}

// The bytes are not copied; `data` must stay valid for as long as Csect may be called.
base::Result<XcoffFile> XcoffFile::Parse(std::string_view data) { return parse(Window(data)); }

base::Result<XcoffFile> XcoffFile::parse(Window w) {
  XcoffFile f;
  f.w_ = w;
  // The magic is read on its own first, since it decides which header layout to read.
  char magic[sizeof(XcoffFilhdr32::f_magic)];
  if (base::Error err = w.ReadAt(magic, 0)) return err;
  Identity id = Identify(std::string_view(magic, sizeof magic));
  if (id.format != Format::kXcoff) return fail("bad magic number " + std::to_string(U16(kOrder, magic)));
  f.is64_ = id.is64;
  base::Result<headerFields> h = f.is64_ ? readHeader<XcoffFilhdr64>(w) : readHeader<XcoffFilhdr32>(w);
  if (!h.ok()) return h.error();

  size_t hsize = f.is64_ ? sizeof(XcoffFilhdr64) : sizeof(XcoffFilhdr32);
  size_t ssize = f.is64_ ? sizeof(XcoffScnhdr64) : sizeof(XcoffScnhdr32);
  // Section headers follow the optional header, whose length the file header gives.
  uint64_t at = hsize + h.value().opthdr;
  for (uint16_t i = 0; i < h.value().nscns; i++, at += ssize) {
    base::Result<XcoffSection> s = f.is64_ ? readSection<XcoffScnhdr64>(w, at) : readSection<XcoffScnhdr32>(w, at);
    if (!s.ok()) return s.error();
    f.sections_.push_back(std::move(s.value()));
  }

  int32_t nsyms = h.value().nsyms;
  // Must precede the call of readSymbols, whose unsigned parameter would turn -1 into 4294967295.
  if (nsyms < 0) return fail("bad symbol count " + std::to_string(nsyms));
  if (h.value().symptr == 0 || nsyms == 0) return fail("no symbol table");
  base::Error err = f.is64_ ? f.readSymbols<XcoffSyment64, XcoffCsectAux64>(h.value().symptr, nsyms)
                            : f.readSymbols<XcoffSyment32, XcoffCsectAux32>(h.value().symptr, nsyms);
  if (err) return err;
  return f;
}

template <typename Syment, typename CsectAux>
base::Error XcoffFile::readSymbols(uint64_t symptr, uint32_t nsyms) {
  // kSymbolSize is 64 bits wide, so the product cannot wrap; the sum below can and is checked.
  uint64_t bytes = nsyms * kSymbolSize;
  uint64_t strptr = symptr + bytes;
  if (strptr < symptr) return base::Eof();
  base::Result<std::string> table = w_.Read(symptr, bytes);
  if (!table.ok()) return table.error();

  // The string table follows the symbols; a file may end without one.
  std::string strings;
  Field32 len;
  base::Error err = w_.ReadAt(RecordBytes(len), strptr);
  // Eof() means the file ends right at the symbols, or before. One to three stray bytes give
  // UnexpectedEof() and fail.
  if (err && !err.Is(base::Eof())) return err;
  // The length includes its own four bytes, so 4 or less means there are no names. The read starts
  // at the length word to keep name offsets valid as indexes.
  if (!err && len.Get(kOrder) > 4) {
    base::Result<std::string> s = w_.Read(strptr, len.Get(kOrder));
    if (!s.ok()) return s.error();
    strings = std::move(s.value());
  }

  const char* t = table.value().data();
  for (uint64_t i = 0; i < nsyms; i++) {
    const char* p = t + i * kSymbolSize;
    XcoffSymbol sym;
    bool named = decodeSymbol(LoadRecord<Syment>(p), strings, &sym);
    // A debug symbol whose name is not in this table is kept with an empty name.
    if (!named && (sym.sclass & kDebugClass) == 0) {
      return fail("symbol " + std::to_string(i) + ": name outside the string table");
    }
    // Since i is below nsyms the subtraction cannot wrap: of 10 entries, the symbol at 7 may have
    // two auxiliary entries.
    if (sym.numaux > nsyms - 1 - i) {
      return fail("symbol " + std::to_string(i) + ": auxiliary entries run past the table");
    }
    bool external = sym.sclass == kCExt || sym.sclass == kCHidext || sym.sclass == kCWeakext;
    if (external && sym.numaux > 0) {
      sym.hasCsect = true;
      // The csect entry is the last of the auxiliary entries, numaux slots after the symbol.
      decodeCsect(LoadRecord<CsectAux>(p + sym.numaux * kSymbolSize), &sym);
    }
    // Steps over the auxiliary entries: a symbol at 5 with two of them moves i to 7 and the loop
    // to 8. Indexes into symbols_ therefore differ from those in the file.
    i += sym.numaux;
    symbols_.push_back(std::move(sym));
  }
  return base::Error();
}

// Every failure, a failed read included, is reported as the same missing csect.
base::Result<std::string> XcoffFile::Csect(std::string_view name) const {
  const base::Error none = base::Error::New("no such csect");
  for (const XcoffSymbol& sym : symbols_) {
    // Other entries of this name, such as references, are passed over. The first definition
    // settles the result, even when a check below refuses it.
    if (sym.name != name || !sym.hasCsect || sym.csectType() != kXtySd) continue;
    if (sym.scnum < 1 || static_cast<size_t>(sym.scnum) > sections_.size()) return none;
    // Section numbers start at 1.
    const XcoffSection& sec = sections_[sym.scnum - 1];
    if ((sec.flags & kNoFileData) != 0) return none;
    // The value is an address: the csect starts that far into the section
    // beyond the section's own address.
    if (sym.value < sec.vaddr) return none;
    uint64_t off = sym.value - sec.vaddr;
    // Compares by subtraction, as a sum could wrap: in a section of 0x100 bytes with off 0xf0, a
    // length of 0x10 fits and 0x11 does not.
    if (off > sec.size || sym.csectLen > sec.size - off) return none;
    uint64_t at = sec.scnptr + off;
    // A sum smaller than one of its parts has wrapped around 64 bits.
    if (at < off) return none;
    base::Result<std::string> data = w_.Read(at, sym.csectLen);
    if (!data.ok()) return none;
    return data;
  }
  return none;
}

}  // namespace zu::objfile
