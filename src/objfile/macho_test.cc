// Tests of the Mach-O reader: objects and executables made by real tools,
// hand-made files of both byte orders and widths, and broken load commands.
#include "objfile/macho.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "objfile/macho_layout.h"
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

// The MemoryFile is destroyed on return while callers go on to read names and raw commands, so
// these tests need a MachoFile that holds its own copies and keeps nothing pointing into its
// reader.
base::Result<MachoFile> ParseBytes(const std::string& bytes) {
  MemoryFile r(bytes);
  return MachoFile::Parse(r);
}

// The load commands fill sizeofcmds exactly and keep their words.
void ExpectConsistentLoads(const MachoFile& f) {
  // Fits the result of a full Parse: ParseKeeping reports the file's sizeofcmds but keeps at most
  // one command, so the sum would fall short. A failed ASSERT leaves just this helper and the
  // calling test runs on, so a caller that indexes loads() needs its own size check.
  ASSERT_EQ(f.loads().size(), f.header().ncmds);
  uint64_t total = 0;
  for (const MachoLoad& l : f.loads()) {
    ASSERT_EQ(l.raw.size(), l.cmdsize);
    // Decodes the first word of the raw bytes again in the file's order. A raw copy that was
    // byte-swapped, or that began after the command's own header, would fail here.
    EXPECT_EQ(U32(f.byteOrder(), l.raw.data()), l.cmd);
    total += l.cmdsize;
  }
  EXPECT_EQ(total, f.header().sizeofcmds);
}

// Compiles one C file for three targets with up to two compilers, then compares what the reader
// reports with the bytes of the object itself.
TEST(MachoTools, ObjectsOfEveryTarget) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  // The nonzero initial value puts x in __data, where a zero could land in a section without file
  // data. The asm line places a marker string in __text, so the test can tell from the contents
  // that the section's offset and size are right.
  dir.Write("a.c",
            "int x = 5;\n"
            "int f(void) { return x; }\n"
            "__asm__(\".text\\n.ascii \\\"<zu text marker>\\\"\\n\");\n");
  struct Target {
    const char* triple;
    bool is64;
  };
  for (const char* cc : {"clang-14", "clang-19"})
    for (Target t : {Target{"arm64-apple-macos11", true}, Target{"x86_64-apple-macos10.15", true},
                     Target{"i386-apple-macos10.13", false}}) {
      // Skips one compiler rather than the test, so a host with just one of the two still covers
      // its targets.
      if (!testing::HaveTools({cc})) continue;
      SCOPED_TRACE(std::string(cc) + " " + t.triple);
      ASSERT_TRUE(dir.Run(std::string(cc) + " -target " + t.triple + " -c a.c -o a.o"));
      std::string file = ReadFileBytes(dir.Path("a.o"));
      base::Result<MachoFile> f = ParseBytes(file);
      ASSERT_TRUE(f.ok()) << f.error().message();
      EXPECT_EQ(f.value().is64(), t.is64);
      EXPECT_EQ(f.value().byteOrder(), ByteOrder::kLittle);
      EXPECT_EQ(f.value().header().filetype, 1u);  // an object
      ExpectConsistentLoads(f.value());
      // The first command follows the header of the file's width.
      EXPECT_EQ(f.value().HeaderSize(), t.is64 ? 32u : 28u);
      ASSERT_FALSE(f.value().loads().empty());
      // The raw command must equal the file's bytes from offset 32 or 28 on, its cmd and cmdsize
      // words included.
      EXPECT_EQ(file.substr(f.value().HeaderSize(), f.value().loads()[0].cmdsize), f.value().loads()[0].raw);
      ASSERT_NE(f.value().Section("__data"), nullptr);
      const MachoSection* text = f.value().Section("__text");
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->segname, "__TEXT");
      // Asserted before the substr below, which throws when its start lies past the end of the
      // string.
      ASSERT_LE(text->offset + text->size, file.size());
      EXPECT_NE(file.substr(text->offset, text->size).find("<zu text marker>"), std::string::npos);
    }
}

// Links a minimal program for two architectures with up to two linkers and checks how segments,
// sections and the code signature relate to one another in the file.
TEST(MachoTools, LinkedExecutables) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  dir.Write("arm64.s", ".globl _main\n_main:\n ret\n");
  dir.Write("x86_64.s", ".globl _main\n_main:\n ret\n");
  for (const char* ld : {"ld64.lld-14", "ld64.lld-19"})
    for (std::string arch : {"arm64", "x86_64"}) {
      if (!testing::HaveTools({ld})) continue;
      SCOPED_TRACE(std::string(ld) + " " + arch);
      std::string triple = arch == "arm64" ? "arm64-apple-macos11" : "x86_64-apple-macos10.15";
      std::string version = arch == "arm64" ? "11.0 11.0" : "10.15 10.15";
      // Both linkers get objects from the same compiler, so a difference between their runs comes
      // from the linker.
      ASSERT_TRUE(dir.Run("clang-14 -target " + triple + " -c " + arch + ".s -o " + arch + ".o && " + ld + " -arch " +
                          arch + " -platform_version macos " + version + " -e _main " + arch + ".o -o " + arch));
      std::string file = ReadFileBytes(dir.Path(arch));
      base::Result<MachoFile> f = ParseBytes(file);
      ASSERT_TRUE(f.ok()) << f.error().message();
      EXPECT_EQ(f.value().header().filetype, kMhExecute);
      ExpectConsistentLoads(f.value());
      ASSERT_FALSE(f.value().segments().empty());
      // Segments keep the order of their load commands, and the linker puts __PAGEZERO first.
      EXPECT_EQ(f.value().segments()[0].name, "__PAGEZERO");
      const MachoSegment* seg = f.value().Segment("__TEXT");
      ASSERT_NE(seg, nullptr);
      // In an executable __TEXT starts at file offset 0 and so covers the Mach-O header and the
      // load commands as well as the code.
      EXPECT_EQ(seg->fileoff, 0u);
      EXPECT_GT(seg->filesize, 0u);
      // The lookup compares whole names: a longer name that starts with an existing one must find
      // nothing.
      EXPECT_EQ(f.value().Segment("__TEXTX"), nullptr);
      const MachoSection* text = f.value().Section("__text");
      ASSERT_NE(text, nullptr);
      EXPECT_GE(text->offset, seg->fileoff);
      // Section offsets count from the start of the file, not of the segment, so both ends are
      // compared with the segment's file range directly.
      EXPECT_LE(text->offset + text->size, seg->fileoff + seg->filesize);

      // The linker signs arm64 executables: the command points at a blob
      // that starts with the embedded-signature magic and ends the file.
      bool signed_ = false;
      for (const MachoLoad& l : f.value().loads()) {
        if (l.cmd != kLcCodeSignature) continue;
        signed_ = true;
        // The command is four 32-bit words: cmd, cmdsize, dataoff at byte 8 and datasize at byte
        // 12. The size is asserted first because the two reads below go through a bare pointer.
        ASSERT_EQ(l.raw.size(), 16u);
        uint32_t dataoff = U32(f.value().byteOrder(), l.raw.data() + 8);
        uint32_t datasize = U32(f.value().byteOrder(), l.raw.data() + 12);
        // One operand is widened first, since the sum of two 32-bit values could wrap and match by
        // accident.
        EXPECT_EQ(uint64_t{dataoff} + datasize, file.size());
        // The signature blob is big-endian even inside a little-endian file, so its magic is
        // compared as plain bytes and not decoded with the file's byte order.
        EXPECT_EQ(file.substr(dataoff, 4), "\xfa\xde\x0c\xc0");
      }
      // An arm64 executable must carry the command; for x86_64 either outcome passes, and a
      // command that is present has still been checked above.
      EXPECT_TRUE(signed_ || arch != "arm64");
    }
}

// Hand-made files: load commands built one by one.
struct SectionSpec {
  const char* name;
  const char* segname;
  uint64_t size;
  // The offset is written into the section record and nothing is placed there. The reader does not
  // hold it against the file's size: one test uses 0x3000 in a file padded to 4096 bytes and still
  // parses.
  uint32_t offset;
};

// Builds one segment command followed directly by its section records. Seg and Sect must be of the
// same width, and the cmd value must match them; SegmentCommand below picks the three together.
template <typename Seg, typename Sect>
std::string segmentCommand(ByteOrder o, uint32_t cmd, uint64_t addr, const char* name, uint64_t fileoff,
                           uint64_t filesize, const std::vector<SectionSpec>& secs) {
  Seg seg = Zeroed<Seg>();
  SetField(seg.cmd, o, cmd);
  // cmdsize covers the section records too: a 64-bit segment with two sections takes 72 + 2 * 80 =
  // 232 bytes, a 32-bit one 56 + 2 * 68 = 192.
  SetField(seg.cmdsize, o, static_cast<uint32_t>(sizeof seg + secs.size() * sizeof(Sect)));
  SetText(seg.segname, name);
  SetField(seg.vmaddr, o, addr);
  SetField(seg.vmsize, o, 0x4000);
  SetField(seg.fileoff, o, fileoff);
  SetField(seg.filesize, o, filesize);
  SetField(seg.maxprot, o, 5);
  SetField(seg.initprot, o, 5);
  // Has to agree with the records appended below and counted in cmdsize. The failure cases patch
  // this field to break that agreement.
  SetField(seg.nsects, o, secs.size());
  Bytes b(o);
  b.Add(seg);
  for (const SectionSpec& s : secs) {
    Sect sect = Zeroed<Sect>();
    SetText(sect.sectname, s.name);
    SetText(sect.segname, s.segname);
    // Sections of one segment share this address, which does no harm because the tests compare
    // names, sizes and offsets.
    SetField(sect.addr, o, addr + 0x1000);
    SetField(sect.size, o, s.size);
    SetField(sect.offset, o, s.offset);
    SetField(sect.align, o, 2);
    b.Add(sect);
  }
  return b.str();
}

std::string SegmentCommand(bool is64, ByteOrder o, const char* name, uint64_t fileoff, uint64_t filesize,
                           const std::vector<SectionSpec>& secs) {
  // The 32-bit struct has the same name as this function, which would hide it, so the struct is
  // written with its namespace.
  return is64 ? segmentCommand<SegmentCommand64, MachSection64>(o, kLcSegment64, 0x100000000, name, fileoff, filesize,
                                                                secs)
              : segmentCommand<objfile::SegmentCommand, MachSection>(o, kLcSegment, 0x1000, name, fileoff, filesize,
                                                                     secs);
}

// Derives ncmds and sizeofcmds from the commands given, so the file is consistent in itself
// whatever the commands hold. Tests that want wrong counts patch the finished bytes.
template <typename Hdr>
std::string makeMacho(ByteOrder o, uint32_t magic, uint32_t cputype, const std::vector<std::string>& cmds) {
  Hdr h = Zeroed<Hdr>();
  uint32_t total = 0;
  for (const std::string& c : cmds) total += static_cast<uint32_t>(c.size());
  SetField(h.magic, o, magic);
  SetField(h.cputype, o, cputype);
  SetField(h.cpusubtype, o, 3);
  SetField(h.filetype, o, kMhExecute);
  SetField(h.ncmds, o, cmds.size());
  SetField(h.sizeofcmds, o, total);
  SetField(h.flags, o, 0x200085);
  Bytes b(o);
  b.Add(h);
  for (const std::string& c : cmds) b.Raw(c);
  // The padding leaves room behind the commands of a small file. A command that overruns
  // sizeofcmds by a few bytes then still lies inside the file, and must be refused because of
  // sizeofcmds rather than the file's end.
  return b.PadTo(4096).str();
}

// Both byte orders use the same magic value, written in the order `o`: a 64-bit little-endian file
// starts with the bytes cf fa ed fe, a big-endian one with fe ed fa cf.
std::string MakeMacho(bool is64, ByteOrder o, const std::vector<std::string>& cmds) {
  return is64 ? makeMacho<MachHeader64>(o, 0xfeedfacf, 0x0100000c, cmds)
              : makeMacho<MachHeader>(o, 0xfeedface, 7, cmds);
}

// Writes the command alone and no signature data. The reader takes the range as it stands: 0x4000
// lies past the end of a 4096-byte file and the parse still succeeds.
std::string CodeSignature(ByteOrder o, uint32_t dataoff, uint32_t datasize) {
  return Bytes(o).U32(kLcCodeSignature).U32(16).U32(dataoff).U32(datasize).str();
}

// Runs one set of commands through both widths and both byte orders, and compares the full parse
// with the two lookups that keep less.
TEST(MachoHandMade, EveryWidthAndByteOrder) {
  for (bool is64 : {false, true}) {
    for (ByteOrder o : {ByteOrder::kBig, ByteOrder::kLittle}) {
      SCOPED_TRACE(std::string(is64 ? "64" : "32") + (o == ByteOrder::kBig ? " big" : " little"));
      // The order matters: a second __TEXT segment and a second __text section come after the
      // first ones, so a lookup that took the last match would be caught. The final segment has no
      // sections, which is legal.
      std::vector<std::string> cmds = {
          SegmentCommand(is64, o, "__TEXT", 0, 0x3000,
                         {{"__const", "__TEXT", 0x10, 0x800}, {"__text", "__TEXT", 0x123, 0x900}}),
          Bytes(o).U32(0x2).U32(24).U32(1).U32(2).U32(3).U32(4).str(),  // LC_SYMTAB
          SegmentCommand(is64, o, "__DATA", 0x3000, 0x1000, {{"__text", "__DATA", 8, 0x3000}}),
          CodeSignature(o, 0x4000, 0x1234),
          SegmentCommand(is64, o, "__TEXT", 0x5000, 0x10, {}),
      };
      base::Result<MachoFile> f = ParseBytes(MakeMacho(is64, o, cmds));
      ASSERT_TRUE(f.ok()) << f.error().message();
      const MachoFile& m = f.value();
      EXPECT_EQ(m.is64(), is64);
      EXPECT_EQ(m.byteOrder(), o);
      EXPECT_EQ(m.header().magic, is64 ? 0xfeedfacfu : 0xfeedfaceu);
      EXPECT_EQ(m.header().cputype, is64 ? 0x0100000cu : 7u);
      EXPECT_EQ(m.header().cpusubtype, 3u);
      EXPECT_EQ(m.header().filetype, kMhExecute);
      EXPECT_EQ(m.header().flags, 0x200085u);
      ExpectConsistentLoads(m);
      ASSERT_EQ(m.loads().size(), cmds.size());
      for (size_t i = 0; i < cmds.size(); i++) EXPECT_EQ(m.loads()[i].raw, cmds[i]);
      EXPECT_EQ(m.loads()[3].cmd, kLcCodeSignature);

      // Five commands give three segments; the other two appear in loads() alone.
      ASSERT_EQ(m.segments().size(), 3u);
      EXPECT_EQ(m.segments()[1].name, "__DATA");
      EXPECT_EQ(m.segments()[1].fileoff, 0x3000u);
      EXPECT_EQ(m.segments()[1].filesize, 0x1000u);
      // Segment and Section return pointers into the vectors of `m`, which is why they can be
      // compared with element addresses. They must not be used after `m` is gone.
      const MachoSegment* textSeg = m.Segment("__TEXT");
      ASSERT_EQ(textSeg, &m.segments()[0]);  // the first of that name
      EXPECT_EQ(textSeg->filesize, 0x3000u);

      ASSERT_EQ(m.sections().size(), 3u);
      EXPECT_EQ(m.sections()[0].name, "__const");
      EXPECT_EQ(m.sections()[2].segname, "__DATA");
      // The section lookup ignores the segment: __text exists in __TEXT at index 1 and in __DATA
      // at index 2, and the earlier one wins.
      const MachoSection* text = m.Section("__text");
      ASSERT_EQ(text, &m.sections()[1]);
      EXPECT_EQ(text->size, 0x123u);
      EXPECT_EQ(text->offset, 0x900u);
      EXPECT_EQ(m.Section("__tex"), nullptr);

      // The lookup that keeps nothing else finds the same first section.
      MemoryFile r(MakeMacho(is64, o, cmds));
      base::Result<std::optional<MachoSection>> found = MachoFile::FindSection(r, "__text");
      ASSERT_TRUE(found.ok()) << found.error().message();
      ASSERT_TRUE(found.value());
      EXPECT_EQ(found.value()->segname, "__TEXT");
      EXPECT_EQ(found.value()->size, 0x123u);
      EXPECT_EQ(found.value()->offset, 0x900u);
      // A missing section is a success with an empty optional, while an error is kept for a file
      // that cannot be read or is malformed.
      found = MachoFile::FindSection(r, "__tex");
      ASSERT_TRUE(found.ok()) << found.error().message();
      EXPECT_FALSE(found.value());

      // The lookup that keeps one command, one segment and one section:
      // the first of each that fits, as the full parse holds them.
      struct Keep {
        MachoKeep keep;
        std::vector<size_t> loads, segments, sections;  // indexes into the full parse's
      };
      // A field left out of the request keeps nothing of its kind. In the second row commandSize
      // 17 rejects the 16-byte signature command, while __DATA and __text still match at index 1
      // of their vectors; here too __text is the first one, in __TEXT, although __DATA is the
      // segment asked for.
      const Keep keeps[] = {
          {{.command = kLcCodeSignature, .commandSize = 16, .segment = "__TEXT"}, {3}, {0}, {}},
          {{.command = kLcCodeSignature, .commandSize = 17, .segment = "__DATA", .section = "__text"}, {}, {1}, {1}},
          {{.command = 0x2, .section = "__const"}, {1}, {}, {0}},
          {{.segment = "__TEX"}, {}, {}, {}},
      };
      // The same reader serves all the lookups, which works because reads are made at explicit
      // positions.
      for (const Keep& k : keeps) {
        base::Result<MachoFile> kept = MachoFile::ParseKeeping(r, k.keep);
        ASSERT_TRUE(kept.ok()) << kept.error().message();
        EXPECT_EQ(kept.value().header().sizeofcmds, m.header().sizeofcmds);
        ASSERT_EQ(kept.value().loads().size(), k.loads.size());
        for (size_t i = 0; i < k.loads.size(); i++) EXPECT_EQ(kept.value().loads()[i].raw, cmds[k.loads[i]]);
        ASSERT_EQ(kept.value().segments().size(), k.segments.size());
        for (size_t i = 0; i < k.segments.size(); i++) {
          EXPECT_EQ(kept.value().segments()[i].name, m.segments()[k.segments[i]].name);
          EXPECT_EQ(kept.value().segments()[i].fileoff, m.segments()[k.segments[i]].fileoff);
        }
        ASSERT_EQ(kept.value().sections().size(), k.sections.size());
        for (size_t i = 0; i < k.sections.size(); i++) {
          EXPECT_EQ(kept.value().sections()[i].segname, m.sections()[k.sections[i]].segname);
          EXPECT_EQ(kept.value().sections()[i].offset, m.sections()[k.sections[i]].offset);
        }
      }
    }
  }
}

// Bytes read from `r` so far, as its log shows them.
uint64_t bytesAsked(const MemoryFile& r) {
  uint64_t n = 0;
  // A byte that is read twice counts twice, which is what lets the limits below expose repeated
  // reading.
  for (const MemoryFile::Access& a : r.log()) n += a.size;
  return n;
}

// Hundreds of thousands of empty commands before the one segment: each
// byte of the command area is read about once, in a few large reads.
TEST(MachoHandMade, ManyTinyCommandsAreReadOnce) {
  const ByteOrder o = ByteOrder::kLittle;
  // 300000 commands of 8 bytes take 2400000 bytes. With the 32-byte header and the 152-byte
  // segment command the file has 2400184 bytes, and the segment comes last so that a lookup has to
  // walk the whole area.
  std::vector<std::string> cmds(300000, Bytes(o).U32(0x26).U32(8).str());
  cmds.push_back(SegmentCommand(true, o, "__TEXT", 0, 0x1000, {{"__text", "__TEXT", 4, 0x100}}));
  MemoryFile r(MakeMacho(true, o, cmds));
  const uint64_t size = r.data().size();

  base::Result<std::optional<MachoSection>> found = MachoFile::FindSection(r, "__text");
  ASSERT_TRUE(found.ok()) << found.error().message();
  ASSERT_TRUE(found.value());
  EXPECT_EQ(found.value()->offset, 0x100u);
  // The slack of 64 KiB allows for the header and some overlap; a second pass over the area would
  // exceed it by far.
  EXPECT_LE(bytesAsked(r), size + (64 << 10));
  // 2400184 / 65536 is 36, so at most 44 reads are allowed, where one read per command would take
  // over 300000.
  EXPECT_LE(r.log().size(), size / (64 << 10) + 8);

  // The log adds up over calls, so it is emptied before each further measurement.
  r.ClearLog();
  // 300000 commands match the request and just the first is kept, yet the walk must go on to reach
  // the segment at the end.
  base::Result<MachoFile> kept = MachoFile::ParseKeeping(r, {.command = 0x26, .segment = "__TEXT"});
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(kept.value().loads().size(), 1u);
  EXPECT_EQ(kept.value().segments().size(), 1u);
  EXPECT_LE(bytesAsked(r), size + (64 << 10));

  r.ClearLog();
  base::Result<MachoFile> f = MachoFile::Parse(r);
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f.value().loads().size(), cmds.size());
  EXPECT_LE(bytesAsked(r), size + (64 << 10));
}

// A name that fills its 16-byte field has no NUL. The section's name is followed directly by its
// segment name, so reading up to a NUL would give 32 characters.
TEST(MachoHandMade, SixteenByteNamesNeedNoTerminator) {
  ByteOrder o = ByteOrder::kBig;
  std::string seg = SegmentCommand(true, o, "ABCDEFGHIJKLMNOP", 0, 0, {{"abcdefghijklmnop", "ABCDEFGHIJKLMNOP", 1, 2}});
  base::Result<MachoFile> f = ParseBytes(MakeMacho(true, o, {seg}));
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f.value().segments()[0].name, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(f.value().sections()[0].name, "abcdefghijklmnop");
}

// Damages a file that is known to parse and expects an error from the full parse and, with the
// same message, from both lookups.
TEST(MachoHandMade, Failures) {
  const ByteOrder o = ByteOrder::kBig;
  const std::string seg = SegmentCommand(true, o, "__TEXT", 0, 0x1000, {{"__text", "__TEXT", 4, 0x100}});
  const std::string sig = CodeSignature(o, 0x800, 0x100);
  const std::string good = MakeMacho(true, o, {seg, sig});
  // Takes the string by value, so `good` stays intact and calls can be nested to patch several
  // fields. It writes big-endian words, matching `o`.
  auto set32 = [](std::string s, size_t at, uint32_t v) { return Bytes(ByteOrder::kBig, s).Set32(at, v).str(); };
  const size_t kNcmds = offsetof(MachHeader64, ncmds), kSizeofcmds = offsetof(MachHeader64, sizeofcmds);
  const size_t kFirst = sizeof(MachHeader64);
  // The signature command starts at 32 + 152 = 184 and ends at 200, so cuts at kSig + 16 and kSig
  // + 15 fall on its end and one byte before it.
  const size_t kSig = kFirst + seg.size();
  // A count of 2 needs 72 + 2 * 80 = 232 bytes in a command of 152. With 0x80000000 sections the
  // records take 40 * 2^32 bytes, which a 32-bit product would wrap to 0, so the size check has to
  // be done in wider arithmetic.
  const size_t kNsects = kFirst + offsetof(SegmentCommand64, nsects);
  const size_t kSigSize = kSig + offsetof(LoadCommand, cmdsize);
  // A segment command cut to `size` bytes, its cmdsize saying so.
  auto shortSegment = [&](bool is64, size_t size) {
    // makeMacho sums the shortened length, so the counts still agree and the lack of room for the
    // fixed fields is what is wrong: 56 bytes against 72, or 48 against 56.
    return Bytes(o, SegmentCommand(is64, o, "__TEXT", 0, 0, {}).substr(0, size))
        .Set32(offsetof(LoadCommand, cmdsize), size)
        .str();
  };
  struct Case {
    const char* name;
    std::string bytes;
    const base::Error* sentinel;  // nullptr: the reader's own error
  };
  // An empty file is a plain end of data, while a magic or header that breaks off is an unexpected
  // one. With sizeofcmds cut to 160 the segment leaves 8 bytes, enough for the signature's cmd and
  // cmdsize but not for its 16 bytes; with ncmds 3 the third command would start where the area
  // ends.
  const Case cases[] = {
      {"empty", "", &base::Eof()},
      {"magic cut short", "\xfe\xed\xfa", &base::UnexpectedEof()},
      {"header cut short", good.substr(0, 20), &base::UnexpectedEof()},
      {"universal file", set32(good, 0, 0xcafebabe), nullptr},
      {"ELF file",
       "\x7f"
       "ELF" +
           good.substr(4),
       nullptr},
      {"byte-swapped in the wrong place", set32(good, 0, 0xfeedfacd), nullptr},
      {"cmdsize 0", set32(good, kSigSize, 0), nullptr},
      {"cmdsize 7", set32(good, kSigSize, 7), nullptr},
      {"cmdsize past sizeofcmds", set32(good, kSigSize, 24), nullptr},
      {"cmdsize huge", set32(good, kSigSize, 0xfffffff0), nullptr},
      {"sizeofcmds too small", set32(good, kSizeofcmds, seg.size() + 8), nullptr},
      {"more commands than sizeofcmds holds", set32(good, kNcmds, 3), nullptr},
      {"commands past the end of the file",
       set32(set32(good.substr(0, kSig + 16), kNcmds, 0xffffffff), kSizeofcmds, 0xffffffff), nullptr},
      {"one huge command in a small file",
       set32(set32(good.substr(0, kSig + 8), kSizeofcmds, 0xffffffff), kSigSize, 0xffff0000), nullptr},
      {"a command cut by the end of the file", good.substr(0, kSig + 12), nullptr},
      {"command area past the end, its commands inside", set32(good.substr(0, kSig + 16), kSizeofcmds, 0x10000000),
       nullptr},
      {"command area one byte past the end", good.substr(0, kSig + 15), nullptr},
      {"segment with too many sections", set32(good, kNsects, 2), nullptr},
      {"segment with a huge section count", set32(good, kNsects, 0x80000000), nullptr},
      {"segment command too short for itself", MakeMacho(true, o, {shortSegment(true, 56)}), nullptr},
      {"32-bit segment command too short", MakeMacho(false, o, {shortSegment(false, 48)}), nullptr},
  };
  // Without this check the cases below could fail for a reason that has nothing to do with their
  // damage.
  ASSERT_TRUE(ParseBytes(good).ok());
  // A command area that ends with the file is whole.
  ASSERT_FALSE(!ParseBytes(good.substr(0, kSig + 16)).ok());
  // The cut removes the last byte of datasize, and the message quotes sizeofcmds, 152 + 16 = 168.
  EXPECT_EQ(ParseBytes(good.substr(0, kSig + 15)).error().message(),
            "load commands run past the end of the file: sizeofcmds " + std::to_string(seg.size() + 16));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<MachoFile> f = ParseBytes(c.bytes);
    ASSERT_FALSE(f.ok());
    // Cases without a sentinel accept whatever error the parse reports.
    if (c.sentinel) {
      EXPECT_TRUE(f.error() == *c.sentinel) << f.error().message();
    }
    // The lookups check every command the same way.
    MemoryFile r(c.bytes);
    // The __text section sits in the first command and much of the damage comes later, so this
    // holds only if the lookup goes on checking commands after it has its match.
    EXPECT_EQ(MachoFile::FindSection(r, "__text").error().message(), f.error().message());
    EXPECT_EQ(MachoFile::ParseKeeping(r, {.command = kLcCodeSignature, .segment = "__TEXT"}).error().message(),
              f.error().message());
  }
}

}  // namespace
}  // namespace zu::objfile
