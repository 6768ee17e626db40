// A second reading of build-ID inputs for the read fuzz target, written
// from the file layouts alone: what ID each format gives and what the read
// may cost in bytes and heap.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace zu::fuzzing::reference {

// What the reader must do with a file: fail or succeed (when the reading
// says), give this ID on success (when it says), and read and hold no more
// than these bounds (the heap with kSmallOk or kSmallFailed more).
struct Expectation {
  const char* format = "raw";
  std::optional<bool> ok;
  std::optional<std::string> id;
  uint64_t reads = 0;
  int64_t heap = 0;
};

// Small allocations besides what the readings count: a kept record or
// two, the names of sections, and on failure the error values with their
// texts and the file's name. The error values made once on first use are
// made before any input is measured.
constexpr int64_t kSmallOk = 384;
constexpr int64_t kSmallFailed = 1024;
// The executable prefix the readers scan, and the package-archive window.
constexpr uint64_t kPrefix = 32768;
constexpr uint64_t kPackageWindow = 1024;
constexpr uint64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The bytes of a file as a reader at offsets sees them.
class bytes {
 public:
  bytes(std::string_view s, bool big) : s_(s), big_(big) {}
  uint64_t size() const { return s_.size(); }
  bool has(uint64_t off, uint64_t n) const { return off <= s_.size() && n <= s_.size() - off; }
  uint64_t u(uint64_t off, int width) const {
    uint64_t v = 0;
    for (int i = 0; i < width; i++) {
      uint64_t b = static_cast<unsigned char>(s_[off + i]);
      v |= big_ ? b << (8 * (width - 1 - i)) : b << (8 * i);
    }
    return v;
  }
  std::string_view at(uint64_t off, uint64_t n) const {
    return off > s_.size() ? std::string_view() : s_.substr(off, n);
  }

 private:
  std::string_view s_;
  bool big_;
};

// What a reader delivers of `n` bytes asked for at `off` of a file of
// `size` bytes.
inline uint64_t delivered(uint64_t size, uint64_t off, uint64_t n) { return off >= size ? 0 : std::min(n, size - off); }

// Text that a quoted literal holds as it stands: ASCII without quotes,
// backslashes, back quotes, carriage returns or line feeds.
inline bool plainText(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80 || c == '"' || c == '\\' || c == '`' || c == '\r' || c == '\n') return false;
  }
  return true;
}

// The first marker in `data`: absent (ok, empty), a prefix without its end
// (a failure), or a literal whose plain text is the ID; other literals may
// decode or not. Adds the decoding's heap: the ID grows by appending (up
// to three times its final size while it doubles), and a byte of another
// literal may decode to three (U+FFFD for a byte that is not UTF-8).
inline void marker(std::string_view data, Expectation& e) {
  constexpr std::string_view open{"\xff Zu build ID: \"", 16};
  constexpr std::string_view close{"\"\n \xff", 4};
  size_t start = data.find(open);
  if (start == std::string_view::npos) {
    e.ok = true;
    e.id = "";
    return;
  }
  size_t end = data.find(close, start + open.size());
  if (end == std::string_view::npos) {
    e.ok = false;
    return;
  }
  std::string_view text = data.substr(start + open.size(), end - start - open.size());
  if (plainText(text)) {
    e.ok = true;
    e.id = std::string(text);
    e.heap += int64_t(3 * text.size());
  } else {
    e.heap += int64_t(9 * text.size());
  }
}

// ---- header numbers ----------------------------------------------------------

// Header fields lose the white space around them as names do.
inline std::string_view trim(std::string_view s) { return TrimUnicodeSpace(s); }

// Digits in `base`, underscores allowed between digits and after a base
// prefix when `underscores`; nothing when malformed or beyond `max`.
inline std::optional<uint64_t> digits(std::string_view s, unsigned base, bool afterPrefix, bool underscores,
                                      uint64_t max) {
  uint64_t v = 0;
  char prev = afterPrefix ? 'p' : 's';  // prefix, start, digit, underscore
  for (char c : s) {
    if (c == '_' && underscores) {
      if (prev != 'd' && prev != 'p') return std::nullopt;
      prev = '_';
      continue;
    }
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = unsigned(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    if (v > (max - d) / base) return std::nullopt;
    v = v * base + d;
    prev = 'd';
  }
  if (prev != 'd') return std::nullopt;
  return v;
}

inline std::optional<int64_t> signedValue(std::string_view s, bool prefixes, uint64_t max) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  bool prefixed = false;
  if (prefixes && s.size() >= 2 && s[0] == '0') {
    char p = s[1] | 0x20;
    base = p == 'x' ? 16 : p == 'b' ? 2 : 8;
    prefixed = p == 'x' || p == 'o' || p == 'b';
    if (prefixed) s.remove_prefix(2);
  }
  std::optional<uint64_t> v = digits(s, base, prefixed, prefixes, max + (neg ? 1 : 0));
  if (!v) return std::nullopt;
  return neg ? static_cast<int64_t>(0 - *v) : static_cast<int64_t>(*v);
}

// A decimal field of a big archive, signed, of `bits` bits.
inline std::optional<int64_t> decimal(std::string_view f, int bits) {
  return signedValue(trim(f), false, bits == 32 ? INT32_MAX : INT64_MAX);
}

// An ar member size: base prefixes, a leading 0 for octal, underscores.
inline std::optional<int64_t> arSize(std::string_view f) { return signedValue(trim(f), true, INT64_MAX); }

// ---- ELF program headers and notes -------------------------------------------

inline uint64_t round4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The notes of one segment, as the reader walks them: the toolchain's own
// note ends the walk with its value, a GNU build-ID note replaces `gnu`;
// a note taken for its value must lie in the file's first `inFile` bytes.
enum class walk { kNone, kFound, kCut };
inline walk notes(const bytes& b, uint64_t p, uint64_t filesz, uint64_t inFile, uint64_t off, uint64_t align,
                  std::string& gnu, std::string& found) {
  const uint64_t start = p;
  while (filesz >= 16) {
    uint64_t namesz = b.u(p, 4), descsz = b.u(p + 4, 4), type = b.u(p + 8, 4);
    std::string_view owner = b.at(p + 12, 4);
    if (namesz == 4 && 16 + descsz <= filesz) {
      bool own = type == 4 && owner == std::string_view("Zu\0\0", 4);
      bool gnuNote = type == 3 && owner == std::string_view("GNU\0", 4);
      if ((own || gnuNote) && p - start + 16 + descsz > inFile) return walk::kCut;
      if (own) {
        found = std::string(b.at(p + 16, descsz));
        return walk::kFound;
      }
      if (gnuNote) gnu = std::string(b.at(p + 16, descsz));
    }
    uint64_t size = 12 + round4(namesz) + round4(descsz);
    if (filesz <= size) break;
    off += size;
    uint64_t aligned = align > 1 ? (off + align - 1) & ~(align - 1) : off;
    if (aligned < off) break;
    uint64_t step = size + (aligned - off);
    if (step > filesz) break;
    p += step;
    filesz -= step;
    off = aligned;
  }
  return walk::kNone;
}

// An executable whose prefix begins with the ELF magic: its note segments,
// those inside the prefix taken from it, the others read whole, at most
// twice the furthest end among them in all.
inline void elf(std::string_view file, std::string_view prefix, Expectation& e) {
  e.format = "ELF";
  const uint64_t fileBytes = std::min<uint64_t>(file.size(), kPrefix);
  e.reads = 8 + fileBytes;
  e.heap = int64_t(kPrefix);
  e.ok = false;
  const unsigned char cls = prefix[4], data = prefix[5];
  if ((cls != 1 && cls != 2) || (data != 1 && data != 2) || prefix[6] != 1) return;
  const bool is64 = cls == 2;
  bytes h(prefix, data == 2);
  if ((h.u(20, 4) & 0xff) != 1) return;
  const uint64_t phoff = is64 ? h.u(32, 8) : h.u(28, 4);
  const uint64_t phentsize = h.u(is64 ? 54 : 42, 2), phnum = h.u(is64 ? 56 : 44, 2);
  const uint64_t entry = is64 ? 56 : 32;
  if (phnum > 0 && phentsize < entry) return;
  // Every program header is kept, in a vector that doubles.
  e.heap += int64_t(3 * phnum * 32);
  for (uint64_t i = 0; i < phnum; i++) {
    uint64_t at = phoff + i * phentsize;
    if (at < phoff || !h.has(at, entry)) return;
  }
  bytes f(file, data == 2);
  std::string gnu, found;
  uint64_t readBytes = 0, furthest = 0;
  int64_t segmentHeap = 0;
  bool own = false;  // the toolchain's note was found, its value in `found`
  auto done = [&](bool ok) {
    e.heap += segmentHeap + int64_t(gnu.size() + found.size());
    if (!ok) return;
    e.ok = true;
    e.id = own ? found : gnu;
  };
  for (uint64_t i = 0; i < phnum; i++) {
    uint64_t at = phoff + i * phentsize;
    uint64_t type = h.u(at, 4);
    uint64_t offset = is64 ? h.u(at + 8, 8) : h.u(at + 4, 4);
    uint64_t filesz = is64 ? h.u(at + 32, 8) : h.u(at + 16, 4);
    uint64_t align = is64 ? h.u(at + 48, 8) : h.u(at + 28, 4);
    if (type != 4 || filesz < 16) continue;
    uint64_t end = offset + filesz;
    walk w;
    if (end >= offset && end < kPrefix) {
      w = notes(h, offset, filesz, offset < fileBytes ? fileBytes - offset : 0, offset, align, gnu, found);
    } else {
      if (offset > kInt64Max || filesz > kInt64Max - offset || filesz > (64 << 20)) return done(false);
      furthest = std::max(furthest, end);
      if (readBytes + filesz > 2 * furthest) return done(false);
      readBytes += filesz;
      // Read whole, into a buffer that doubles as the bytes arrive; a
      // short read fails the file.
      uint64_t got = delivered(file.size(), offset, filesz);
      e.reads += got;
      segmentHeap = std::max(segmentHeap, int64_t(3 * got + (64 << 10)));
      if (got < filesz) return done(false);
      w = notes(f, offset, filesz, filesz, offset, align, gnu, found);
    }
    if (w == walk::kCut) return done(false);
    own = w == walk::kFound;
    if (own) return done(true);
  }
  done(true);
}

// ---- Mach-O -------------------------------------------------------------------

inline void textMarker(std::string_view file, bool is64, bool big, Expectation& e);

// A thin Mach-O file: the marker in the prefix, or else in the first bytes
// of its first section named __text.
inline void macho(std::string_view file, std::string_view prefix, bool is64, bool big, Expectation& e) {
  e.format = "Mach-O";
  e.reads = 8 + std::min<uint64_t>(file.size(), kPrefix);
  e.heap = int64_t(kPrefix);
  Expectation raw;
  marker(prefix, raw);
  e.heap += raw.heap;
  if (raw.ok.value_or(false) && !raw.id->empty()) {
    e.ok = true;
    e.id = raw.id;
    return;
  }
  // A literal that is not plain text may decode to the ID, ending the read
  // here, or the read goes on to __text as below.
  const bool rawKnown = raw.ok.has_value();
  textMarker(file, is64, big, e);
  if (!rawKnown) {
    e.ok.reset();
    e.id.reset();
  }
}

// The marker in the first section named __text of a thin Mach-O file, found
// by walking every load command.
inline void textMarker(std::string_view file, bool is64, bool big, Expectation& e) {
  e.ok = false;
  bytes f(file, big);
  const uint64_t hsize = is64 ? 32 : 28;
  e.reads += 4;
  if (!f.has(0, hsize)) {
    e.reads += delivered(file.size(), 0, hsize);
    return;
  }
  e.reads += hsize;
  const uint64_t ncmds = f.u(16, 4), sizeofcmds = f.u(20, 4);
  if (sizeofcmds > 0) {
    e.reads += 1;
    if (!f.has(hsize, sizeofcmds)) return;
    // The commands come through one buffer of up to 64 KiB, read again
    // from a record that crosses its end.
    e.reads += sizeofcmds + 80 * (sizeofcmds / 65000 + 1);
    e.heap += int64_t(std::min<uint64_t>(sizeofcmds, 65536));
  }
  uint64_t off = hsize, left = sizeofcmds;
  std::optional<uint64_t> textOff, textSize;
  for (uint64_t i = 0; i < ncmds; i++) {
    if (left < 8) return;
    uint64_t cmd = f.u(off, 4), cmdsize = f.u(off + 4, 4);
    if (cmdsize < 8 || cmdsize > left) return;
    if (cmd == 0x1 || cmd == 0x19) {
      const bool wide = cmd == 0x19;
      const uint64_t seg = wide ? 72 : 56, sect = wide ? 80 : 68;
      if (cmdsize < seg) return;
      uint64_t nsects = f.u(off + (wide ? 64 : 48), 4);
      if (nsects > (cmdsize - seg) / sect) return;
      for (uint64_t k = 0; k < nsects && !textOff; k++) {
        uint64_t s = off + seg + k * sect;
        std::string_view name = f.at(s, 16);
        name = name.substr(0, name.find('\0'));
        if (name != "__text") continue;
        textSize = wide ? f.u(s + 40, 8) : f.u(s + 36, 4);
        textOff = f.u(s + (wide ? 48 : 40), 4);
      }
    }
    off += cmdsize;
    left -= cmdsize;
  }
  if (!textOff) return;
  uint64_t want = std::min<uint64_t>(*textSize, kPrefix);
  e.heap += int64_t(want);
  e.reads += delivered(file.size(), *textOff, want);
  if (want == 0) {
    e.ok = true;
    e.id = "";
    return;
  }
  if (!f.has(*textOff, want)) return;
  Expectation text;
  marker(f.at(*textOff, want), text);
  e.ok = text.ok;
  e.id = text.id;
  e.heap += text.heap;
}

// ---- object files inside archives ---------------------------------------------

// The reads of an archive member through a window of `size` bytes at
// `base`: each read is served up to the window's and the file's ends, and
// the first short one ends the parse.
class member {
 public:
  member(std::string_view file, uint64_t base, int64_t size, bool big, Expectation& e)
      : file_(file), base_(base), e_(e), big_(big) {
    size_ = size < 0 ? 0 : std::min<uint64_t>(uint64_t(size), kInt64Max - base);
  }
  // Reads `n` bytes at `off`; false when they are not all there.
  bool read(uint64_t off, uint64_t n) {
    if (n == 0) return true;
    if (off >= size_) return false;
    uint64_t inWindow = std::min(n, size_ - off);
    e_.reads += delivered(file_.size(), base_ + off, inWindow);
    return inWindow == n && bytes(file_, big_).has(base_ + off, n);
  }
  // A read of `n` bytes into a new buffer, which is not made when the
  // window cannot hold them.
  bool readWhole(uint64_t off, uint64_t n) {
    if (n == 0) return true;
    if (off >= size_ || n > size_ - off) return false;
    return read(off, n);
  }
  uint64_t u(uint64_t off, int width) const { return bytes(file_, big_).u(base_ + off, width); }
  std::string_view at(uint64_t off, uint64_t n) const { return bytes(file_, big_).at(base_ + off, n); }
  uint64_t size() const { return size_; }

 private:
  std::string_view file_;
  uint64_t base_;
  uint64_t size_;
  Expectation& e_;
  bool big_;
};

// An ELF object member: its section ".zu.kestrel", inflated when flagged
// compressed.
inline void elfMember(std::string_view file, uint64_t base, int64_t size, Expectation& e) {
  e.ok = false;
  bool big = file.size() > base + 5 && file[base + 5] == 2;
  member m(file, base, size, big, e);
  if (!m.read(0, 16)) return;
  if (m.at(0, 4) !=
      "\x7f"
      "ELF")
    return;
  const unsigned char cls = m.at(4, 1)[0], data = m.at(5, 1)[0];
  if ((cls != 1 && cls != 2) || (data != 1 && data != 2) || m.at(6, 1)[0] != 1) return;
  const bool is64 = cls == 2;
  if (!m.read(0, is64 ? 64 : 52)) return;
  if ((m.u(20, 4) & 0xff) != 1) return;
  const uint64_t phoff = is64 ? m.u(32, 8) : m.u(28, 4), shoff = is64 ? m.u(40, 8) : m.u(32, 4);
  const uint64_t phentsize = m.u(is64 ? 54 : 42, 2), phnum = m.u(is64 ? 56 : 44, 2);
  const uint64_t shentsize = m.u(is64 ? 58 : 46, 2), shnum = m.u(is64 ? 60 : 48, 2);
  const uint64_t shstrndx = m.u(is64 ? 62 : 50, 2);
  const uint64_t ph = is64 ? 56 : 32, sh = is64 ? 64 : 40;
  if (phnum > 0 && phentsize < ph) return;
  e.heap += int64_t(3 * phnum * 32);
  for (uint64_t i = 0; i < phnum; i++) {
    uint64_t at = phoff + i * phentsize;
    if (at < phoff || !m.read(at, ph)) return;
  }
  if (shnum == 0) return;
  if (shentsize < sh || shstrndx >= shnum) return;
  // The section records, their name offsets, and the names.
  e.heap += int64_t(3 * shnum * (64 + 4));
  for (uint64_t i = 0; i < shnum; i++) {
    uint64_t at = shoff + i * shentsize;
    if (at < shoff || !m.read(at, sh)) return;
  }
  if (shstrndx == 0) return;
  auto field = [&](uint64_t i, uint64_t o32, uint64_t o64, int w32, int w64) {
    return is64 ? m.u(shoff + i * shentsize + o64, w64) : m.u(shoff + i * shentsize + o32, w32);
  };
  const uint64_t namesType = field(shstrndx, 4, 4, 4, 4);
  const uint64_t namesOff = field(shstrndx, 16, 24, 4, 8), namesSize = field(shstrndx, 20, 32, 4, 8);
  if (namesType == 8) return;
  if (!m.readWhole(namesOff, namesSize)) return;
  e.heap += int64_t(3 * namesSize);
  std::string_view names = m.at(namesOff, namesSize);
  std::optional<uint64_t> id;
  for (uint64_t i = 0; i < shnum; i++) {
    uint64_t off = field(i, 0, 0, 4, 4);
    size_t end = off < names.size() ? names.find('\0', off) : std::string_view::npos;
    if (end == std::string_view::npos) return;
    e.heap += int64_t(end - off + 1);  // each section's copy of its name
    if (!id && names.substr(off, end - off) == ".zu.kestrel") id = i;
  }
  if (!id) return;
  const uint64_t type = field(*id, 4, 4, 4, 4), flags = field(*id, 8, 8, 4, 8);
  const uint64_t off = field(*id, 16, 24, 4, 8), secSize = field(*id, 20, 32, 4, 8);
  if (type == 8) return;
  if (!m.readWhole(off, secSize)) return;
  e.heap += int64_t(3 * secSize);
  std::string_view packed = m.at(off, secSize);
  if ((flags & 0x800) == 0) {
    e.ok = true;
    e.id = std::string(packed);
    e.heap += int64_t(secSize);
    return;
  }
  const uint64_t chdr = is64 ? 24 : 12;
  if (secSize < chdr) return;
  bytes c(packed, big);
  if (c.u(0, 4) != 1) return;
  const uint64_t want = is64 ? c.u(8, 8) : c.u(4, 4);
  packed.remove_prefix(chdr);
  if (want > (64 << 20) || want > packed.size() * 1032 + 1024) return;
  // The output doubles as it grows, beside zlib's own state.
  e.heap += int64_t(3 * (want + 1) + (64 << 10));
  std::string out(want + 1, '\0');
  uLongf outLen = out.size();
  uLong inLen = packed.size();
  int ret =
      uncompress2(reinterpret_cast<Bytef*>(out.data()), &outLen, reinterpret_cast<const Bytef*>(packed.data()), &inLen);
  if (ret != Z_OK || outLen != want) return;
  out.resize(want);
  e.ok = true;
  e.id = std::move(out);
}

// An XCOFF object member: the first SD csect named ".zu.kestrel", read
// from its section's data.
inline void xcoffMember(std::string_view file, uint64_t base, int64_t size, Expectation& e) {
  e.ok = false;
  member m(file, base, size, true, e);
  if (!m.read(0, 2)) return;
  const uint64_t magic = m.u(0, 2);
  if (magic != 0x1df && magic != 0x1f7) return;
  const bool is64 = magic == 0x1f7;
  if (!m.read(0, is64 ? 24 : 20)) return;
  const uint64_t nscns = m.u(2, 2), opthdr = m.u(16, 2);
  const uint64_t symptr = is64 ? m.u(8, 8) : m.u(8, 4);
  const int32_t nsyms = static_cast<int32_t>(m.u(is64 ? 20 : 12, 4));
  const uint64_t sectionsAt = (is64 ? 24 : 20) + opthdr, scn = is64 ? 72 : 40;
  if (nscns > 0 && (!m.read(sectionsAt, 1) || !m.read(sectionsAt + nscns * scn - 1, 1))) return;
  if (nsyms <= 0 || symptr == 0) return;
  const uint64_t strptr = symptr + uint64_t(nsyms) * 18;
  if (strptr < symptr || !m.read(symptr, 1) || !m.read(strptr - 1, 1)) return;
  uint64_t strings = 0;
  if (m.read(strptr, 4)) {
    if (m.u(strptr, 4) > 4) {
      strings = m.u(strptr, 4);
      if (!m.read(strptr + strings - 1, 1)) return;
    }
  } else if (strptr < m.size() && base + strptr < file.size()) {
    return;  // a length field cut short
  }
  // The entries come through a buffer of 2048 records.
  e.heap += int64_t(std::min<uint64_t>(uint64_t(nsyms), 2048) * 18);
  e.reads += uint64_t(nsyms) * 18;
  std::optional<uint64_t> decider;
  for (uint64_t i = 0; i < uint64_t(nsyms); i++) {
    const uint64_t at = symptr + i * 18;
    const uint64_t sclass = m.u(at + 16, 1), numaux = m.u(at + 17, 1);
    const bool inPlace = !is64 && m.u(at, 4) != 0;
    const uint64_t nameOff = is64 ? m.u(at + 8, 4) : m.u(at + 4, 4);
    const bool named = inPlace || nameOff == 0 || (nameOff >= 4 && nameOff < strings);
    if (!named && (sclass & 0x80) == 0) return;
    if (numaux > uint64_t(nsyms) - 1 - i) return;
    const bool csect = (sclass == 2 || sclass == 107 || sclass == 111) && numaux > 0;
    const uint64_t aux = at + numaux * 18;
    if (!decider && named && csect && (m.u(aux + 10, 1) & 7) == 1) {
      std::string_view name;
      if (inPlace) {
        name = m.at(at, 8);
      } else if (nameOff != 0) {
        uint64_t n = std::min<uint64_t>(strings - nameOff, 12);
        m.read(strptr + nameOff, n);
        name = m.at(strptr + nameOff, strings - nameOff);
      }
      name = name.substr(0, name.find('\0'));
      if (name == ".zu.kestrel") decider = i;
    }
    i += numaux;
  }
  if (!decider) return;
  const uint64_t at = symptr + *decider * 18, aux = at + m.u(at + 17, 1) * 18;
  const uint64_t value = is64 ? m.u(at, 8) : m.u(at + 8, 4);
  const int16_t scnum = static_cast<int16_t>(m.u(at + 12, 2));
  const uint64_t len = is64 ? (m.u(aux + 12, 4) << 32 | m.u(aux, 4)) : m.u(aux, 4);
  if (scnum < 1 || uint64_t(scnum) > nscns) return;
  const uint64_t s = sectionsAt + uint64_t(scnum - 1) * scn;
  if (!m.read(s, scn)) return;
  const uint64_t vaddr = is64 ? m.u(s + 16, 8) : m.u(s + 12, 4);
  const uint64_t secSize = is64 ? m.u(s + 24, 8) : m.u(s + 16, 4);
  const uint64_t scnptr = is64 ? m.u(s + 32, 8) : m.u(s + 20, 4);
  const uint64_t flags = is64 ? m.u(s + 64, 4) : m.u(s + 36, 4);
  if ((flags & (0x80 | 0x800)) != 0 || value < vaddr) return;
  const uint64_t off = value - vaddr;
  if (off > secSize || len > secSize - off) return;
  const uint64_t from = scnptr + off;
  if (from < off || !m.readWhole(from, len)) return;
  e.heap += int64_t(3 * len + (64 << 10));
  e.ok = true;
  e.id = std::string(m.at(from, len));
}

// ---- archives ------------------------------------------------------------------

// The member walk of an ar archive to the ELF member "_kestrel.o/".
inline void objectArchive(std::string_view file, Expectation& e) {
  uint64_t off = 8;
  for (;;) {
    e.reads += delivered(file.size(), off, 60);
    if (off >= file.size()) {
      e.ok = true;
      e.id = "";
      return;
    }
    e.ok = false;
    if (off + 60 > file.size()) return;
    std::optional<int64_t> size = arSize(file.substr(off + 48, 10));
    if (!size) return;
    if (trim(file.substr(off, 16)) == "_kestrel.o/") {
      e.format = "ar archive ID member";
      elfMember(file, off + 60, *size, e);
      return;
    }
    if (*size < 0 || uint64_t(*size) > kInt64Max - 1 - off - 60) return;
    off += 60 + uint64_t(*size);
    off += off & 1;
  }
}

// An ar archive: a package archive's ID line, or else the member walk.
inline void arArchive(std::string_view file, Expectation& e) {
  e.format = "ar archive";
  e.reads = 8 + delivered(file.size(), 0, kPackageWindow);
  e.heap = int64_t(kPackageWindow);
  std::string window(file.substr(0, kPackageWindow));
  window.resize(kPackageWindow, '\0');
  std::string_view rest = std::string_view(window).substr(8);
  auto line = [&](std::string_view* l) {
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;
    *l = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    return true;
  };
  std::string_view l1, l2, l3;
  if (!line(&l1) || !l1.starts_with("__.PKGDEF") || !line(&l2) || !l2.starts_with("zu object ") || !line(&l3)) {
    return objectArchive(file, e);
  }
  e.format = "package archive";
  if (!l3.starts_with("build id ")) {
    e.ok = true;
    e.id = "";
    return;
  }
  std::string_view lit = l3.substr(9);
  if (lit.size() >= 2 && (lit[0] == '"' || lit[0] == '`') && lit.back() == lit[0] &&
      plainText(lit.substr(1, lit.size() - 2))) {
    e.ok = true;
    e.id = std::string(lit.substr(1, lit.size() - 2));
    e.heap += int64_t(3 * lit.size());  // the decoding grows as it appends
    return;
  }
  // Another literal may decode to the ID, or the members decide; the
  // decoding grows as the marker's does.
  e.heap += int64_t(9 * lit.size());
  objectArchive(file, e);
  e.ok.reset();
  e.id.reset();
}

// An AIX big archive: the member chain from the fixed header, no header
// read over another, to the XCOFF member "_kestrel.o".
inline void bigArchive(std::string_view file, Expectation& e) {
  e.format = "big archive";
  e.ok = false;
  e.heap = 0;
  e.reads = 8 + delivered(file.size(), 0, 128);
  if (file.size() < 128) return;
  std::optional<int64_t> off = decimal(file.substr(68, 20), 64);
  if (!off) return;
  std::map<uint64_t, uint64_t> seen = {{0, 128}};  // start to end
  auto visit = [&](uint64_t at, uint64_t len) {
    auto next = seen.lower_bound(at);
    if (next != seen.end() && next->first < at + len) return false;
    if (next != seen.begin() && std::prev(next)->second > at) return false;
    seen.emplace(at, at + len);
    e.heap += 48;  // a node of the reader's record
    return true;
  };
  while (*off != 0) {
    if (*off < 0) return;
    const uint64_t at = uint64_t(*off);
    if (at > kInt64Max - 125) {
      e.reads += delivered(file.size(), at, 112);
      return;
    }
    if (!visit(at, 112)) return;
    e.reads += delivered(file.size(), at, 112);
    if (at + 112 > file.size()) return;
    std::optional<int64_t> namlen = decimal(file.substr(at + 108, 4), 32);
    if (!namlen) return;
    if (*namlen == 10) {
      if (!visit(at + 112, 10)) return;
      e.reads += delivered(file.size(), at + 112, 10);
      if (at + 122 > file.size()) return;
      if (file.substr(at + 112, 10) == "_kestrel.o") {
        std::optional<int64_t> size = decimal(file.substr(at, 20), 64);
        if (!size) return;
        e.format = "big archive ID member";
        xcoffMember(file, (at + 124) + ((at + 124) & 1), *size, e);
        return;
      }
    }
    off = decimal(file.substr(at + 20, 20), 64);
    if (!off) return;
  }
  e.ok = true;
  e.id = "";
}

// ---- the dispatch ----------------------------------------------------------------

inline Expectation Expect(std::string_view file) {
  Expectation e;
  if (file.size() < 8) {
    e.ok = false;
    e.reads = file.size();
    e.heap = 0;
    return e;
  }
  std::string_view magic = file.substr(0, 8);
  if (magic == "!<arch>\n") {
    arArchive(file, e);
    return e;
  }
  if (magic == "<bigaf>\n") {
    bigArchive(file, e);
    return e;
  }
  std::string prefix(file.substr(0, kPrefix));
  prefix.resize(kPrefix, '\0');
  std::string_view m4 = std::string_view(prefix).substr(0, 4);
  if (m4 ==
      "\x7f"
      "ELF") {
    elf(file, prefix, e);
  } else if (m4 == "\xfe\xed\xfa\xce" || m4 == "\xfe\xed\xfa\xcf") {
    macho(file, prefix, m4[3] == '\xcf', true, e);
  } else if (m4 == "\xce\xfa\xed\xfe" || m4 == "\xcf\xfa\xed\xfe") {
    macho(file, prefix, m4[0] == '\xcf', false, e);
  } else {
    e.reads = 8 + std::min<uint64_t>(file.size(), kPrefix);
    e.heap = int64_t(kPrefix);
    marker(prefix, e);
  }
  return e;
}

}  // namespace zu::fuzzing::reference
