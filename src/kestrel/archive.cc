// The archive readers: the package archive's header lines, the member walk
// of an ar archive and the member chain of an AIX big archive.
#include "kestrel/archive.h"

#include <cstdint>
#include <limits>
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
  base::Result<objfile::XcoffFile> xcoff = objfile::XcoffFile::Open(f, off, size);
  if (!xcoff.ok()) return malformed(name);
  base::Result<std::string> data = xcoff.value().Csect(idSection);
  if (!data.ok()) return malformed(name);
  return std::move(data.value());
}

// Brent's cycle test over a chain of offsets: remembers one offset and
// moves the mark forward at every power-of-two count of steps, so a chain
// that loops meets its mark again after a few laps, in constant memory.
class loopDetector {
 public:
  explicit loopDetector(int64_t start) : mark_(start) {}
  // Records a step to `next`; true when the chain has come back to the mark.
  bool step(int64_t next) {
    if (next == mark_) return true;
    if (++steps_ == limit_) {
      mark_ = next;
      limit_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  int64_t mark_;
  uint64_t steps_ = 0;
  uint64_t limit_ = 1;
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

  int64_t off = *first;
  loopDetector loop(off);
  BigArHdr header;
  while (off != 0) {
    if (off < 0) return malformed(name);
    if (base::Error err = f.Seek(off)) return err;
    if (base::IoResult r = base::ReadFull(f, objfile::RecordBytes(header)); r.err) return r.err;
    std::optional<int64_t> nameLen = parseDecimal(text(header.ar_namlen), 32);
    if (!nameLen) return malformed(name);
    if (*nameLen == static_cast<int64_t>(bigIdMember.size())) {
      char member[bigIdMember.size()];
      if (base::IoResult r = base::ReadFull(f, member); r.err) return r.err;
      if (std::string_view(member, sizeof member) == bigIdMember) {
        std::optional<int64_t> size = parseDecimal(text(header.ar_size));
        if (!size) return malformed(name);
        // The data follows the header, the name and the two-byte
        // terminator, on an even offset.
        int64_t step = static_cast<int64_t>(sizeof(BigArHdr) + bigIdMember.size() + 2);
        if (off > int64Max - step - 1) return malformed(name);
        int64_t data = off + step;
        data += data & 1;
        return readXcoffMember(name, f, data, *size);
      }
    }
    std::optional<int64_t> next = parseDecimal(text(header.ar_nxtmem));
    if (!next) return malformed(name);
    if (loop.step(*next)) return malformed(name);
    off = *next;
  }
  return std::string();
}

}  // namespace zu::kestrel
