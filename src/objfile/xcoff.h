// The XCOFF reader: file header, section headers and the symbol table with
// csect auxiliary entries of 32-bit (0x1DF) and 64-bit (0x1F7) objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/window.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::objfile {

inline constexpr uint8_t kXtySd = 1;  // csect symbol type: section definition

struct XcoffSection {
  std::string name;
  uint64_t paddr = 0;
  uint64_t vaddr = 0;
  uint64_t size = 0;
  uint64_t scnptr = 0;  // file offset of the section's data
  uint32_t flags = 0;
};

struct XcoffSymbol {
  std::string name;
  uint64_t value = 0;
  int16_t scnum = 0;  // section number from 1; 0 and below are special
  uint8_t sclass = 0;
  uint8_t numaux = 0;
  // From the csect auxiliary entry, the last one of a C_EXT, C_HIDEXT or
  // C_WEAKEXT symbol with auxiliary entries.
  bool hasCsect = false;
  uint8_t smtyp = 0;   // x_smtyp; the symbol type is its low 3 bits
  uint8_t smclas = 0;  // storage-mapping class
  uint64_t csectLen = 0;

  uint8_t csectType() const { return smtyp & 7; }
};

class XcoffFile {
 public:
  // Parses the `size` bytes of `r` from `off`. The object must have a
  // symbol table. `r` must outlive the XcoffFile.
  static base::Result<XcoffFile> Open(base::ReaderAt& r, int64_t off, int64_t size);
  // The same over bytes in memory, which must outlive the XcoffFile.
  static base::Result<XcoffFile> Parse(std::string_view data);
  static base::Result<XcoffFile> Parse(std::string&&) = delete;  // would dangle

  // Reads and checks the headers and every symbol as Open does, with the
  // same failures, but keeps only what Csect(csect) needs: the symbol that
  // decides that lookup and the section it names. symbols() and sections()
  // hold at most one entry each, and neither the symbol table nor the
  // string table is held (a name is compared where it lies), so memory does
  // not grow with the number of symbols, sections or names.
  static base::Result<XcoffFile> OpenKeeping(base::ReaderAt& r, int64_t off, int64_t size, std::string_view csect);

  bool is64() const { return is64_; }
  const std::vector<XcoffSection>& sections() const { return sections_; }
  // In table order; auxiliary entries are folded into their symbol.
  const std::vector<XcoffSymbol>& symbols() const { return symbols_; }

  // The contents of the csect named `name`: the first symbol of that name
  // whose csect type is SD decides. Its section (numbered from 1) must
  // exist and hold file data, and the csect's range, from its value less
  // the section's virtual address for its length, must lie inside the
  // section. Any failure is the error "no such csect". After OpenKeeping,
  // only the csect it was given can be found.
  base::Result<std::string> Csect(std::string_view name) const;

 private:
  // Keeps every symbol and section, or with `keep` set only what the
  // lookup of that csect needs.
  static base::Result<XcoffFile> parse(Window w, const std::string_view* keep);
  // Syment and CsectAux: the symbol and csect auxiliary records of one width.
  template <typename Syment, typename CsectAux>
  base::Error readSymbols(uint64_t symptr, uint32_t nsyms, const std::string_view* keep);
  // The section numbered `scnum` (from 1) among those kept; nullptr when
  // there is none.
  const XcoffSection* section(int16_t scnum) const;

  Window w_;
  bool is64_ = false;
  std::vector<XcoffSection> sections_;
  int firstSection_ = 1;  // the number of sections_[0]
  std::vector<XcoffSymbol> symbols_;
};

}  // namespace zu::objfile
