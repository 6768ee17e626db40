// Tests of the ELF reader: executables and objects made by real tools for
// both classes and byte orders, compressed sections, and hand-made headers
// with broken identification, truncated tables and hostile sizes.
#include "objfile/elf.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "kestrel/marker.h"
#include "objfile/elf_layout.h"
#include "testing/byte_builder.h"
#include "testing/memory_file.h"
#include "testing/record_field.h"
#include "testing/support.h"

namespace zu::objfile {
namespace {

using zu::testing::Bytes;
using zu::testing::MemoryFile;
using zu::testing::ReadFileBytes;
using zu::testing::SetField;
using zu::testing::SetText;
using zu::testing::TempDir;
using zu::testing::Zeroed;

// The build-ID reader's prefix buffer is the first bytes of a file.
using zu::kestrel::readSize;

// The first readSize bytes of a file, zero-padded: what the build-ID reader
// hands to ParseProgramHeaders.
std::string Prefix(std::string file) {
  // Resizing works both ways: a longer file is cut to readSize and a shorter one is filled up with
  // NULs.
  file.resize(readSize, '\0');
  return file;
}

// A note segment holding owner "Zu\0\0", type 4 and the value "abc/def\0".
constexpr const char* kNoteAsm =
    ".section .note.zu,\"a\",%note\n"
    ".balign 4\n"
    ".long 4\n.long 8\n.long 4\n"
    ".ascii \"Zu\\0\\0\"\n"
    ".ascii \"abc/def\\0\"\n";

// The triple goes to clang's -target option; the other two fields are what the reader must report
// for the resulting file.
struct Target {
  const char* triple;
  bool is64;
  ByteOrder order;
};

// Together these cover all four pairings of class and byte order, with 32-bit little-endian
// represented twice.
const Target kTargets[] = {
    {"i386-linux-gnu", false, ByteOrder::kLittle},   {"armv7-linux-gnueabi", false, ByteOrder::kLittle},
    {"powerpc-linux-gnu", false, ByteOrder::kBig},   {"powerpc64-linux-gnu", true, ByteOrder::kBig},
    {"aarch64-linux-gnu", true, ByteOrder::kLittle},
};

// The program headers are parsed from the prefix alone, but the note they point at is looked up in
// the whole file, since a segment may lie beyond the first readSize bytes.
TEST(ElfTools, ProgramHeadersPointAtTheNoteInEveryClassAndOrder) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  dir.Write("n.s", kNoteAsm);
  for (const Target& t : kTargets)
    for (const char* cc : {"clang-14", "clang-19"})
      for (const char* ld : {"ld.lld-14", "ld.lld-19"}) {
        // A missing compiler or linker version drops its combinations without failing the test.
        if (!testing::HaveTools({cc, ld})) continue;
        SCOPED_TRACE(std::string(t.triple) + " " + cc + " " + ld);
        std::string exe = std::string("n_") + t.triple;
        ASSERT_TRUE(dir.Run(std::string(cc) + " -target " + t.triple + " -c n.s -o " + exe + ".o && " + ld + " -o " +
                            exe + " " + exe + ".o"));
        std::string file = ReadFileBytes(dir.Path(exe));
        std::string prefix = Prefix(file);
        base::Result<ElfFile> f = ElfFile::ParseProgramHeaders(prefix);
        ASSERT_TRUE(f.ok()) << f.error().message();
        EXPECT_EQ(f.value().is64(), t.is64);
        EXPECT_EQ(f.value().byteOrder(), t.order);
        // Linked files carry section headers too, so this shows that ParseProgramHeaders leaves
        // them unread.
        EXPECT_TRUE(f.value().sections().empty());
        int notes = 0;
        for (const ElfProg& p : f.value().progs()) {
          if (p.type != kPtNote) continue;
          notes++;
          // 12 bytes of note header, 4 of owner name and 8 of value make 24.
          ASSERT_EQ(p.filesz, 24u);
          EXPECT_EQ(p.align, 4u);
          // Asserted before the segment is dereferenced, because LoadRecord is given a bare
          // pointer into the file's bytes.
          ASSERT_LE(p.offset + p.filesz, file.size());
          ElfNhdr n = LoadRecord<ElfNhdr>(file.data() + p.offset);
          EXPECT_EQ(n.n_namesz.Get(t.order), 4u);
          EXPECT_EQ(n.n_descsz.Get(t.order), 8u);
          EXPECT_EQ(n.n_type.Get(t.order), 4u);
          // The length 12 is spelled out because the text holds NULs; a string built from the
          // literal alone would stop after "Zu".
          EXPECT_EQ(file.substr(p.offset + sizeof n, 12), std::string("Zu\0\0abc/def\0", 12));
        }
        // Without this count the test would pass when no note segment was found and the checks
        // above were skipped.
        EXPECT_EQ(notes, 1);
      }
}

// Here readelf serves as an independent witness: the build ID found through the parsed program
// headers must equal the one it prints.
TEST(ElfTools, GnuBuildIdNoteMatchesReadelf) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  dir.Write("n.s", kNoteAsm);
  // The host's own assembler and linker are used, with no target option, so the result has the
  // host's class. The sed step leaves just the hex digits in id.txt.
  ASSERT_TRUE(
      dir.Run("as n.s -o n.o && ld --build-id -o n n.o && "
              "readelf -n n | sed -n 's/.*Build ID: //p' > id.txt"));
  std::string want = ReadFileBytes(dir.Path("id.txt"));
  ASSERT_EQ(want.size(), 41u);  // 40 hex digits and a newline
  std::string file = ReadFileBytes(dir.Path("n"));
  // The prefix is a temporary that is gone after this statement. That is allowed here because the
  // program headers are held by value and no section contents are read later.
  base::Result<ElfFile> f = ElfFile::ParseProgramHeaders(Prefix(file));
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_TRUE(f.value().is64());
  std::string got;
  for (const ElfProg& p : f.value().progs()) {
    if (p.type != kPtNote) continue;
    ASSERT_LE(p.offset + p.filesz, file.size());
    std::string_view seg(file.data() + p.offset, p.filesz);
    // The length keeps the NUL in the search text. The owner name fills exactly four bytes and
    // needs no padding, so the ID starts right at `at + 4`.
    size_t at = seg.find(std::string_view("GNU\0", 4));
    ASSERT_NE(at, std::string_view::npos);
    // Unsigned bytes keep "%02x" to two digits; a negative char would be widened and print as
    // eight, cut short by the buffer.
    for (unsigned char c : seg.substr(at + 4, 20)) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      got += hex;
    }
  }
  // `got` collects over all note segments, so a second ID would make the comparison fail as well.
  EXPECT_EQ(got + "\n", want);
}

// Opens `file` as an archive member would be: a window in the middle of a
// larger stream.
base::Result<ElfFile> OpenMember(MemoryFile& r, size_t memberSize) {
  // The offset 100 must equal the length of the filler that callers put in front of the member.
  // `r` has to stay alive as long as the returned ElfFile.
  return ElfFile::Open(r, 100, static_cast<int64_t>(memberSize));
}

// Each build adds a section with known contents to an object, which is then read from the middle
// of a larger stream.
TEST(ElfTools, MemberSectionByNameInEveryClassAndOrder) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  dir.Write("a.c", "int x = 5; int f(void) { return x; }\n");
  dir.Write("id.txt", "abc/def");
  // Each pair holds a label for failure messages and the shell command that produces k.o.
  std::vector<std::pair<std::string, std::string>> builds;
  for (const char* cc : {"clang-14", "clang-19"}) {
    if (!testing::HaveTools({cc})) continue;
    for (const Target& t : kTargets) {
      builds.push_back({std::string(cc) + " " + t.triple, std::string(cc) + " -target " + t.triple +
                                                              " -c a.c -o o.o && llvm-objcopy-14 --add-section "
                                                              ".zu.kestrel=id.txt o.o k.o"});
    }
  }
  // This native build is added whether or not a clang version was found, so the loop below has at
  // least one entry.
  builds.push_back({"gcc", "gcc -c a.c -o o.o && objcopy --add-section .zu.kestrel=id.txt o.o k.o"});
  for (const auto& [name, cmd] : builds) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dir.Run(cmd));
    std::string obj = ReadFileBytes(dir.Path("k.o"));
    // Filler on both sides shows mistakes in the window: section offsets count from the member's
    // start, so reading them from the stream's start would give the wrong bytes.
    MemoryFile r(std::string(100, 'x') + obj + std::string(50, 'y'));
    base::Result<ElfFile> f = OpenMember(r, obj.size());
    ASSERT_TRUE(f.ok()) << f.error().message();
    ASSERT_NE(f.value().Section(".text"), nullptr);
    // One letter short of the real name: a lookup that accepted prefixes would find the section.
    EXPECT_EQ(f.value().Section(".zu.kestre"), nullptr);
    const ElfSection* s = f.value().Section(".zu.kestrel");
    ASSERT_NE(s, nullptr);
    base::Result<std::string> data = f.value().SectionData(*s);
    ASSERT_TRUE(data.ok()) << data.error().message();
    EXPECT_EQ(data.value(), "abc/def");

    // The same member cut short: the section lies outside the window.
    base::Result<ElfFile> cut = OpenMember(r, s->offset + 3);
    EXPECT_TRUE(!cut.ok() || !cut.value().SectionData(*cut.value().Section(".zu.kestrel")).ok());
  }
}

// Two sources of compressed sections are tried: debug sections packed by GNU objcopy, then a
// chosen section packed by llvm-objcopy for each target.
TEST(ElfTools, CompressedSectionsInflate) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  std::string text;
  // The repeated words make the text compress well, which the size check further down relies on.
  // It comes to 300 * 11 + 790 = 4090 bytes.
  for (int i = 0; i < 300; i++) text += "zu/kestrel/" + std::to_string(i);
  dir.Write("id.txt", text);
  dir.Write("a.c", "int x = 5; int f(void) { return x; }\n");

  // GNU objcopy compresses debug sections: they must read as before.
  ASSERT_TRUE(dir.Run("gcc -g -c a.c -o g.o && objcopy --compress-debug-sections=zlib g.o gz.o"));
  {
    MemoryFile plainR(ReadFileBytes(dir.Path("g.o")));
    MemoryFile packedR(ReadFileBytes(dir.Path("gz.o")));
    // The 1 MiB window size is a generous upper bound, not the file's length; a window may claim
    // more than its stream holds as long as the reads stay within the data.
    base::Result<ElfFile> plain = ElfFile::Open(plainR, 0, 1 << 20);
    base::Result<ElfFile> packed = ElfFile::Open(packedR, 0, 1 << 20);
    ASSERT_FALSE(!plain.ok() || !packed.ok());
    const ElfSection* s = packed.value().Section(".debug_info");
    ASSERT_NE(s, nullptr);
    // Makes sure the section really is compressed; otherwise the comparison below would pass
    // without inflating anything.
    EXPECT_NE(s->flags & kShfCompressed, 0u);
    // The object before compression supplies the expected bytes, so the debug data itself need not
    // be known.
    base::Result<std::string> a = plain.value().SectionData(*plain.value().Section(".debug_info"));
    base::Result<std::string> b = packed.value().SectionData(*s);
    ASSERT_FALSE(!a.ok() || !b.ok()) << b.error().message();
    EXPECT_EQ(a.value(), b.value());
  }

  const char* objcopy = "/usr/bin/llvm-objcopy-19";
  // The skip comes after the GNU part on purpose of order: those checks have already run by the
  // time this tool is looked for.
  if (!testing::HaveTools({objcopy})) GTEST_SKIP() << objcopy << " is not installed";
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.triple);
    // Three steps in one command: compile for the target, add the text as a section, then compress
    // that section alone.
    ASSERT_TRUE(dir.Run(std::string("clang-14 -target ") + t.triple + " -c a.c -o o.o && " + objcopy +
                        " --add-section .zu.kestrel=id.txt o.o k.o && " + objcopy +
                        " --compress-sections .zu.kestrel=zlib k.o kz.o"));
    MemoryFile r(ReadFileBytes(dir.Path("kz.o")));
    base::Result<ElfFile> f = ElfFile::Open(r, 0, 1 << 20);
    ASSERT_TRUE(f.ok()) << f.error().message();
    const ElfSection* s = f.value().Section(".zu.kestrel");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->flags & kShfCompressed, 0u);
    // The header's size is that of the packed form, compression header included, so it has to be
    // below the length of the text.
    EXPECT_LT(s->size, text.size());
    base::Result<std::string> data = f.value().SectionData(*s);
    ASSERT_TRUE(data.ok()) << data.error().message();
    EXPECT_EQ(data.value(), text);
  }
}

// A hand-made header with `progs` at `phoff`, padded to `total` bytes.
struct Header {
  bool is64 = true;
  ByteOrder order = ByteOrder::kLittle;
  // Overrides the class byte alone; the records are still laid out as is64 says. Zero is taken to
  // mean "not set", so it cannot be requested as a value.
  uint8_t cls = 0;   // 0: from is64
  uint8_t data = 0;  // 0: from order
  uint8_t version = 1;
  // Kept apart from the identification byte above so that a test can make the two disagree.
  uint32_t e_version = 1;
  // This directly follows the 64-byte header of a 64-bit file; in a 32-bit file it leaves a gap
  // after the 52-byte header.
  uint64_t phoff = 64;
  uint16_t phentsize = 0;  // 0: the entry size
  // Zero means the length of `progs`. Another value lets the header promise more entries than are
  // written.
  uint16_t phnum = 0;
  std::vector<ElfProg> progs;
  // The final length, applied last, so a small value can also cut into the header or the table.
  size_t total = readSize;
};

template <typename E>
std::string makeHeader(const Header& h) {
  ByteOrder o = h.order;
  // Fields not set below stay zero. In particular the section count does, so Parse looks for no
  // section table.
  typename E::Ehdr e = Zeroed<typename E::Ehdr>();
  // The literal is split because a hex escape takes every hex digit that follows: "\x7fELF" would
  // swallow the E.
  SetText(e.e_ident,
          "\x7f"
          "ELF");
  e.e_ident[kEiClass] = static_cast<char>(h.cls ? h.cls : h.is64 ? 2 : 1);
  e.e_ident[kEiData] = static_cast<char>(h.data ? h.data : h.order == ByteOrder::kLittle ? 1 : 2);
  e.e_ident[kEiVersion] = static_cast<char>(h.version);
  // File type and machine are filler as far as the reader goes; decodeHeader takes neither.
  SetField(e.e_type, o, 2);
  SetField(e.e_machine, o, 62);
  SetField(e.e_version, o, h.e_version);
  SetField(e.e_phoff, o, h.phoff);
  SetField(e.e_ehsize, o, sizeof e);
  uint16_t entsize = h.phentsize ? h.phentsize : sizeof(typename E::Phdr);
  SetField(e.e_phentsize, o, entsize);
  SetField(e.e_phnum, o, h.phnum ? h.phnum : static_cast<uint16_t>(h.progs.size()));
  SetField(e.e_shentsize, o, sizeof(typename E::Shdr));
  Bytes b(o);
  b.Add(e);
  for (size_t i = 0; i < h.progs.size(); i++) {
    const ElfProg& p = h.progs[i];
    uint64_t at = h.phoff + i * entsize;
    // Entries that would start beyond the end are not written. Without this, an offset such as 1
    // << 40 would be handed to Put.
    if (at >= h.total) break;
    typename E::Phdr ph = Zeroed<typename E::Phdr>();
    SetField(ph.p_type, o, p.type);
    SetField(ph.p_flags, o, 4);
    SetField(ph.p_offset, o, p.offset);
    SetField(ph.p_filesz, o, p.filesz);
    SetField(ph.p_memsz, o, p.filesz);
    SetField(ph.p_align, o, p.align);
    b.Put(at, ph);
  }
  std::string s = b.str();
  // Pads a short header and cuts an entry that crosses the end, which is how the partly present
  // entries are made.
  s.resize(h.total, '\0');
  return s;
}

std::string MakeHeader(const Header& h) { return h.is64 ? makeHeader<Elf64>(h) : makeHeader<Elf32>(h); }

TEST(ElfHeader, ReadsEntriesAtTheirStride) {
  for (bool is64 : {false, true}) {
    for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
      Header h;
      h.is64 = is64;
      h.order = order;
      // A gap between the header and the table shows that e_phoff is followed instead of assuming
      // the table comes right after the header.
      h.phoff = 0x100;
      // The second entry then starts at 0x140 in a 64-bit file and at 0x128 in a 32-bit one;
      // stepping by the record size would land in the padding.
      h.phentsize = is64 ? 64 : 40;  // larger than the entry: padding between
      // The second entry's offset and size have their top 32-bit bit set, so widening them with a
      // sign would show. Their bytes also differ enough to reveal a wrong byte order.
      h.progs = {{kPtNote, 0x1234, 0x56, 8}, {1, 0xfffffff0, 0xabcdef01, 0x10000}};
      base::Result<ElfFile> f = ElfFile::Parse(MakeHeader(h));
      ASSERT_TRUE(f.ok()) << f.error().message();
      EXPECT_EQ(f.value().is64(), is64);
      EXPECT_EQ(f.value().byteOrder(), order);
      ASSERT_EQ(f.value().progs().size(), 2u);
      for (size_t i = 0; i < 2; i++) {
        const ElfProg& got = f.value().progs()[i];
        const ElfProg& want = h.progs[i];
        EXPECT_EQ(got.type, want.type);
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.filesz, want.filesz);
        EXPECT_EQ(got.align, want.align);
      }
    }
  }
}

TEST(ElfHeader, Failures) {
  // A null `sentinel` selects the comparison by message prefix; otherwise the error must equal the
  // sentinel and `prefix` is ignored.
  struct Case {
    const char* name;
    Header h;
    std::string prefix;           // expected message prefix, or
    const base::Error* sentinel;  // the expected sentinel
  };
  // Starts from a header that parses, with one empty note entry, and applies a single change, so
  // each failure comes from that change. The entry is needed because table checks are skipped when
  // there are none.
  auto with = [](auto change) {
    Header h;
    h.progs = {{kPtNote, 0, 0, 0}};
    change(h);
    return h;
  };
  const Case cases[] = {
      {"class 3", with([](Header& h) { h.cls = 3; }), "unknown ELF class", nullptr},
      {"class 0", with([](Header& h) { h.cls = 0xff; }), "unknown ELF class", nullptr},
      {"encoding 3", with([](Header& h) { h.data = 3; }), "unknown ELF data encoding", nullptr},
      {"version 2", with([](Header& h) { h.version = 2; }), "unknown ELF version", nullptr},
      {"version 0", with([](Header& h) { h.version = 0; }), "unknown ELF version", nullptr},
      {"mismatch", with([](Header& h) { h.e_version = 0x102; }), "mismatched ELF version", nullptr},
      {"table at the end", with([](Header& h) { h.phoff = readSize; }), "", &base::Eof()},
      {"table far out", with([](Header& h) { h.phoff = 1ull << 40; }), "", &base::Eof()},
      {"entry across the end", with([](Header& h) { h.phoff = readSize - 20; }), "", &base::UnexpectedEof()},
      {"second entry across the end", with([](Header& h) {
         // 80 bytes remain: the first 56-byte entry fits, and the second has just 24 bytes left.
         // Part of it is there, hence UnexpectedEof.
         h.phoff = readSize - 80;
         h.progs.push_back({});
       }),
       "", &base::UnexpectedEof()},
      {"entries wrap around", with([](Header& h) {
         // The table starts at 2^64 - 9, so entry 0 already lies outside the data. Entry 1 would
         // wrap round to offset 47, inside the file.
         h.phoff = std::numeric_limits<uint64_t>::max() - 8;
         h.phnum = 3;
       }),
       "", &base::Eof()},
      {"32-bit table at the end", with([](Header& h) {
         // The first 32-byte entry fills the data exactly, and the second would start right at the
         // end. None of it is present, hence Eof instead of UnexpectedEof.
         h.is64 = false;
         h.phoff = readSize - 32;
         h.phnum = 2;
       }),
       "", &base::Eof()},
      {"entry size too small", with([](Header& h) { h.phentsize = 32; }), "bad ELF program header entry size", nullptr},
      {"header cut short", with([](Header& h) { h.total = 40; }), "", &base::UnexpectedEof()},
      {"identification cut short", with([](Header& h) { h.total = 10; }), "", &base::UnexpectedEof()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = MakeHeader(c.h);
    // `bytes` is a named string, so the data is still there while the result is examined.
    base::Result<ElfFile> f = ElfFile::Parse(bytes);
    ASSERT_FALSE(f.ok());
    if (c.sentinel) {
      EXPECT_TRUE(f.error() == *c.sentinel) << f.error().message();
    } else {
      // rfind with position 0 tests just the start of the message, leaving the number that errorf
      // appends out of the comparison.
      EXPECT_EQ(f.error().message().rfind(c.prefix, 0), 0u) << f.error().message();
    }
  }
  // Empty input gives Eof, in contrast to the 10-byte case above, where a part of the
  // identification is present.
  EXPECT_TRUE(ElfFile::Parse("").error() == base::Eof());
  // 64 bytes are enough for either class's header, so the refusal comes from the magic number and
  // not from the length.
  EXPECT_TRUE(!ElfFile::Parse(std::string(64, 'A')).ok());
}

TEST(ElfHeader, NoEntriesNeedNoTable) {
  // With no program headers the table offset is never looked at, and a
  // zero section count keeps the section table out of it too.
  Header h;
  h.phoff = std::numeric_limits<uint64_t>::max();
  base::Result<ElfFile> f = ElfFile::Parse(MakeHeader(h));
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_TRUE(f.value().progs().empty());
}

// A relocatable object laid out by hand: sections after the header, the
// name table, then the section headers.
struct Sec {
  std::string name;
  // Type 1 is an ordinary section with its contents in the file.
  uint32_t type = 1;
  uint64_t flags = 0;
  std::string data;
};

// Header `i` of the object lies at shoff + i * entsize, which lets a test find and alter it
// without parsing the file.
struct Built {
  std::string bytes;
  uint64_t shoff;
  size_t entsize;
};

template <typename E>
Built makeObject(ByteOrder order, const std::vector<Sec>& secs) {
  // Section tables start with an empty entry at index 0, so the first section a caller passes gets
  // index 1.
  std::vector<Sec> all = {{"", 0, 0, ""}};
  all.insert(all.end(), secs.begin(), secs.end());
  // The leading NUL makes offset 0 the empty name, which unnamed sections share.
  std::string names(1, '\0');
  std::vector<uint32_t> nameOffs;
  for (Sec& s : all) {
    // The offset is the table's size before the name is added. For ".text" and ".zu.kestrel" that
    // gives 1 and 7, and ".shstrtab" follows at 19.
    nameOffs.push_back(s.name.empty() ? 0 : static_cast<uint32_t>(names.size()));
    if (!s.name.empty()) names += s.name + '\0';
  }
  // The table's own name must be in `names` before the copy below is made, since that copy becomes
  // the section's contents.
  nameOffs.push_back(static_cast<uint32_t>(names.size()));
  names += std::string(".shstrtab") + '\0';
  all.push_back({".shstrtab", 3, 0, names});

  Bytes b(order);
  // Room for the file header, which can be written only at the end, when the section table's
  // offset is known.
  b.PadTo(sizeof(typename E::Ehdr));
  std::vector<uint64_t> offs;
  for (const Sec& s : all) {
    offs.push_back(b.size());
    b.Raw(s.data);
  }
  // Rounds the size up to a multiple of 8 for the section headers: 77 becomes 80, and 80 stays as
  // it is.
  b.PadTo((b.size() + 7) & ~size_t{7});
  uint64_t shoff = b.size();
  for (size_t i = 0; i < all.size(); i++) {
    typename E::Shdr sh = Zeroed<typename E::Shdr>();
    SetField(sh.sh_name, order, nameOffs[i]);
    SetField(sh.sh_type, order, all[i].type);
    SetField(sh.sh_flags, order, all[i].flags);
    SetField(sh.sh_offset, order, offs[i]);
    SetField(sh.sh_size, order, all[i].data.size());
    SetField(sh.sh_addralign, order, 1);
    b.Add(sh);
  }
  Header h;
  h.is64 = std::is_same_v<E, Elf64>;
  h.order = order;
  h.total = sizeof(typename E::Ehdr);
  // MakeHeader supplies the identification and entry sizes; just the three section table fields
  // are left to fill in. The record is a copy, so the temporary string may go.
  typename E::Ehdr e = LoadRecord<typename E::Ehdr>(MakeHeader(h).data());
  uint16_t shnum = static_cast<uint16_t>(all.size());
  SetField(e.e_shoff, order, shoff);
  SetField(e.e_shnum, order, shnum);
  // The name table was appended last, so its index is the count minus one.
  SetField(e.e_shstrndx, order, shnum - 1);
  return {b.Put(0, e).str(), shoff, sizeof(typename E::Shdr)};
}

Built MakeObject(bool is64, ByteOrder order, const std::vector<Sec>& secs) {
  return is64 ? makeObject<Elf64>(order, secs) : makeObject<Elf32>(order, secs);
}

// A zlib compression header and stream for `text`, claiming `claimed` bytes.
std::string Compressed(bool is64, ByteOrder order, const std::string& text, uint64_t claimed,
                       uint32_t type = kElfCompressZlib) {
  // compressBound gives the largest size the output can need. compress then replaces `n` with the
  // size used, and the string is cut to it.
  uLongf n = compressBound(text.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(text.data()), text.size());
  z.resize(n);
  Bytes b(order);
  if (is64) {
    Elf64Chdr ch = Zeroed<Elf64Chdr>();
    SetField(ch.ch_type, order, type);
    SetField(ch.ch_size, order, claimed);
    SetField(ch.ch_addralign, order, 1);
    b.Add(ch);
  } else {
    Elf32Chdr ch = Zeroed<Elf32Chdr>();
    SetField(ch.ch_type, order, type);
    // The 32-bit header has room for 32 bits of the claim; larger values would lose their upper
    // part.
    SetField(ch.ch_size, order, static_cast<uint32_t>(claimed));
    SetField(ch.ch_addralign, order, 1);
    b.Add(ch);
  }
  return b.str() + z;
}

// The objects open in every case, because the damage lies inside the section's contents; success
// or failure is decided by SectionData.
TEST(ElfSections, HandMadeCompressedSections) {
  std::string text(5000, 'k');
  for (bool is64 : {false, true}) {
    for (ByteOrder order : {ByteOrder::kLittle, ByteOrder::kBig}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + (order == ByteOrder::kBig ? " big" : " little"));
      struct Case {
        std::string packed;
        bool ok;
        // Left at zero for the failing cases, where it is not looked at.
        size_t want = 0;
      };
      std::string good = Compressed(is64, order, text, text.size());
      // For a claim of 4999 the reader's spare byte is filled by the 5000th, and for 5001 the
      // stream ends one short. The two huge claims are refused before inflating. The last case has
      // a one-byte buffer that is trimmed to an empty result.
      const Case cases[] = {
          {good, true, text.size()},
          {Compressed(is64, order, text, text.size() - 1), false},  // stream runs long
          {Compressed(is64, order, text, text.size() + 1), false},  // stream ends short
          {Compressed(is64, order, text, text.size(), 2), false},   // not zlib
          {Compressed(is64, order, text, kMaxDecompressedSize + 1), false},
          {Compressed(is64, order, text, 0xffffffff), false},
          {good.substr(0, good.size() - 10), false},                                      // truncated stream
          {good.substr(0, is64 ? sizeof(Elf64Chdr) - 4 : sizeof(Elf32Chdr) - 2), false},  // truncated header
          {Compressed(is64, order, "", 0), true},
      };
      for (const Case& c : cases) {
        // The .text section in front gives the compressed one a nonzero place in the table and in
        // the data.
        Built o = MakeObject(is64, order, {{".text", 1, 6, "\x90\x90"}, {".zu.kestrel", 1, kShfCompressed, c.packed}});
        MemoryFile r(o.bytes);
        base::Result<ElfFile> f = ElfFile::Open(r, 0, static_cast<int64_t>(o.bytes.size()));
        ASSERT_TRUE(f.ok()) << f.error().message();
        base::Result<std::string> data = f.value().SectionData(*f.value().Section(".zu.kestrel"));
        EXPECT_EQ(data.ok(), c.ok) << base::ErrorOf(data).message();
        if (c.ok) {
          EXPECT_EQ(data.value(), std::string(c.want, 'k'));
        }
      }
    }
  }
}

// One valid object is built, and each case changes a single header field in a copy. Damage to the
// tables must stop Open, while a bad place or size of one section's contents must surface when
// they are read.
TEST(ElfSections, HostileSectionTables) {
  const bool is64 = true;
  const ByteOrder order = ByteOrder::kBig;
  // The table has four entries: the empty one, .zu.kestrel, .bss and the name table.
  Built o = MakeObject(is64, order, {{".zu.kestrel", 1, 0, "abc/def"}, {".bss", kShtNobits, 3, ""}});
  // Copies of the object with one field of a header changed.
  auto section = [&](auto change) {
    const size_t at = o.shoff + o.entsize;  // header of .zu.kestrel
    Elf64Shdr sh = LoadRecord<Elf64Shdr>(o.bytes.data() + at);
    change(sh);
    // Bytes is built from o.bytes and the result is a new string, so changes do not add up from
    // case to case.
    return Bytes(order, o.bytes).Put(at, sh).str();
  };
  auto header = [&](auto change) {
    Elf64Ehdr e = LoadRecord<Elf64Ehdr>(o.bytes.data());
    change(e);
    return Bytes(order, o.bytes).Put(0, e).str();
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool opens;
    // Null means either that the contents must read back intact or, when `opens` is false, that
    // this field is not consulted.
    const base::Error* dataErr;  // for files that open: the contents' error
  };
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The content errors follow one rule: Eof when the section starts outside the data,
  // UnexpectedEof when it starts inside and its size runs past the end. A size of 2^64 - 1 belongs
  // to the second kind, although adding it to the offset wraps.
  const Case cases[] = {
      {"intact", o.bytes, true, nullptr},
      {"section offset wraps", section([&](Elf64Shdr& sh) { SetField(sh.sh_offset, order, kMax - 2); }), true,
       &base::Eof()},
      {"section past the window", section([&](Elf64Shdr& sh) { SetField(sh.sh_offset, order, 1ull << 40); }), true,
       &base::Eof()},
      {"section size past the window", section([&](Elf64Shdr& sh) { SetField(sh.sh_size, order, 1ull << 62); }), true,
       &base::UnexpectedEof()},
      {"section size wraps", section([&](Elf64Shdr& sh) { SetField(sh.sh_size, order, kMax); }), true,
       &base::UnexpectedEof()},
      {"name offset outside the table", section([&](Elf64Shdr& sh) { SetField(sh.sh_name, order, 0xffff); }), false,
       nullptr},
      {"name table index out of range", header([&](Elf64Ehdr& e) { SetField(e.e_shstrndx, order, 50); }), false,
       nullptr},
      {"section table past the window", header([&](Elf64Ehdr& e) { SetField(e.e_shoff, order, 1ull << 50); }), false,
       nullptr},
      {"section table wraps", header([&](Elf64Ehdr& e) { SetField(e.e_shoff, order, kMax - 100); }), false, nullptr},
      {"section entry size too small", header([&](Elf64Ehdr& e) { SetField(e.e_shentsize, order, 40); }), false,
       nullptr},
      {"section count past the data", header([&](Elf64Ehdr& e) { SetField(e.e_shnum, order, 0xfff0); }), false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window claims far more than the stream holds, as a lying archive
    // member size would.
    MemoryFile r(c.bytes);
    // Half of the largest int64_t is far beyond the stream, so the window's bound does not catch
    // these cases; they depend on how reads past the stream's real end are reported.
    base::Result<ElfFile> f = ElfFile::Open(r, 0, std::numeric_limits<int64_t>::max() / 2);
    ASSERT_EQ(f.ok(), c.opens) << base::ErrorOf(f).message();
    // For files that must not open there is no value to examine.
    if (!c.opens) continue;
    const ElfSection* s = f.value().Section(".zu.kestrel");
    // The changed fields do not affect this section's name, so it must still be found in each file
    // that opens.
    ASSERT_NE(s, nullptr);
    base::Result<std::string> data = f.value().SectionData(*s);
    if (c.dataErr == nullptr) {
      ASSERT_TRUE(data.ok()) << data.error().message();
      EXPECT_EQ(data.value(), "abc/def");
    } else {
      EXPECT_TRUE(data.error() == *c.dataErr) << data.error().message();
    }
    // .bss has type kShtNobits, so asking for its contents is an error in each copy that opens,
    // even though its size is zero.
    EXPECT_TRUE(!f.value().SectionData(*f.value().Section(".bss")).ok());
  }
}

}  // namespace
}  // namespace zu::objfile
