// The archive readers: the package archive's header lines, the member walk
// of an ar archive and the member chain of an AIX big archive.
#include "kestrel/archive.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "base/stream_read.h"
#include "base/utf8.h"
#include "kestrel/archive_layout.h"
#include "kestrel/header_integer.h"
#include "kestrel/parse_error.h"
#include "kestrel/quoted_literal.h"
#include "objfile/elf.h"
#include "objfile/endian.h"
#include "objfile/identify.h"
#include "objfile/xcoff.h"

namespace zu::kestrel {

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

constexpr std::string_view arIdMember = "_kestrel.o/";
constexpr std::string_view bigIdMember = "_kestrel.o";
constexpr std::string_view idSection = ".zu.kestrel";
constexpr size_t pkgHeaderWindow = 1024;

// Cuts the next newline-terminated line off the front of `rest`.
bool nextLine(std::string_view& rest, std::string_view& line) {
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return false;
  line = rest.substr(0, nl);
  rest.remove_prefix(nl + 1);
  return true;
}

// The ID member of an object archive: an ELF object with a ".zu.kestrel"
// section, whose contents are the ID.
IdResult readElfMember(const std::string& name, base::ReaderAt& f, int64_t off, int64_t size) {
  base::Result<objfile::ElfFile> elf = objfile::ElfFile::Open(f, off, size);
  if (!elf.ok()) return malformed(name);
  const objfile::ElfSection* s = elf.value().Section(idSection);
  if (s == nullptr) return malformed(name);
  base::Result<std::string> data = elf.value().SectionData(*s);
  if (!data.ok()) return malformed(name);
  return std::move(data.value());
}

// The ID member of a big archive: an XCOFF object with a ".zu.kestrel" csect.
IdResult readXcoffMember(const std::string& name, base::ReaderAt& f, int64_t off, int64_t size) {
  base::Result<objfile::XcoffFile> xcoff = objfile::XcoffFile::OpenKeeping(f, off, size, idSection);
  if (!xcoff.ok()) return malformed(name);
  base::Result<std::string> data = xcoff.value().Csect(idSection);
  if (!data.ok()) return malformed(name);
  return std::move(data.value());
}

// The stretches of a big archive the member chain has read: the fixed
// header and every member header with the name read after it. Headers of a
// real archive never overlap one another, so a chain that comes back to a
// member it has visited, or to a header overlapping one, is found at the
// first such step, no byte is read twice, and the headers read add up to
// at most the file. Memory grows with the members visited, which the file
// must hold.
class chainRecord {
 public:
  // Records [off, off + len); false when it overlaps what is recorded.
  bool add(int64_t off, int64_t len) {
    auto next = read_.lower_bound(off);
    if (next != read_.end() && next->first < off + len) return false;
    if (next != read_.begin() && std::prev(next)->second > off) return false;
    read_.emplace_hint(next, off, off + len);
    return true;
  }

 private:
  std::map<int64_t, int64_t> read_;  // start to end
};

}  // namespace

IdResult readPackageArchive(const std::string& name, base::ReadSeeker& f) {
  std::string window(pkgHeaderWindow, '\0');
  base::IoResult r = base::ReadFull(f, window);
  if (r.err && r.n == 0) return r.err;

  std::string_view rest = window;
  std::string_view line;
  if (!rest.starts_with(objfile::kArchiveMagic)) return readObjectArchive(name, f);
  rest.remove_prefix(objfile::kArchiveMagic.size());
  if (!nextLine(rest, line) || !line.starts_with(pkgdef)) return readObjectArchive(name, f);
  if (!nextLine(rest, line) || !line.starts_with(zuobject)) return readObjectArchive(name, f);
  if (!nextLine(rest, line)) return readObjectArchive(name, f);
  if (!line.starts_with(idLinePrefix)) return std::string();
  std::optional<std::string> id = unquote(line.substr(idLinePrefix.size()));
  if (!id) return readObjectArchive(name, f);
  return std::move(*id);
}

IdResult readObjectArchive(const std::string& name, base::ReadSeeker& f) {
  int64_t off = static_cast<int64_t>(objfile::kArchiveMagic.size());
  ArHdr header;
  for (;;) {
    if (base::Error err = f.Seek(off)) return err;
    base::IoResult r = base::ReadFull(f, objfile::RecordBytes(header));
    if (r.err) {
      if (r.n == 0 && r.err.Is(base::Eof())) return std::string();  // no further member
      return r.err;
    }
    std::optional<int64_t> size = parsePrefixed(text(header.ar_size));
    if (!size) return malformed(name);
    if (base::TrimSpace(text(header.ar_name)) == arIdMember) {
      return readElfMember(name, f, off + static_cast<int64_t>(sizeof(ArHdr)), *size);
    }
    // A size that does not move the walk forward, or moves it past the
    // largest file offset, cannot come from a real archive.
    if (*size < 0 || *size > int64Max - 1 - off - static_cast<int64_t>(sizeof(ArHdr))) {
      return malformed(name);
    }
    off += static_cast<int64_t>(sizeof(ArHdr)) + *size;
    off += off & 1;
  }
}

IdResult readBigArchive(const std::string& name, base::ReadSeeker& f) {
  BigFlHdr fixed;
  if (base::Error err = f.Seek(0)) return err;
  if (base::IoResult r = base::ReadFull(f, objfile::RecordBytes(fixed)); r.err) return r.err;
  std::optional<int64_t> first = parseDecimal(text(fixed.fl_fstmoff));
  if (!first) return malformed(name);

  constexpr int64_t headerSize = static_cast<int64_t>(sizeof(BigArHdr));
  constexpr int64_t idNameSize = static_cast<int64_t>(bigIdMember.size());
  chainRecord chain;
  chain.add(0, static_cast<int64_t>(sizeof fixed));
  int64_t off = *first;
  BigArHdr header;
  while (off != 0) {
    if (off < 0) return malformed(name);
    // A header at an offset this large lies beyond any file; its read
    // fails as any read past the end does.
    const bool representable = off <= int64Max - headerSize - idNameSize - 3;
    if (representable && !chain.add(off, headerSize)) return malformed(name);
    if (base::Error err = f.Seek(off)) return err;
    if (base::IoResult r = base::ReadFull(f, objfile::RecordBytes(header)); r.err) return r.err;
    std::optional<int64_t> nameLen = parseDecimal(text(header.ar_namlen), 32);
    if (!nameLen) return malformed(name);
    if (*nameLen == idNameSize) {
      if (representable && !chain.add(off + headerSize, idNameSize)) return malformed(name);
      char member[bigIdMember.size()];
      if (base::IoResult r = base::ReadFull(f, member); r.err) return r.err;
      if (std::string_view(member, sizeof member) == bigIdMember) {
        std::optional<int64_t> size = parseDecimal(text(header.ar_size));
        if (!size || !representable) return malformed(name);
        // The data follows the header, the name and the two-byte
        // terminator, on an even offset.
        int64_t data = off + headerSize + idNameSize + 2;
        data += data & 1;
        return readXcoffMember(name, f, data, *size);
      }
    }
    std::optional<int64_t> next = parseDecimal(text(header.ar_nxtmem));
    if (!next) return malformed(name);
    off = *next;
  }
  return std::string();
}

}  // namespace zu::kestrel
