// The Mach-O reader: the header, then the load commands one at a time
// within sizeofcmds, with the segments and their sections picked out.
#include "objfile/macho.h"

#include <array>
#include <limits>
#include <string>

#include "objfile/window.h"

namespace objfile {

namespace {

constexpr size_t kHeader32 = 28, kHeader64 = 32;
constexpr size_t kSegment32 = 56, kSegment64 = 72;
constexpr size_t kSection32 = 68, kSection64 = 80;

// A fixed 16-byte name field: up to the first NUL, or all 16 bytes.
std::string fixedName(const char* p) {
  std::string_view s(p, 16);
  return std::string(s.substr(0, s.find('\0')));
}

base::Error commandError(uint32_t i, const std::string& what) {
  return base::Error::New("load command " + std::to_string(i) + " " + what);
}

}  // namespace

base::Result<MachoFile> MachoFile::Parse(base::ReaderAt& r) {
  Window w(r, 0, std::numeric_limits<int64_t>::max());
  std::array<char, kHeader64> hdr{};
  if (base::Error err = w.ReadAt(std::span<char>(hdr.data(), 4), 0)) return {MachoFile(), err};
  MachoFile f;
  std::string_view magic(hdr.data(), 4);
  if (magic == "\xfe\xed\xfa\xce" || magic == "\xfe\xed\xfa\xcf") {
    f.order_ = ByteOrder::kBig;
  } else if (magic == "\xce\xfa\xed\xfe" || magic == "\xcf\xfa\xed\xfe") {
    f.order_ = ByteOrder::kLittle;
  } else {
    return {MachoFile(), base::Error::New("invalid magic number: not a Mach-O file")};
  }
  f.is64_ = magic[0] == '\xcf' || magic[3] == '\xcf';
  size_t hsize = f.is64_ ? kHeader64 : kHeader32;
  if (base::Error err = w.ReadAt(std::span<char>(hdr.data(), hsize), 0)) return {MachoFile(), err};
  ByteOrder o = f.order_;
  const char* h = hdr.data();
  f.header_ = MachoHeader{U32(o, h), U32(o, h + 4), U32(o, h + 8), U32(o, h + 12),
                          U32(o, h + 16), U32(o, h + 20), U32(o, h + 24)};

  // The load-command area must lie inside the file: its last byte must be
  // there, however few of the commands a parse would get to.
  if (f.header_.sizeofcmds > 0) {
    std::array<char, 1> last{};
    if (base::Error err = w.ReadAt(last, hsize + f.header_.sizeofcmds - 1)) {
      if (!err.Is(base::Eof())) return {MachoFile(), err};
      return {MachoFile(), base::Error::New("load commands run past the end of the file: sizeofcmds " +
                                            std::to_string(f.header_.sizeofcmds))};
    }
  }

  uint64_t off = hsize;
  uint32_t left = f.header_.sizeofcmds;
  for (uint32_t i = 0; i < f.header_.ncmds; i++) {
    if (left < 8) return {MachoFile(), commandError(i, "runs past sizeofcmds")};
    std::array<char, 8> head{};
    if (base::Error err = w.ReadAt(head, off)) return {MachoFile(), err};
    MachoLoad load;
    load.cmd = U32(o, head.data());
    load.cmdsize = U32(o, head.data() + 4);
    if (load.cmdsize < 8) {
      return {MachoFile(), commandError(i, "too small: cmdsize " + std::to_string(load.cmdsize))};
    }
    if (load.cmdsize > left) {
      return {MachoFile(), commandError(i, "runs past sizeofcmds: cmdsize " +
                                               std::to_string(load.cmdsize))};
    }
    base::Result<std::string> raw = w.Read(off, load.cmdsize);
    if (raw.err) return {MachoFile(), raw.err};
    load.raw = std::move(raw.value);
    if (load.cmd == kLcSegment || load.cmd == kLcSegment64) {
      if (base::Error err = f.addSegment(load.raw, load.cmd)) {
        return {MachoFile(), commandError(i, err.message())};
      }
    }
    off += load.cmdsize;
    left -= load.cmdsize;
    f.loads_.push_back(std::move(load));
  }
  return {std::move(f), base::Error()};
}

base::Error MachoFile::addSegment(const std::string& raw, uint32_t cmd) {
  bool wide = cmd == kLcSegment64;
  size_t hsize = wide ? kSegment64 : kSegment32;
  size_t ssize = wide ? kSection64 : kSection32;
  if (raw.size() < hsize) return base::Error::New("segment command too small");
  ByteOrder o = order_;
  const char* p = raw.data();
  MachoSegment seg;
  seg.name = fixedName(p + 8);
  uint32_t nsects;
  if (wide) {
    seg.addr = U64(o, p + 24);
    seg.memsize = U64(o, p + 32);
    seg.fileoff = U64(o, p + 40);
    seg.filesize = U64(o, p + 48);
    nsects = U32(o, p + 64);
  } else {
    seg.addr = U32(o, p + 24);
    seg.memsize = U32(o, p + 28);
    seg.fileoff = U32(o, p + 32);
    seg.filesize = U32(o, p + 36);
    nsects = U32(o, p + 48);
  }
  if (nsects > (raw.size() - hsize) / ssize) {
    return base::Error::New("segment " + seg.name + ": " + std::to_string(nsects) +
                            " sections do not fit in the command");
  }
  for (uint32_t k = 0; k < nsects; k++) {
    const char* q = p + hsize + k * ssize;
    MachoSection sec;
    sec.name = fixedName(q);
    sec.segname = fixedName(q + 16);
    if (wide) {
      sec.addr = U64(o, q + 32);
      sec.size = U64(o, q + 40);
      sec.offset = U32(o, q + 48);
    } else {
      sec.addr = U32(o, q + 32);
      sec.size = U32(o, q + 36);
      sec.offset = U32(o, q + 40);
    }
    sections_.push_back(std::move(sec));
  }
  segments_.push_back(std::move(seg));
  return base::Error();
}

const MachoSection* MachoFile::Section(std::string_view name) const {
  for (const MachoSection& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const MachoSegment* MachoFile::Segment(std::string_view name) const {
  for (const MachoSegment& s : segments_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace objfile
