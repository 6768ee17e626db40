// The ELF reader: header and program headers, then section headers, their
// names and contents, with zlib-compressed sections inflated on request.
#include "objfile/elf.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

namespace objfile {

namespace {

constexpr size_t kIdentSize = 16;
constexpr size_t kHeader32 = 52, kHeader64 = 64;
constexpr size_t kProg32 = 32, kProg64 = 56;
constexpr size_t kSection32 = 40, kSection64 = 64;
constexpr size_t kChdr32 = 12, kChdr64 = 24;
// zlib's format cannot expand by more than this factor (plus a little at
// the start of a stream); a header claiming more lies.
constexpr uint64_t kMaxInflateRatio = 1032;

// a + b, or false when the sum wraps.
bool addOffset(uint64_t a, uint64_t b, uint64_t* sum) {
  *sum = a + b;
  return *sum >= a;
}

base::Error errorf(const std::string& what, unsigned value) {
  return base::Error::New(what + " " + std::to_string(value));
}

}  // namespace

base::Result<ElfFile> ElfFile::Parse(std::string_view data) { return parse(Window(data)); }

base::Result<ElfFile> ElfFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size));
}

base::Result<ElfFile> ElfFile::parse(Window w) {
  ElfFile f;
  f.w_ = w;
  std::array<char, kHeader64> hdr{};
  if (base::Error err = w.ReadAt(std::span<char>(hdr.data(), kIdentSize), 0)) return {ElfFile(), err};
  if (std::string_view(hdr.data(), 4) != "\x7f" "ELF") {
    return {ElfFile(), base::Error::New("bad magic number: not an ELF file")};
  }
  auto ident = [&](size_t i) { return static_cast<unsigned char>(hdr[i]); };
  if (ident(4) != 1 && ident(4) != 2) return {ElfFile(), errorf("unknown ELF class", ident(4))};
  if (ident(5) != 1 && ident(5) != 2) {
    return {ElfFile(), errorf("unknown ELF data encoding", ident(5))};
  }
  if (ident(6) != 1) return {ElfFile(), errorf("unknown ELF version", ident(6))};
  f.is64_ = ident(4) == 2;
  f.order_ = ident(5) == 1 ? ByteOrder::kLittle : ByteOrder::kBig;

  size_t hsize = f.is64_ ? kHeader64 : kHeader32;
  if (base::Error err = w.ReadAt(std::span<char>(hdr.data(), hsize), 0)) return {ElfFile(), err};
  const char* h = hdr.data();
  ByteOrder o = f.order_;
  uint32_t version = U32(o, h + 20);
  if ((version & 0xff) != ident(6)) return {ElfFile(), errorf("mismatched ELF version", version)};

  uint64_t phoff, shoff;
  uint32_t phentsize, phnum, shentsize, shnum, shstrndx;
  if (f.is64_) {
    phoff = U64(o, h + 32);
    shoff = U64(o, h + 40);
    phentsize = U16(o, h + 54);
    phnum = U16(o, h + 56);
    shentsize = U16(o, h + 58);
    shnum = U16(o, h + 60);
    shstrndx = U16(o, h + 62);
  } else {
    phoff = U32(o, h + 28);
    shoff = U32(o, h + 32);
    phentsize = U16(o, h + 42);
    phnum = U16(o, h + 44);
    shentsize = U16(o, h + 46);
    shnum = U16(o, h + 48);
    shstrndx = U16(o, h + 50);
  }

  if (base::Error err = f.readProgs(phoff, phentsize, phnum)) return {ElfFile(), err};
  if (shnum > 0) {
    if (base::Error err = f.readSections(shoff, shentsize, shnum, shstrndx)) {
      return {ElfFile(), err};
    }
  }
  return {std::move(f), base::Error()};
}

base::Error ElfFile::readProgs(uint64_t phoff, uint32_t phentsize, uint32_t phnum) {
  size_t esize = is64_ ? kProg64 : kProg32;
  if (phnum > 0 && phentsize < esize) {
    return errorf("bad ELF program header entry size", phentsize);
  }
  ByteOrder o = order_;
  std::array<char, kProg64> e{};
  for (uint32_t i = 0; i < phnum; i++) {
    uint64_t at;
    // An entry beyond the last representable offset lies wholly outside.
    if (!addOffset(phoff, uint64_t{i} * phentsize, &at)) return base::Eof();
    if (base::Error err = w_.ReadAt(std::span<char>(e.data(), esize), at)) return err;
    const char* p = e.data();
    ElfProg prog;
    prog.type = U32(o, p);
    if (is64_) {
      prog.offset = U64(o, p + 8);
      prog.filesz = U64(o, p + 32);
      prog.align = U64(o, p + 48);
    } else {
      prog.offset = U32(o, p + 4);
      prog.filesz = U32(o, p + 16);
      prog.align = U32(o, p + 28);
    }
    progs_.push_back(prog);
  }
  return base::Error();
}

base::Error ElfFile::readSections(uint64_t shoff, uint32_t shentsize, uint32_t shnum,
                                  uint32_t shstrndx) {
  size_t esize = is64_ ? kSection64 : kSection32;
  if (shentsize < esize) return errorf("bad ELF section header entry size", shentsize);
  if (shstrndx >= shnum) return errorf("bad ELF section name table index", shstrndx);
  ByteOrder o = order_;
  std::array<char, kSection64> e{};
  std::vector<uint32_t> name_offs;
  for (uint32_t i = 0; i < shnum; i++) {
    uint64_t at;
    if (!addOffset(shoff, uint64_t{i} * shentsize, &at)) return base::Eof();
    if (base::Error err = w_.ReadAt(std::span<char>(e.data(), esize), at)) return err;
    const char* p = e.data();
    ElfSection s;
    name_offs.push_back(U32(o, p));
    s.type = U32(o, p + 4);
    if (is64_) {
      s.flags = U64(o, p + 8);
      s.offset = U64(o, p + 24);
      s.size = U64(o, p + 32);
    } else {
      s.flags = U32(o, p + 8);
      s.offset = U32(o, p + 16);
      s.size = U32(o, p + 20);
    }
    sections_.push_back(std::move(s));
  }
  // Index 0 means the file has no section names.
  if (shstrndx == 0) return base::Error();
  const ElfSection& names = sections_[shstrndx];
  if (names.type == kShtNobits) return base::Error::New("ELF section name table has no data");
  base::Result<std::string> table = w_.Read(names.offset, names.size);
  if (table.err) return table.err;
  std::string_view t = table.value;
  for (uint32_t i = 0; i < shnum; i++) {
    uint32_t off = name_offs[i];
    size_t end = off < t.size() ? t.find('\0', off) : std::string_view::npos;
    if (end == std::string_view::npos) return errorf("bad ELF section name offset", off);
    sections_[i].name = std::string(t.substr(off, end - off));
  }
  return base::Error();
}

const ElfSection* ElfFile::Section(std::string_view name) const {
  for (const ElfSection& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

base::Result<std::string> ElfFile::SectionData(const ElfSection& s) const {
  if (s.type == kShtNobits) return {std::string(), base::Error::New("ELF section has no data")};
  base::Result<std::string> raw = w_.Read(s.offset, s.size);
  if (raw.err || (s.flags & kShfCompressed) == 0) return raw;
  return inflate(raw.value);
}

base::Result<std::string> ElfFile::inflate(std::string_view packed) const {
  size_t hsize = is64_ ? kChdr64 : kChdr32;
  if (packed.size() < hsize) {
    return {std::string(), base::Error::New("ELF compression header truncated")};
  }
  ByteOrder o = order_;
  uint32_t type = U32(o, packed.data());
  uint64_t want = is64_ ? U64(o, packed.data() + 8) : U32(o, packed.data() + 4);
  if (type != kElfCompressZlib) return {std::string(), errorf("unsupported ELF compression type", type)};
  packed.remove_prefix(hsize);
  if (want > kMaxDecompressedSize || want > packed.size() * kMaxInflateRatio + 1024) {
    return {std::string(), base::Error::New("ELF compressed section too large: " + std::to_string(want))};
  }

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {std::string(), base::Error::New("zlib: cannot initialise")};
  // One byte more than promised shows a stream that runs long.
  uint64_t limit = want + 1;
  std::string out;
  int ret = Z_OK;
  while (ret != Z_STREAM_END) {
    if (z.avail_in == 0 && !packed.empty()) {
      size_t step = std::min<size_t>(packed.size(), 1u << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
      z.avail_in = static_cast<uInt>(step);
      packed.remove_prefix(step);
    }
    if (z.avail_out == 0) {
      uint64_t have = out.size();
      if (have == limit) break;
      uint64_t grow = std::min<uint64_t>(limit - have, std::max<uint64_t>(have, 64 << 10));
      out.resize(static_cast<size_t>(have + grow));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
      z.avail_out = static_cast<uInt>(grow);
    }
    ret = ::inflate(&z, Z_NO_FLUSH);
    if (ret == Z_BUF_ERROR && z.avail_in == 0 && packed.empty()) break;  // input ran out
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) break;
  }
  uint64_t produced = z.total_out;
  inflateEnd(&z);
  if (ret != Z_STREAM_END) {
    if (produced > want) return {std::string(), base::Error::New("ELF compressed section larger than its header says")};
    return {std::string(), base::Error::New("ELF compressed section is corrupt or truncated")};
  }
  if (produced != want) {
    return {std::string(), base::Error::New("ELF compressed section size mismatch")};
  }
  out.resize(static_cast<size_t>(produced));
  return {std::move(out), base::Error()};
}

}  // namespace objfile
