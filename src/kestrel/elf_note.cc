// ELF note walk: the notes of every note segment, taken from the prefix
// buffer where they lie inside it and read from the file in bounded reads
// where they do not.
#include "kestrel/elf_note.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/stream_read.h"
#include "kestrel/parse_error.h"
#include "objfile/elf.h"
#include "objfile/elf_layout.h"
#include "objfile/endian.h"

namespace zu::kestrel {
namespace {

constexpr uint32_t noteTypeZu = 4;
constexpr uint32_t noteTypeGNU = 3;                                // NT_GNU_BUILD_ID
constexpr uint64_t noteHeaderSize = sizeof(objfile::ElfNhdr) + 4;  // and a 4-byte owner
constexpr size_t firstChunk = 64 << 10;
// The note segments read from the file may, all together, come to this
// many times the bytes up to the furthest end among them.
constexpr uint64_t noteReadFactor = 2;

uint64_t round4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// Reads `n` bytes from the file's read position. The buffer grows as the
// bytes arrive, so a size the file cannot back costs no memory.
base::Result<std::string> readExactly(base::ReadSeeker& f, uint64_t n) {
  std::string s;
  uint64_t got = 0;
  while (got < n) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(n - got, std::max<uint64_t>(firstChunk, got)));
    s.resize(static_cast<size_t>(got) + chunk);
    base::IoResult r = base::ReadFull(f, std::span<char>(s.data() + got, chunk));
    got += r.n;
    if (r.err) {
      if (got > 0 && r.err.Is(base::Eof())) return base::UnexpectedEof();
      return r.err;
    }
  }
  return s;
}

// Walks the notes of one segment whose first byte lies at file offset
// `off`; only its first `inFile` bytes are the file's own, the rest is the
// zero fill of a prefix buffer past the end of a short file. Returns the ID
// of the toolchain's own note when there is one; a GNU build-ID note
// replaces `gnu` and the walk goes on. A note taken for its value must lie
// wholly in the file. A note whose padding would carry the walk past the
// segment ends the walk.
base::Result<std::optional<std::string>> walkNotes(objfile::ByteOrder order, std::string_view seg, uint64_t inFile,
                                                   uint64_t off, uint64_t align, std::string& gnu) {
  const char* p = seg.data();
  uint64_t filesz = seg.size();
  while (filesz >= noteHeaderSize) {
    objfile::ElfNhdr n = objfile::LoadRecord<objfile::ElfNhdr>(p);
    uint32_t nameSize = n.n_namesz.Get(order);
    uint32_t valSize = n.n_descsz.Get(order);
    uint32_t type = n.n_type.Get(order);
    std::string_view owner(p + sizeof n, 4);
    if (nameSize == 4 && noteHeaderSize + valSize <= filesz) {
      bool zu = type == noteTypeZu && owner == elfZuNote;
      bool gnuNote = type == noteTypeGNU && owner == elfGNUNote;
      uint64_t noteEnd = static_cast<uint64_t>(p - seg.data()) + noteHeaderSize + valSize;
      if ((zu || gnuNote) && noteEnd > inFile) return base::UnexpectedEof();
      std::string_view value(p + noteHeaderSize, valSize);
      if (zu) return std::optional<std::string>(value);
      if (gnuNote) gnu.assign(value);
    }
    uint64_t notesz = sizeof n + round4(nameSize) + round4(valSize);
    if (filesz <= notesz) break;
    off += notesz;
    uint64_t alignedOff = off;
    if (align > 1) alignedOff = (off + align - 1) & ~(align - 1);
    if (alignedOff < off) break;  // the rounding wrapped around
    uint64_t step = notesz + (alignedOff - off);
    if (step > filesz) break;
    p += step;
    filesz -= step;
    off = alignedOff;
  }
  return std::optional<std::string>();
}

}  // namespace

IdResult readELF(const std::string& name, base::ReadSeeker& f, std::string_view data, uint64_t fileBytes) {
  base::Result<objfile::ElfFile> elf = objfile::ElfFile::ParseProgramHeaders(data);
  if (!elf.ok()) return parseError(name, elf.error());

  std::string gnu;
  // What the segments read from the file have cost so far, and the
  // furthest end among them, below which the file must reach for the reads
  // to succeed: overlapping segments may not make the reads exceed a small
  // multiple of the file's bytes.
  uint64_t readBytes = 0;
  uint64_t furthestEnd = 0;
  for (const objfile::ElfProg& prog : elf.value().progs()) {
    if (prog.type != objfile::kPtNote || prog.filesz < noteHeaderSize) continue;
    std::string_view seg;
    uint64_t inFile = 0;
    std::string fromFile;
    uint64_t end = prog.offset + prog.filesz;
    if (end >= prog.offset && end < data.size()) {
      seg = std::string_view(data.data() + prog.offset, prog.filesz);
      inFile = prog.offset < fileBytes ? fileBytes - prog.offset : 0;
    } else {
      constexpr uint64_t maxOffset = std::numeric_limits<int64_t>::max();
      if (prog.offset > maxOffset || prog.filesz > maxOffset - prog.offset) {
        return malformed(name);
      }
      if (prog.filesz > maxNoteSegment) {
        return parseError(name, base::Error::New("note segment too large"));
      }
      furthestEnd = std::max(furthestEnd, end);
      if (readBytes + prog.filesz > noteReadFactor * furthestEnd) {
        return parseError(name, base::Error::New("note segments overlap too much"));
      }
      readBytes += prog.filesz;
      if (base::Error err = f.Seek(static_cast<int64_t>(prog.offset))) return err;
      base::Result<std::string> r = readExactly(f, prog.filesz);
      if (!r.ok()) return r.error();
      fromFile = std::move(r.value());
      seg = fromFile;
      inFile = seg.size();
    }
    base::Result<std::optional<std::string>> id =
        walkNotes(elf.value().byteOrder(), seg, inFile, prog.offset, prog.align, gnu);
    if (!id.ok()) return id.error();
    if (id.value()) return std::move(*id.value());
  }
  return gnu;
}

}  // namespace zu::kestrel
