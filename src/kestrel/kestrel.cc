// Reading build IDs: ReadFile opens the file and picks a reader by its first
// eight bytes; the archive walks and the raw marker scan live here too.
#include "kestrel/kestrel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "base/file.h"
#include "base/utf8.h"
#include "kestrel/literal.h"
#include "kestrel/note.h"
#include "objfile/elf.h"
#include "objfile/xcoff.h"

namespace kestrel {

const base::Error errKestrelMalformed = base::Error::New("malformed object file");

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

constexpr std::string_view arMagic = "!<arch>\n";
constexpr std::string_view bigMagic = "<bigaf>\n";
constexpr std::string_view arIdMember = "_kestrel.o/";
constexpr std::string_view bigIdMember = "_kestrel.o";
constexpr std::string_view idSection = ".zu.kestrel";
constexpr size_t pkgHeaderWindow = 1024;

constexpr size_t arHeaderSize = 60;
constexpr size_t bigFixedHeaderSize = 128;
constexpr size_t bigMemberHeaderSize = 112;

IdResult malformed(const std::string& name) {
  return failed(parseError(name, errKestrelMalformed));
}

// The platform file seen through the readers' interface.
class fileAdapter final : public FileLike {
 public:
  explicit fileAdapter(base::File& f) : f_(f) {}
  base::IoResult Read(std::span<char> buf) override { return f_.Read(buf); }
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override { return f_.ReadAt(buf, off); }
  base::Error Seek(int64_t off) override { return f_.Seek(off); }

 private:
  base::File& f_;
};

// Cuts the next newline-terminated line off the front of `rest`.
bool nextLine(std::string_view& rest, std::string_view& line) {
  size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return false;
  line = rest.substr(0, nl);
  rest.remove_prefix(nl + 1);
  return true;
}

// A package archive carries its ID in the header lines of its first member;
// any other "!<arch>\n" file is walked as an object archive.
IdResult readPackageArchive(const std::string& name, FileLike& f) {
  std::string window(pkgHeaderWindow, '\0');
  base::IoResult r = base::ReadFull(f, window);
  if (r.err && r.n == 0) return failed(r.err);

  std::string_view rest = window;
  std::string_view line;
  if (!nextLine(rest, line) || line != bangArch) return readObjectArchive(name, f);
  if (!nextLine(rest, line) || !line.starts_with(pkgdef)) return readObjectArchive(name, f);
  if (!nextLine(rest, line) || !line.starts_with(zuobject)) return readObjectArchive(name, f);
  if (!nextLine(rest, line)) return readObjectArchive(name, f);
  if (!line.starts_with(idLinePrefix)) return {};
  std::optional<std::string> id = unquote(line.substr(idLinePrefix.size()));
  if (!id) return readObjectArchive(name, f);
  return {std::move(*id), base::Error()};
}

// The ID member of an object archive: an ELF object with a ".zu.kestrel"
// section, whose contents are the ID.
IdResult readElfMember(const std::string& name, FileLike& f, int64_t off, int64_t size) {
  base::Result<objfile::ElfFile> elf = objfile::ElfFile::Open(f, off, size);
  if (elf.err) return malformed(name);
  const objfile::ElfSection* s = elf.value.Section(idSection);
  if (s == nullptr) return malformed(name);
  base::Result<std::string> data = elf.value.SectionData(*s);
  if (data.err) return malformed(name);
  return {std::move(data.value), base::Error()};
}

// The ID member of a big archive: an XCOFF object with a ".zu.kestrel" csect.
IdResult readXcoffMember(const std::string& name, FileLike& f, int64_t off, int64_t size) {
  base::Result<objfile::XcoffFile> xcoff = objfile::XcoffFile::Open(f, off, size);
  if (xcoff.err) return malformed(name);
  base::Result<std::string> data = xcoff.value.Csect(idSection);
  if (data.err) return malformed(name);
  return {std::move(data.value), base::Error()};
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

base::Error parseError(const std::string& name, base::Error cause) {
  return base::Error::Path("parse", name, std::move(cause));
}

base::IoResult BytesFile::Read(std::span<char> buf) {
  base::IoResult r = ReadAt(buf, static_cast<int64_t>(pos_));
  pos_ += r.n;
  return r;
}

base::IoResult BytesFile::ReadAt(std::span<char> buf, int64_t off) {
  if (off < 0) return {0, base::Error::New("read: negative offset")};
  if (buf.empty()) return {};
  uint64_t at = static_cast<uint64_t>(off);
  if (at >= data_.size()) return {0, base::Eof()};
  size_t n = std::min(buf.size(), static_cast<size_t>(data_.size() - at));
  std::memcpy(buf.data(), data_.data() + at, n);
  return {n, n < buf.size() ? base::Eof() : base::Error()};
}

base::Error BytesFile::Seek(int64_t off) {
  if (off < 0) return base::Error::New("seek: negative offset");
  pos_ = static_cast<uint64_t>(off);
  return base::Error();
}

IdResult ReadFile(const std::string& name) {
  base::Result<std::unique_ptr<base::File>> opened = base::File::Open(name);
  if (opened.err) return failed(opened.err);
  fileAdapter f(*opened.value);
  IdResult id = readFrom(name, f);
  (void)opened.value->Close();  // a failed close changes nothing in the result
  return id;
}

IdResult readFrom(const std::string& name, FileLike& f) {
  char magic[8];
  base::IoResult r = f.ReadAt(magic, 0);
  if (r.err) return failed(r.err);
  std::string_view m(magic, sizeof magic);
  if (m == arMagic) return readPackageArchive(name, f);
  if (m == bigMagic) return readBigArchive(name, f);
  return readBinary(name, f);
}

IdResult readBinary(const std::string& name, FileLike& f) {
  std::string prefix(readSize, '\0');
  base::IoResult r = base::ReadFull(f, prefix);
  if (r.err && !r.err.Is(base::UnexpectedEof())) return failed(r.err);

  std::string_view data = prefix;
  if (data.starts_with(elfPrefix)) return readELF(name, f, prefix);
  for (std::string_view magic : machoPrefixes) {
    if (data.starts_with(magic)) return readMacho(name, f, data);
  }
  return readRaw(name, data);
}

IdResult readRaw(const std::string& name, std::string_view data) {
  size_t start = data.find(zuBuildPrefix);
  if (start == std::string_view::npos) return {};
  size_t end = data.find(zuBuildEnd, start + zuBuildPrefix.size());
  if (end == std::string_view::npos) return malformed(name);
  // From the prefix's closing double quote through the end marker's opening one.
  size_t from = start + zuBuildPrefix.size() - 1;
  std::optional<std::string> id = unquote(data.substr(from, end + 1 - from));
  if (!id) return malformed(name);
  return {std::move(*id), base::Error()};
}

IdResult readObjectArchive(const std::string& name, FileLike& f) {
  int64_t off = static_cast<int64_t>(arMagic.size());
  char header[arHeaderSize];
  for (;;) {
    if (base::Error err = f.Seek(off)) return failed(err);
    base::IoResult r = base::ReadFull(f, header);
    if (r.err) {
      if (r.n == 0 && r.err.Is(base::Eof())) return {};  // no further member
      return failed(r.err);
    }
    std::optional<int64_t> size = parsePrefixed(std::string_view(header + 48, 10));
    if (!size) return malformed(name);
    if (base::TrimSpace(std::string_view(header, 16)) == arIdMember) {
      return readElfMember(name, f, off + static_cast<int64_t>(arHeaderSize), *size);
    }
    // A size that does not move the walk forward, or moves it past the
    // largest file offset, cannot come from a real archive.
    if (*size < 0 || *size > int64Max - 1 - off - static_cast<int64_t>(arHeaderSize)) {
      return malformed(name);
    }
    off += static_cast<int64_t>(arHeaderSize) + *size;
    off += off & 1;
  }
}

IdResult readBigArchive(const std::string& name, FileLike& f) {
  char fixed[bigFixedHeaderSize];
  if (base::Error err = f.Seek(0)) return failed(err);
  if (base::IoResult r = base::ReadFull(f, fixed); r.err) return failed(r.err);
  std::optional<int64_t> first = parseDecimal(std::string_view(fixed + 68, 20));
  if (!first) return malformed(name);

  int64_t off = *first;
  loopDetector loop(off);
  char header[bigMemberHeaderSize];
  while (off != 0) {
    if (off < 0) return malformed(name);
    if (base::Error err = f.Seek(off)) return failed(err);
    if (base::IoResult r = base::ReadFull(f, header); r.err) return failed(r.err);
    std::optional<int64_t> nameLen = parseDecimal(std::string_view(header + 108, 4), 32);
    if (!nameLen) return malformed(name);
    if (*nameLen == static_cast<int64_t>(bigIdMember.size())) {
      char member[bigIdMember.size()];
      if (base::IoResult r = base::ReadFull(f, member); r.err) return failed(r.err);
      if (std::string_view(member, sizeof member) == bigIdMember) {
        std::optional<int64_t> size = parseDecimal(std::string_view(header, 20));
        if (!size) return malformed(name);
        // The data follows the header, the name and two bytes of padding,
        // on an even offset.
        int64_t step = static_cast<int64_t>(bigMemberHeaderSize + bigIdMember.size() + 2);
        if (off > int64Max - step - 1) return malformed(name);
        int64_t data = off + step;
        data += data & 1;
        return readXcoffMember(name, f, data, *size);
      }
    }
    std::optional<int64_t> next = parseDecimal(std::string_view(header + 20, 20));
    if (!next) return malformed(name);
    if (loop.step(*next)) return malformed(name);
    off = *next;
  }
  return {};
}

}  // namespace kestrel
