// The ELF reader: header and program headers, then section headers, their
// names and contents, with zlib-compressed sections inflated on request.
#include "objfile/elf.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "objfile/elf_layout.h"
#include "objfile/identify.h"

namespace zu::objfile {

namespace {

// zlib's format cannot expand by more than this factor (plus a little at
// the start of a stream); a header claiming more lies.
constexpr uint64_t kMaxInflateRatio = 1032;

// a + b, or false when the sum wraps.
bool addOffset(uint64_t a, uint64_t b, uint64_t* sum) {
  *sum = a + b;
  // Unsigned addition wraps modulo 2^64, and a wrapped sum is smaller than either operand: 2^64 -
  // 8 plus 56 gives 48. `*sum` is written even when the result is false.
  return *sum >= a;
}

// The value is printed in decimal after the text, so a version word of 0x102 ends the message as
// 258. The tests match on the text in front of it.
base::Error errorf(const std::string& what, unsigned value) {
  return base::Error::New(what + " " + std::to_string(value));
}

// The header's fields the reader goes on with, widened.
struct headerFields {
  uint32_t version;
  uint64_t phoff, shoff;
  uint32_t phentsize, phnum, shentsize, shnum, shstrndx;
};

// The result is filled by position, so the order here must follow the order of headerFields'
// members. Get(o) applies the file's byte order to each field.
template <typename Ehdr>
headerFields decodeHeader(ByteOrder o, const Ehdr& h) {
  return {h.e_version.Get(o), h.e_phoff.Get(o),     h.e_shoff.Get(o), h.e_phentsize.Get(o),
          h.e_phnum.Get(o),   h.e_shentsize.Get(o), h.e_shnum.Get(o), h.e_shstrndx.Get(o)};
}

// Reads the header record of class E from the start of `w`.
template <typename E>
base::Result<headerFields> readHeader(const Window& w, ByteOrder o) {
  // The record is filled with raw file bytes; nothing in it is a usable number until decodeHeader
  // applies the byte order.
  typename E::Ehdr h;
  if (base::Error err = w.ReadAt(RecordBytes(h), 0)) return err;
  return decodeHeader(o, h);
}

// Reads entry `i` of a table of records R at `off` with stride `entsize`.
template <typename R>
base::Result<R> readEntry(const Window& w, uint64_t off, uint32_t entsize, uint32_t i) {
  // Widening `i` first makes the product 64-bit, and two 32-bit factors cannot overflow it. That
  // leaves the addition as the one step that can wrap.
  uint64_t at;
  // An entry beyond the last representable offset lies wholly outside.
  if (!addOffset(off, uint64_t{i} * entsize, &at)) return base::Eof();
  R r;
  // sizeof(R) bytes are read whatever the stride is: with a stride of 64 and a 56-byte record, the
  // last 8 bytes of each entry are skipped.
  if (base::Error err = w.ReadAt(RecordBytes(r), at)) return err;
  return r;
}

// Fields are picked by name because the two classes order them differently: p_flags is second in
// the 64-bit record and seventh in the 32-bit one.
template <typename Phdr>
ElfProg decodeProg(ByteOrder o, const Phdr& p) {
  return {p.p_type.Get(o), p.p_offset.Get(o), p.p_filesz.Get(o), p.p_align.Get(o)};
}

// The name stays empty here, since sh_name is just an offset; readSections fills it in once the
// name table is loaded.
template <typename Shdr>
ElfSection decodeSection(ByteOrder o, const Shdr& sh) {
  ElfSection s;
  s.type = sh.sh_type.Get(o);
  s.flags = sh.sh_flags.Get(o);
  s.offset = sh.sh_offset.Get(o);
  s.size = sh.sh_size.Get(o);
  return s;
}

}  // namespace

base::Result<ElfFile> ElfFile::Parse(std::string_view data) { return parse(Window(data), true); }

base::Result<ElfFile> ElfFile::ParseProgramHeaders(std::string_view data) { return parse(Window(data), false); }

base::Result<ElfFile> ElfFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size), true);
}

// The order matters: the identification bytes give the class and byte order, without which no
// later field can be decoded. The window is kept in the result so that SectionData can read from
// it afterwards.
base::Result<ElfFile> ElfFile::parse(Window w, bool withSections) {
  ElfFile f;
  f.w_ = w;
  char ident[kEiNident];
  if (base::Error err = w.ReadAt(ident, 0)) return err;
  if (Identify(std::string_view(ident, sizeof ident)).format != Format::kElf) {
    return base::Error::New("bad magic number: not an ELF file");
  }
  // Plain char may be signed; without the cast a byte of 0xff would become a huge unsigned number
  // in the error text instead of 255.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(ident[i]); };
  if (byte(kEiClass) != 1 && byte(kEiClass) != 2) return errorf("unknown ELF class", byte(kEiClass));
  if (byte(kEiData) != 1 && byte(kEiData) != 2) return errorf("unknown ELF data encoding", byte(kEiData));
  if (byte(kEiVersion) != 1) return errorf("unknown ELF version", byte(kEiVersion));
  f.is64_ = byte(kEiClass) == 2;
  f.order_ = byte(kEiData) == 1 ? ByteOrder::kLittle : ByteOrder::kBig;

  base::Result<headerFields> h = f.is64_ ? readHeader<Elf64>(w, f.order_) : readHeader<Elf32>(w, f.order_);
  if (!h.ok()) return h.error();
  // The low byte of e_version is compared with the identification byte, so 0x102 fails as 2
  // against 1.
  if ((h.value().version & 0xff) != byte(kEiVersion)) return errorf("mismatched ELF version", h.value().version);

  if (base::Error err = f.is64_ ? f.readProgs<Elf64>(h.value().phoff, h.value().phentsize, h.value().phnum)
                                : f.readProgs<Elf32>(h.value().phoff, h.value().phentsize, h.value().phnum)) {
    return err;
  }
  // With a count of zero, the section table's offset, entry size and name-table index are neither
  // checked nor used.
  if (withSections && h.value().shnum > 0) {
    const headerFields& v = h.value();
    if (base::Error err = f.is64_ ? f.readSections<Elf64>(v.shoff, v.shentsize, v.shnum, v.shstrndx)
                                  : f.readSections<Elf32>(v.shoff, v.shentsize, v.shnum, v.shstrndx)) {
      return err;
    }
  }
  return f;
}

template <typename E>
base::Error ElfFile::readProgs(uint64_t phoff, uint32_t phentsize, uint32_t phnum) {
  using Phdr = typename E::Phdr;
  if (phnum > 0 && phentsize < sizeof(Phdr)) return errorf("bad ELF program header entry size", phentsize);
  for (uint32_t i = 0; i < phnum; i++) {
    base::Result<Phdr> p = readEntry<Phdr>(w_, phoff, phentsize, i);
    if (!p.ok()) return p.error();
    progs_.push_back(decodeProg(order_, p.value()));
  }
  return base::Error();
}

template <typename E>
base::Error ElfFile::readSections(uint64_t shoff, uint32_t shentsize, uint32_t shnum, uint32_t shstrndx) {
  using Shdr = typename E::Shdr;
  if (shentsize < sizeof(Shdr)) return errorf("bad ELF section header entry size", shentsize);
  if (shstrndx >= shnum) return errorf("bad ELF section name table index", shstrndx);
  // Name offsets are set aside because the name table can sit at any index, so its place in the
  // file is unknown until the headers have been read.
  std::vector<uint32_t> nameOffs;
  for (uint32_t i = 0; i < shnum; i++) {
    base::Result<Shdr> sh = readEntry<Shdr>(w_, shoff, shentsize, i);
    if (!sh.ok()) return sh.error();
    nameOffs.push_back(sh.value().sh_name.Get(order_));
    sections_.push_back(decodeSection(order_, sh.value()));
  }
  // Index 0 means the file has no section names.
  if (shstrndx == 0) return base::Error();
  // This reference points into sections_, so nothing may be appended to the vector while it is in
  // use.
  const ElfSection& names = sections_[shstrndx];
  if (names.type == kShtNobits) return base::Error::New("ELF section name table has no data");
  base::Result<std::string> table = w_.Read(names.offset, names.size);
  if (!table.ok()) return table.error();
  std::string_view t = table.value();
  for (uint32_t i = 0; i < shnum; i++) {
    uint32_t off = nameOffs[i];
    // A name must start inside the table and meet its NUL there. In the 7-byte table "\0.text\0",
    // offset 1 gives ".text" and offset 3 gives "ext", while offset 7 is refused.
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
  if (s.type == kShtNobits) return base::Error::New("ELF section has no data");
  base::Result<std::string> raw = w_.Read(s.offset, s.size);
  // A failed read and an uncompressed section both leave here unchanged.
  if (!raw.ok() || (s.flags & kShfCompressed) == 0) return raw;
  return inflate(raw.value());
}

namespace {

// The uncompressed size from the compression header of class E.
template <typename E>
base::Result<uint64_t> compressedSize(ByteOrder o, std::string_view packed) {
  typename E::Chdr ch;
  if (packed.size() < sizeof ch) return base::Error::New("ELF compression header truncated");
  ch = LoadRecord<typename E::Chdr>(packed.data());
  uint32_t type = ch.ch_type.Get(o);
  if (type != kElfCompressZlib) return errorf("unsupported ELF compression type", type);
  return uint64_t{ch.ch_size.Get(o)};
}

}  // namespace

base::Result<std::string> ElfFile::inflate(std::string_view packed) const {
  base::Result<uint64_t> size = is64_ ? compressedSize<Elf64>(order_, packed) : compressedSize<Elf32>(order_, packed);
  if (!size.ok()) return size.error();
  uint64_t want = size.value();
  // compressedSize has already checked that the header fits, so the prefix can be removed.
  packed.remove_prefix(is64_ ? sizeof(Elf64Chdr) : sizeof(Elf32Chdr));
  // Checked before any output is allocated. Ten compressed bytes may claim at most 10 * 1032 +
  // 1024 = 11344. The fixed cap also keeps want + 1 below from wrapping.
  if (want > kMaxDecompressedSize || want > packed.size() * kMaxInflateRatio + 1024) {
    return base::Error::New("ELF compressed section too large: " + std::to_string(want));
  }

  // Zeroed fields select zlib's default allocators and leave both buffers empty, so the first pass
  // of the loop supplies input and output.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return base::Error::New("zlib: cannot initialise");
  // One byte more than promised shows a stream that runs long.
  uint64_t limit = want + 1;
  std::string out;
  int ret = Z_OK;
  while (ret != Z_STREAM_END) {
    if (z.avail_in == 0 && !packed.empty()) {
      // avail_in is a 32-bit count on common platforms, so long input is handed over in slices of
      // at most 1 GiB.
      size_t step = std::min<size_t>(packed.size(), 1u << 30);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
      z.avail_in = static_cast<uInt>(step);
      packed.remove_prefix(step);
    }
    if (z.avail_out == 0) {
      uint64_t have = out.size();
      if (have == limit) break;
      // The buffer doubles from 64 KiB as output arrives, instead of trusting the claim at once.
      // For want = 200000 it grows to 65536, 131072 and then 200001.
      uint64_t grow = std::min<uint64_t>(limit - have, std::max<uint64_t>(have, 64 << 10));
      out.resize(static_cast<size_t>(have + grow));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
      z.avail_out = static_cast<uInt>(grow);
    }
    ret = ::inflate(&z, Z_NO_FLUSH);
    if (ret == Z_BUF_ERROR && z.avail_in == 0 && packed.empty()) break;  // input ran out
    // Failures leave by break, not return, so that inflateEnd below still frees zlib's state.
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) break;
  }
  uint64_t produced = z.total_out;
  inflateEnd(&z);
  if (ret != Z_STREAM_END) {
    // Getting past `want` means the spare byte was filled before the stream ended.
    if (produced > want) return base::Error::New("ELF compressed section larger than its header says");
    return base::Error::New("ELF compressed section is corrupt or truncated");
  }
  if (produced != want) {
    return base::Error::New("ELF compressed section size mismatch");
  }
  // The buffer was sized ahead of the data: a 5000-byte result sits in 5001 bytes until it is
  // trimmed here.
  out.resize(static_cast<size_t>(produced));
  return out;
}

}  // namespace zu::objfile
