// The ELF reader: identification, header and program headers of 32- and
// 64-bit files of either byte order, and named sections with their contents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/endian.h"
#include "objfile/window.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::objfile {

inline constexpr uint32_t kPtNote = 4;
inline constexpr uint32_t kShtNobits = 8;
inline constexpr uint64_t kShfCompressed = 0x800;
inline constexpr uint32_t kElfCompressZlib = 1;

// Decompressed sections larger than this are refused, whatever their
// compression header claims.
inline constexpr uint64_t kMaxDecompressedSize = 64 << 20;

// One program header; 32-bit fields are widened.
struct ElfProg {
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t filesz = 0;
  uint64_t align = 0;
};

// One section header with its name from the section-name table.
struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint64_t flags = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

class ElfFile {
 public:
  // Parses the bytes of `data`, which must outlive the ElfFile when section
  // contents are read from it: header, program headers, and the section
  // headers with their names unless the section count is zero.
  //
  // A program header not wholly inside `data` fails with base::Eof() when
  // none of it is there, base::UnexpectedEof() when a part is; so do
  // section headers and names. Identification failures begin "unknown ELF
  // class", "unknown ELF data encoding", "unknown ELF version" or
  // "mismatched ELF version". A program header entry size smaller than the
  // entry itself (32 bytes in a 32-bit file, 56 in a 64-bit one) is refused
  // when there are entries; a larger one is the stride between entries.
  // Counts are taken as the header gives them: a zero section count means
  // no sections, and a name-table index at or past the count is refused.
  static base::Result<ElfFile> Parse(std::string_view data);

  // Parses the header and the program headers of `data` only, as Parse
  // does, whatever the section count: for the first bytes of an executable,
  // whose section headers usually lie near the end of the file. The
  // ElfFile has no sections.
  static base::Result<ElfFile> ParseProgramHeaders(std::string_view data);

  // Parses the `size` bytes of `r` that start at `off` (an archive member)
  // in the same way. `r` must outlive the ElfFile.
  static base::Result<ElfFile> Open(base::ReaderAt& r, int64_t off, int64_t size);

  ByteOrder byteOrder() const { return order_; }
  bool is64() const { return is64_; }

  // In table order.
  const std::vector<ElfProg>& progs() const { return progs_; }
  const std::vector<ElfSection>& sections() const { return sections_; }

  // The first section whose name is exactly `name`, or nullptr.
  const ElfSection* Section(std::string_view name) const;

  // The whole contents of a section of this file. A section flagged
  // SHF_COMPRESSED must carry a zlib compression header; its contents are
  // inflated and must come to exactly the size the header gives, at most
  // kMaxDecompressedSize and no more than zlib's greatest ratio allows for
  // the compressed bytes. A section without file data (SHT_NOBITS) is an
  // error.
  base::Result<std::string> SectionData(const ElfSection& s) const;

 private:
  static base::Result<ElfFile> parse(Window w, bool withSections);
  // E: the records of the file's class (Elf32 or Elf64).
  template <typename E>
  base::Error readProgs(uint64_t phoff, uint32_t phentsize, uint32_t phnum);
  template <typename E>
  base::Error readSections(uint64_t shoff, uint32_t shentsize, uint32_t shnum, uint32_t shstrndx);
  base::Result<std::string> inflate(std::string_view packed) const;

  Window w_;
  ByteOrder order_ = ByteOrder::kLittle;
  bool is64_ = false;
  std::vector<ElfProg> progs_;
  std::vector<ElfSection> sections_;
};

}  // namespace zu::objfile
