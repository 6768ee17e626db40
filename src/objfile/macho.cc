// The Mach-O reader: the header, then the load commands one at a time
// within sizeofcmds, with the segments and their sections picked out.
#include "objfile/macho.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "objfile/identify.h"
#include "objfile/macho_layout.h"
#include "objfile/window.h"

namespace zu::objfile {

namespace {

base::Error commandError(uint32_t i, const std::string& what) {
  return base::Error::New("load command " + std::to_string(i) + " " + what);
}

template <typename Hdr>
MachoHeader decodeHeader(ByteOrder o, const Hdr& h) {
  return MachoHeader{h.magic.Get(o), h.cputype.Get(o),    h.cpusubtype.Get(o), h.filetype.Get(o),
                     h.ncmds.Get(o), h.sizeofcmds.Get(o), h.flags.Get(o)};
}

template <typename Hdr>
base::Result<MachoHeader> readHeader(const Window& w, ByteOrder o) {
  Hdr h;
  if (base::Error err = w.ReadAt(RecordBytes(h), 0)) return err;
  return decodeHeader(o, h);
}

}  // namespace

// The load-command area, read through one buffer: a file of many small
// commands costs one read of the file for each kChunk bytes, not one or two
// for each command. Every read lies inside the area, whose last byte the
// parse has checked; a read the buffer cannot serve goes to the window
// as it is, so a failure is reported for the bytes that were asked for.
class commandArea {
 public:
  commandArea(const Window& w, uint64_t end) : w_(w), end_(end) {}

  base::Error ReadAt(std::span<char> buf, uint64_t off) {
    if (off >= at_ && off - at_ <= buf_.size() && buf.size() <= buf_.size() - (off - at_)) {
      std::memcpy(buf.data(), buf_.data() + (off - at_), buf.size());
      return base::Error();
    }
    if (buf.size() > kChunk || off >= end_) return w_.ReadAt(buf, off);
    buf_.resize(static_cast<size_t>(std::min<uint64_t>(kChunk, end_ - off)));
    at_ = off;
    if (buf.size() > buf_.size() || w_.ReadAt(buf_, off)) {
      buf_.clear();
      return w_.ReadAt(buf, off);
    }
    std::memcpy(buf.data(), buf_.data(), buf.size());
    return base::Error();
  }

  base::Result<std::string> Read(uint64_t off, uint64_t n) {
    if (n > kChunk) return w_.Read(off, n);
    std::string s(static_cast<size_t>(n), '\0');
    if (base::Error err = ReadAt(s, off)) return err;
    return s;
  }

 private:
  static constexpr uint64_t kChunk = 64 << 10;
  const Window& w_;
  uint64_t end_;
  std::string buf_;  // the bytes at [at_, at_ + buf_.size())
  uint64_t at_ = 0;
};

base::Result<MachoFile> MachoFile::Parse(base::ReaderAt& r) { return parse(r, nullptr); }

base::Result<MachoFile> MachoFile::ParseKeeping(base::ReaderAt& r, const MachoKeep& keep) { return parse(r, &keep); }

base::Result<std::optional<MachoSection>> MachoFile::FindSection(base::ReaderAt& r, std::string_view name) {
  const MachoKeep keep{.section = name};
  base::Result<MachoFile> f = parse(r, &keep);
  if (!f.ok()) return f.error();
  if (f.value().sections_.empty()) return std::optional<MachoSection>();
  return std::optional<MachoSection>(std::move(f.value().sections_.front()));
}

base::Result<MachoFile> MachoFile::parse(base::ReaderAt& r, const MachoKeep* keep) {
  Window w(r, 0, std::numeric_limits<int64_t>::max());
  char magic[sizeof(MachHeader::magic)];
  if (base::Error err = w.ReadAt(magic, 0)) return err;
  Identity id = Identify(std::string_view(magic, sizeof magic));
  if (id.format != Format::kMacho) return base::Error::New("invalid magic number: not a Mach-O file");
  MachoFile f;
  f.order_ = id.order;
  f.is64_ = id.is64;
  uint64_t hsize = f.HeaderSize();
  base::Result<MachoHeader> h = f.is64_ ? readHeader<MachHeader64>(w, f.order_) : readHeader<MachHeader>(w, f.order_);
  if (!h.ok()) return h.error();
  f.header_ = h.value();
  ByteOrder o = f.order_;

  // The load-command area must lie inside the file: its last byte must be
  // there, however few of the commands a parse would get to.
  if (f.header_.sizeofcmds > 0) {
    char last[1];
    if (base::Error err = w.ReadAt(last, hsize + f.header_.sizeofcmds - 1)) {
      if (!err.Is(base::Eof())) return err;
      return base::Error::New("load commands run past the end of the file: sizeofcmds " +
                              std::to_string(f.header_.sizeofcmds));
    }
  }

  commandArea area(w, hsize + uint64_t{f.header_.sizeofcmds});
  uint64_t off = hsize;
  uint32_t left = f.header_.sizeofcmds;
  for (uint32_t i = 0; i < f.header_.ncmds; i++) {
    if (left < sizeof(LoadCommand)) return commandError(i, "runs past sizeofcmds");
    LoadCommand head;
    if (base::Error err = area.ReadAt(RecordBytes(head), off)) return err;
    MachoLoad load;
    load.cmd = head.cmd.Get(o);
    load.cmdsize = head.cmdsize.Get(o);
    if (load.cmdsize < sizeof(LoadCommand)) {
      return commandError(i, "too small: cmdsize " + std::to_string(load.cmdsize));
    }
    if (load.cmdsize > left) {
      return commandError(i, "runs past sizeofcmds: cmdsize " + std::to_string(load.cmdsize));
    }
    const bool kept = keep == nullptr || (f.loads_.empty() && keep->command != 0 && load.cmd == keep->command &&
                                          load.cmdsize >= keep->commandSize);
    if (kept) {
      base::Result<std::string> raw = area.Read(off, load.cmdsize);
      if (!raw.ok()) return raw.error();
      load.raw = std::move(raw.value());
    }
    if (load.cmd == kLcSegment || load.cmd == kLcSegment64) {
      base::Error err = load.cmd == kLcSegment64
                            ? f.addSegment<SegmentCommand64, MachSection64>(area, off, load.cmdsize, keep)
                            : f.addSegment<SegmentCommand, MachSection>(area, off, load.cmdsize, keep);
      if (err) return commandError(i, err.message());
    }
    off += load.cmdsize;
    left -= load.cmdsize;
    if (kept) f.loads_.push_back(std::move(load));
  }
  return f;
}

template <typename Seg, typename Sect>
base::Error MachoFile::addSegment(commandArea& area, uint64_t off, uint32_t cmdsize, const MachoKeep* keep) {
  if (cmdsize < sizeof(Seg)) return base::Error::New("segment command too small");
  ByteOrder o = order_;
  Seg sc;
  if (base::Error err = area.ReadAt(RecordBytes(sc), off)) return err;
  MachoSegment seg;
  seg.name = std::string(FieldName(sc.segname));
  seg.addr = sc.vmaddr.Get(o);
  seg.memsize = sc.vmsize.Get(o);
  seg.fileoff = sc.fileoff.Get(o);
  seg.filesize = sc.filesize.Get(o);
  uint32_t nsects = sc.nsects.Get(o);
  if (nsects > (cmdsize - sizeof(Seg)) / sizeof(Sect)) {
    return base::Error::New("segment " + seg.name + ": " + std::to_string(nsects) +
                            " sections do not fit in the command");
  }
  if (keep == nullptr || (segments_.empty() && !keep->segment.empty() && seg.name == keep->segment)) {
    segments_.push_back(std::move(seg));
  }
  // Looking for one section: once it is found, or when none is asked for,
  // no section record is read.
  const std::string_view only = keep == nullptr ? std::string_view() : keep->section;
  if (keep != nullptr && (only.empty() || !sections_.empty())) return base::Error();
  for (uint32_t k = 0; k < nsects; k++) {
    Sect sh;
    if (base::Error err = area.ReadAt(RecordBytes(sh), off + sizeof(Seg) + uint64_t{k} * sizeof(Sect))) return err;
    MachoSection sec;
    sec.name = std::string(FieldName(sh.sectname));
    if (keep != nullptr && sec.name != only) continue;
    sec.segname = std::string(FieldName(sh.segname));
    sec.addr = sh.addr.Get(o);
    sec.size = sh.size.Get(o);
    sec.offset = sh.offset.Get(o);
    sections_.push_back(std::move(sec));
    if (keep != nullptr) return base::Error();
  }
  return base::Error();
}

uint64_t MachoFile::HeaderSize() const { return is64_ ? sizeof(MachHeader64) : sizeof(MachHeader); }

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

}  // namespace zu::objfile
