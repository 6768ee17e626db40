// Tests for the Mach-O reader of build IDs: the marker in the first bytes
// of objects of every kind, in __text beyond them, and hand-made headers.
#include "kestrel/macho_text.h"

#include <gtest/gtest.h>

#include "kestrel/marker.h"
#include "kestrel/parse_error.h"
#include "kestrel/test_fixtures.h"
#include "objfile/identify.h"
#include "objfile/macho.h"
#include "objfile/macho_layout.h"
#include "testing/producers.h"

namespace zu::kestrel {
namespace {

using testing::ByteOrder;
using testing::Bytes;
using testing::expectId;
using testing::readBytes;
using testing::ReadFileBytes;
using testing::SetField;
using testing::SetText;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::Zeroed;

std::string marker(std::string_view content) {
  return std::string(zuBuildPrefix) + std::string(content) + std::string(zuBuildEnd);
}

TEST(ReadMacho, EveryMagicScansThePrefixFirst) {
  // Load commands that no parser would accept: the marker decides first.
  for (std::string_view magic : objfile::machoPrefixes) {
    std::string f = std::string(magic) + std::string(200, '\xee') + marker("macho/id");
    expectId(readBytes(f), "macho/id");
  }
}

const std::string markerAsm =
    ".section __TEXT,__text\n.globl _main\n_main:\n.ascii \"\\377 Zu build ID: \\\"mach/o\\\"\\n \\377\"\nret\n";

TEST(ReadMachoTools, MarkerInObjectsOfEveryKind) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir tmp;
  WriteFileBytes(tmp.Path("m.s"), markerAsm);
  std::vector<zu::testing::Producer> compilers = zu::testing::MachoCompilers();
  if (compilers.empty()) GTEST_SKIP() << "needs a compiler for Mach-O";
  for (const zu::testing::Producer& cc : compilers) {
    for (const char* target : {"arm64-apple-macos11", "x86_64-apple-macos10.15", "i386-apple-macos10.13"}) {
      std::string obj = tmp.Path("m.o");
      SCOPED_TRACE(cc.label + " " + target);
      ZU_ASSERT_RUN(cc.cmd + " -target " + std::string(target) + " -c " + ShellQuote(tmp.Path("m.s")) + " -o " +
                    ShellQuote(obj));
      expectId(ReadBuildId(obj), "mach/o");
    }
  }
}

// Executables whose __text lies beyond the first 32768 bytes (a large
// header pad), so the ID comes from the section read.
TEST(ReadMachoTools, MarkerInTextBeyondThePrefix) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir tmp;
  struct Arch {
    const char *arch, *target, *version;
  };
  std::vector<zu::testing::Producer> compilers = zu::testing::MachoCompilers();
  std::vector<zu::testing::Producer> linkers = zu::testing::MachoLinkers();
  if (compilers.empty() || linkers.empty()) GTEST_SKIP() << "needs a compiler and a linker for Mach-O";
  for (const zu::testing::Producer& cc : compilers)
    for (const zu::testing::Producer& ld : linkers)
      for (Arch a :
           {Arch{"arm64", "arm64-apple-macos11", "11.0"}, Arch{"x86_64", "x86_64-apple-macos10.15", "10.15"}}) {
        SCOPED_TRACE(cc.label + ", " + ld.label + " " + a.arch);
        auto link = [&](const std::string& text, const std::string& out) {
          WriteFileBytes(tmp.Path("e.s"), text);
          ZU_ASSERT_RUN(cc.cmd + " -target " + std::string(a.target) + " -c " + ShellQuote(tmp.Path("e.s")) + " -o " +
                        ShellQuote(tmp.Path("e.o")) + " && " + ld.cmd + " -arch " + a.arch +
                        " -platform_version macos " + a.version + " " + a.version + " -headerpad 0x10000 -o " +
                        ShellQuote(out) + " " + ShellQuote(tmp.Path("e.o")));
        };
        std::string exe = tmp.Path("e");
        link(markerAsm, exe);
        std::string bytes = ReadFileBytes(exe);
        ASSERT_EQ(bytes.find(zuBuildPrefix), bytes.rfind(zuBuildPrefix));
        ASSERT_GT(bytes.find(zuBuildPrefix), readSize);
        expectId(ReadBuildId(exe), "mach/o");

        // A marker in the prefix that does not decode, or is cut off by its
        // end, is passed over for the one in __text.
        for (size_t at : {size_t{readSize - 200}, readSize - 8}) {
          WriteFileBytes(exe + "-p",
                         Bytes(ByteOrder::kLittle, bytes).Put(at, std::string(zuBuildPrefix) + "no end").str());
          expectId(ReadBuildId(exe + "-p"), "mach/o");
        }

        // A file cut inside __text: the section read fails.
        WriteFileBytes(exe + "-cut", bytes.substr(0, bytes.find(zuBuildPrefix) + 4));
        IdResult cut = ReadBuildId(exe + "-cut");
        EXPECT_EQ(cut.error(), base::Eof());

        // Only the first 32768 bytes of a larger __text are scanned.
        link(
            ".section __TEXT,__text\n.globl _main\n_main:\n.space 33000\n"
            ".ascii \"\\377 Zu build ID: \\\"mach/o\\\"\\n \\377\"\nret\n",
            exe + "-big");
        expectId(ReadBuildId(exe + "-big"), "");
      }
}

// A thin 64-bit little-endian Mach-O file with `ncmds` load commands in
// `cmds` and a sizeofcmds of their size, or of `sizeofcmds` when given.
std::string machoFile(uint32_t ncmds, const std::string& cmds, uint32_t sizeofcmds = 0) {
  const ByteOrder o = ByteOrder::kLittle;
  objfile::MachHeader64 h = Zeroed<objfile::MachHeader64>();
  SetField(h.magic, o, 0xfeedfacf);
  SetField(h.cputype, o, 7);
  SetField(h.filetype, o, 1);  // MH_OBJECT
  SetField(h.ncmds, o, ncmds);
  SetField(h.sizeofcmds, o, sizeofcmds ? sizeofcmds : cmds.size());
  return Bytes(o).Add(h).Raw(cmds).str();
}

// A segment command holding one section of the given name and placement.
std::string segment(std::string_view sectname, uint64_t size, uint32_t offset) {
  const ByteOrder o = ByteOrder::kLittle;
  objfile::SegmentCommand64 seg = Zeroed<objfile::SegmentCommand64>();
  SetField(seg.cmd, o, objfile::kLcSegment64);
  SetField(seg.cmdsize, o, sizeof seg + sizeof(objfile::MachSection64));
  SetText(seg.segname, "__TEXT");
  SetField(seg.nsects, o, 1);
  objfile::MachSection64 sect = Zeroed<objfile::MachSection64>();
  SetText(sect.sectname, sectname);
  SetText(sect.segname, "__TEXT");
  SetField(sect.size, o, size);
  SetField(sect.offset, o, offset);
  return Bytes(o).Add(seg).Add(sect).str();
}

TEST(ReadMacho, ParserDecidesWithoutAMarkerInThePrefix) {
  // No sections at all.
  IdResult r = readBytes(machoFile(0, ""));
  EXPECT_EQ(r.error().message(), "parse f: cannot find __text section");

  // Load commands that run past sizeofcmds.
  objfile::LoadCommand lc;
  SetField(lc.cmd, ByteOrder::kLittle, objfile::kLcSegment64);
  SetField(lc.cmdsize, ByteOrder::kLittle, 0x1000);
  r = readBytes(machoFile(1, Bytes(ByteOrder::kLittle).Add(lc).str()));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("parse f: ")) << r.error().message();
  EXPECT_NE(r.error().message(), "parse f: malformed object file");  // the parser's own words
  EXPECT_EQ(KindOf(r.error()), ErrorKind::kMalformed);
}

TEST(ReadMacho, LoadCommandAreaPastTheEndOfTheFile) {
  // A segment with an empty __text inside the file, and a sizeofcmds that
  // claims far more: the commands that are there would parse.
  std::string cmds = segment("__text", 0, 0);
  expectId(readBytes(machoFile(1, cmds)), "");
  IdResult r = readBytes(machoFile(1, cmds, 1 << 20));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "parse f: load commands run past the end of the file: sizeofcmds 1048576");
}

}  // namespace
}  // namespace zu::kestrel
