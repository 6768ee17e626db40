// Tests for the ELF reader of build IDs: notes from linkers and from bytes
// laid out by hand (alignment, fallbacks, hostile sizes).
#include "kestrel/elf_note.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "kestrel/test_fixtures.h"
#include "testing/producers.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {
namespace {

using namespace std::string_literals;
using testing::ByteOrder;
using testing::Bytes;
using testing::elfFile;
using testing::expectId;
using testing::hex;
using testing::MemoryFile;
using testing::note;
using testing::Prog;
using testing::readBytes;
using testing::readsOf;
using testing::Sh;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;

const std::string zu = "Zu\0\0"s;
const std::string gnu = "GNU\0"s;

TEST(ReadELF, OwnNoteWinsOverGNUInEitherOrderClassAndByteOrder) {
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      for (bool zuFirst : {false, true}) {
        std::string a = note(zu, 4, "abc/def", big);
        std::string b = note(gnu, 3, "\x01\x02\x03\x04", big);
        std::string notes = zuFirst ? a + b : b + a;
        Bytes f(ByteOrder::kLittle, elfFile({{0x200, notes.size()}}, {.is64 = is64, .big = big}));
        f.Put(0x200, notes);
        SCOPED_TRACE(::testing::Message() << "64=" << is64 << " big=" << big << " zuFirst=" << zuFirst);
        expectId(readBytes(f.str()), "abc/def");
      }
    }
  }
}

TEST(ReadELF, GNUFallbackAndEmptyValues) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> segments;  // notes per segment
    std::string want;
  };
  const std::vector<Case> cases = {
      {"last GNU note, same segment", {{note(gnu, 3, "\xaa\xbb"), note(gnu, 3, "\x00\xcc\xdd"s)}}, "\x00\xcc\xdd"s},
      {"last GNU note, later segment", {{note(gnu, 3, "one!")}, {note(gnu, 3, "two!")}}, "two!"},
      {"own note in a later segment", {{note(gnu, 3, "gnu!")}, {note(zu, 4, "x/y")}}, "x/y"},
      {"own note with empty value stops at once", {{note(gnu, 3, "gnu!"), note(zu, 4, ""), note(zu, 4, "late")}}, ""},
      {"empty GNU value leaves no fallback", {{note(gnu, 3, "gnu!"), note(gnu, 3, "")}}, ""},
      {"wrong types", {{note(gnu, 4, "a"), note(zu, 3, "b"), note("GNX\0"s, 3, "c")}}, ""},
      {"name size other than 4 never qualifies", {{note("GNU\0\0"s, 3, "gnu!")}}, ""},
      {"value larger than the segment", {{note(gnu, 3, "gnu!").substr(0, 18)}}, ""},
  };
  for (const Case& c : cases) {
    std::vector<Prog> progs;
    uint64_t off = 0x400;
    for (const auto& seg : c.segments) {
      std::string bytes;
      for (const auto& n : seg) bytes += n;
      progs.push_back({off, bytes.size()});
      off += 0x100;
    }
    Bytes f(ByteOrder::kLittle, elfFile(progs));
    for (size_t i = 0; i < c.segments.size(); i++) {
      std::string bytes;
      for (const auto& n : c.segments[i]) bytes += n;
      f.Put(progs[i].offset, bytes);
    }
    SCOPED_TRACE(c.what);
    expectId(readBytes(f.str()), c.want);
  }
}

TEST(ReadELF, OnlyNoteSegmentsAreWalked) {
  std::string n = note(zu, 4, "abc");
  Bytes f(ByteOrder::kLittle, elfFile({{0x200, n.size(), 4, 1}, {0x300, 15}}));  // PT_LOAD, too short
  f.Put(0x200, n).Put(0x300, n);
  expectId(readBytes(f.str()), "");
}

// Padding between notes is measured on file offsets: only a walk that
// lands exactly on the second note finds its ID, a walk that counted from
// the segment start or did not pad reads the middle of a note instead.
TEST(ReadELF, NotesAreAlignedOnFileOffsets) {
  struct Case {
    uint64_t segOff, align;
    std::string first;
    uint64_t next;  // file offset of the second note
  };
  const std::vector<Case> cases = {
      {0x200, 8, note(gnu, 3, std::string(20, 'g')), 0x228},  // notesz 36, padded to 40
      {0x102, 4, note("XYZ\0"s, 1, ""), 0x114},               // 16 bytes, step 18
      {0x101, 16, note("XYZ\0"s, 1, "12"), 0x120},            // 20 bytes, step 31
      {0x102, 0, note("XYZ\0"s, 1, ""), 0x112},               // no padding
      {0x102, 1, note("XYZ\0"s, 1, ""), 0x112},
  };
  for (const Case& c : cases) {
    std::string second = note(zu, 4, "right");
    Bytes f(ByteOrder::kLittle, elfFile({{c.segOff, c.next + second.size() - c.segOff, c.align}}));
    f.Put(c.segOff, c.first).Put(c.next, second);
    SCOPED_TRACE(::testing::Message() << "segment 0x" << std::hex << c.segOff << " align " << c.align);
    expectId(readBytes(f.str()), "right");
  }
}

TEST(ReadELF, WalkEndsInsideItsSegment) {
  // After the GNU note the padding would carry the walk past the segment's
  // end; wrapped rounding must end it the same way. The GNU value stays.
  std::string g = note(gnu, 3, std::string(20, 'g'));
  std::string zuNote = note(zu, 4, "outside");
  for (uint64_t align : {uint64_t{8}, uint64_t{1} << 63, ~uint64_t{0}}) {
    Bytes f(ByteOrder::kLittle, elfFile({{0x200, g.size() + 2, align}}));
    f.Put(0x200, g).Put(0x200 + g.size(), "\x04").Put(0x228, zuNote);
    SCOPED_TRACE(align);
    expectId(readBytes(f.str()), std::string(20, 'g'));
  }
}

TEST(ReadELF, SegmentsEndingAtOrPastThePrefixAreReadFromTheFile) {
  std::string n = note(zu, 4, "abc/def");
  for (uint64_t end : {uint64_t{readSize} - 1, uint64_t{readSize}, uint64_t{readSize} + 100}) {
    MemoryFile file(
        Bytes(ByteOrder::kLittle, elfFile({{end - n.size(), n.size()}}, {.size = 40000})).Put(end - n.size(), n).str());
    IdResult r = readFrom("f", file);
    SCOPED_TRACE(end);
    expectId(r, "abc/def");
    bool fromFile = end >= readSize;
    EXPECT_EQ(readsOf(file, n.size()),
              fromFile ? std::vector<int64_t>{int64_t(end - n.size())} : std::vector<int64_t>{});
  }
}

TEST(ReadELF, MalformedHeadersAndHostileSegments) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;  // of the error
    bool eof = false;     // the cause is the end-of-data sentinel itself
  };
  std::string badClass = elfFile({});
  badClass[4] = 3;
  std::string badData = elfFile({});
  badData[5] = 0;
  std::string farTable = elfFile({{0x200, 16}}, {.phoff = readSize, .size = 40000});
  std::string cutTable = elfFile({{0x200, 16}}, {.phoff = readSize - 20, .size = 40000});
  auto hostile = [](uint64_t off, uint64_t filesz, size_t size = 40000) {
    return elfFile({{off, filesz}}, {.size = size});
  };
  const std::vector<Case> cases = {
      {"unknown class", badClass, "parse f: unknown ELF class"},
      {"unknown data encoding", badData, "parse f: unknown ELF data encoding"},
      {"program headers past the prefix", farTable, "parse f: EOF", true},
      {"program headers cut by the prefix", cutTable, "parse f: unexpected EOF"},
      {"segment larger than any note segment", hostile(0x200, uint64_t{1} << 40), "parse f: note segment too large"},
      {"offset beyond every file offset", hostile(uint64_t{1} << 63, 16), "parse f: malformed object file"},
      {"offset and size wrap around", hostile(~uint64_t{0} - 7, 16), "parse f: malformed object file"},
      {"size running past the end of the file", hostile(30000, 10 << 20), "unexpected EOF"},
      {"segment beyond the end of the file", hostile(50000, 100), "EOF"},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().substr(0, c.message.size()), c.message);
    if (c.eof) {
      EXPECT_EQ(r.error().cause(), base::Eof());
    }
  }
}

// A file that ends inside its prefix buffer: a note taken for its value
// must lie in the file, not in the zero fill after it. Notes that are not
// taken, and the zero fill the walk steps over, change nothing.
TEST(ReadELF, NoteValuesStopAtTheEndOfAShortFile) {
  const std::string g = note(gnu, 3, "0123456789abcdefghij");
  const std::string empty = note(zu, 4, "");
  const std::string other = note("XYZ\0"s, 1, "0123456789");
  struct Case {
    const char* what;
    std::string notes;
    size_t cut;        // bytes of the notes left in the file
    std::string want;  // the ID, when the read succeeds
    bool eof;          // fails with "unexpected EOF" instead
  };
  const std::vector<Case> cases = {
      {"GNU value cut short", g, 26, "", true},
      {"own value cut short", note(zu, 4, "abc/def"), 20, "", true},
      {"empty own value, its owner cut short", empty, 14, "", true},
      {"GNU value ends the file", g, g.size(), "0123456789abcdefghij", false},
      {"empty own value ends the file", empty, empty.size(), "", false},
      {"the segment runs on into the fill", g + other, g.size(), "0123456789abcdefghij", false},
      {"a note of another owner cut short", g + other, g.size() + 20, "0123456789abcdefghij", false},
  };
  for (const Case& c : cases) {
    const uint64_t at = 0x358;
    const uint64_t filesz = c.notes.size() + 0x20;  // the segment outlasts the file
    std::string file = Bytes(ByteOrder::kLittle, elfFile({{at, filesz}})).Put(at, c.notes).str();
    file.resize(at + c.cut);
    SCOPED_TRACE(c.what);
    IdResult r = readBytes(file);
    if (c.eof) {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error() == base::UnexpectedEof()) << r.error().message();
    } else {
      expectId(r, c.want);
    }
  }
}

// Note segments beyond the prefix that all cover the same bytes: the reads
// they cost stay within a small multiple of the file, however many there
// are, while segments that do not overlap are read as before.
TEST(ReadELF, OverlappingSegmentsCostBoundedReads) {
  const uint64_t size = 200000;
  const std::string g = note(gnu, 3, "gnu!");
  auto segments = [&](size_t count, bool overlapping) {
    std::vector<Prog> progs;
    for (size_t i = 0; i < count; i++) {
      uint64_t off = overlapping ? readSize : readSize + i * 256;
      progs.push_back({off, overlapping ? size - readSize : 256});
    }
    Bytes f(ByteOrder::kLittle, elfFile(progs, {.size = size}));
    for (const Prog& p : progs) f.Put(p.offset, g);
    return f.str();
  };
  struct Case {
    const char* what;
    std::string file;
    const char* message;  // of the error; nullptr for the GNU ID
  };
  const std::vector<Case> cases = {
      {"two copies of one segment", segments(2, true), nullptr},
      {"five hundred copies", segments(500, true), "parse f: note segments overlap too much"},
      {"five hundred segments side by side", segments(500, false), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file(c.file);
    IdResult r = readFrom("f", file);
    if (c.message) {
      EXPECT_EQ(r.error().message(), c.message);
    } else {
      expectId(r, "gnu!");
    }
    uint64_t read = 0;
    for (const MemoryFile::Access& a : file.log()) read += a.size;
    EXPECT_LE(read, 2 * size + readSize);
  }
}

// ---- ELF files from real tools -----------------------------------------

// The GNU build ID as readelf prints it, in hex; empty when it has none.
std::string readelfBuildId(const std::string& path) {
  testing::ShResult r = Sh("readelf -n " + ShellQuote(path));
  std::smatch m;
  std::string id;
  std::regex re("Build ID: ([0-9a-f]+)");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), re); it != std::sregex_iterator(); ++it) {
    id = (*it)[1];
  }
  return id;
}

TEST(ReadELFTools, GNUBuildIdsMatchReadelf) {
  ZU_SKIP_WITHOUT_TOOLS("gcc", "readelf");
  TempDir tmp;
  WriteFileBytes(tmp.Path("p.c"), "int main(void) { return 0; }\n");
  std::vector<std::string> files;
  for (std::string style : {"sha1", "md5", "0x00112233445566778899aabb"}) {
    std::string out = tmp.Path("p-" + style.substr(0, 4));
    ZU_ASSERT_RUN("gcc -Wl,--build-id=" + style + " -o " + ShellQuote(out) + " " + ShellQuote(tmp.Path("p.c")));
    files.push_back(out);
  }
  for (const char* prog : {"/bin/ls", "/bin/sh", "/usr/bin/cmake", "/usr/bin/gcc"}) {
    std::error_code ec;
    std::string real = std::filesystem::canonical(prog, ec).string();
    if (!ec && !readelfBuildId(real).empty()) files.push_back(real);
  }
  for (const std::string& path : files) {
    IdResult r = ReadBuildId(path);
    SCOPED_TRACE(path);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(hex(r.value()), readelfBuildId(path));
  }
}

// The GNU note of a linked executable cut in the middle of its value: the
// ID would hold bytes that are not in the file.
TEST(ReadELFTools, ExecutableCutInsideItsBuildId) {
  ZU_SKIP_WITHOUT_TOOLS("gcc");
  TempDir tmp;
  WriteFileBytes(tmp.Path("p.c"), "int main(void) { return 0; }\n");
  std::string exe = tmp.Path("p");
  ZU_ASSERT_RUN("gcc -Wl,--build-id=sha1 -o " + ShellQuote(exe) + " " + ShellQuote(tmp.Path("p.c")));
  std::string bytes = testing::ReadFileBytes(exe);
  size_t value = bytes.find("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0"s);
  ASSERT_NE(value, std::string::npos);
  value += 16;
  ASSERT_LT(value + 20, readSize);
  WriteFileBytes(tmp.Path("cut"), bytes.substr(0, value + 10));
  IdResult r = ReadBuildId(tmp.Path("cut"));
  EXPECT_EQ(r.error().message(), "unexpected EOF");
  WriteFileBytes(tmp.Path("whole"), bytes.substr(0, value + 20));
  expectId(ReadBuildId(tmp.Path("whole")), bytes.substr(value, 20));
}

// A note section with the toolchain's note, so that the linker makes a
// PT_NOTE segment of it; `before` goes in front of it in the same section.
std::string noteAsm(const std::string& before, const std::string& value) {
  return ".section .note.zu,\"a\",%note\n.balign 4\n" + before + ".long 4, " + std::to_string(value.size()) +
         ", 4\n.ascii \"Zu\\0\\0\"\n.ascii \"" + value + "\"\n.balign 4\n.text\n.globl _start\n_start:\nnop\n";
}

const char* const gnuNoteAsm = ".long 4, 8, 3\n.ascii \"GNU\\0\"\n.ascii \"gnu-note\"\n";

TEST(ReadELFTools, OwnNoteFromLinkedExecutables) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir tmp;
  int linked = 0;
  for (const zu::testing::Producer& cc : zu::testing::ElfCompilers()) {
    for (const zu::testing::Producer& ld : zu::testing::ElfLinkers(cc)) {
      for (bool gnuFirst : {false, true}) {
        std::string s =
            gnuFirst ? noteAsm(gnuNoteAsm, "abc/def") : noteAsm("", "abc/def") + ".section .note.zu\n" + gnuNoteAsm;
        WriteFileBytes(tmp.Path("n.s"), s);
        std::string exe = tmp.Path("n");
        SCOPED_TRACE(::testing::Message() << cc.label << ", " << ld.label << " gnuFirst=" << gnuFirst);
        ZU_ASSERT_RUN(cc.cmd + " -c " + ShellQuote(tmp.Path("n.s")) + " -o " + ShellQuote(exe + ".o") + " && " +
                      ld.cmd + " --build-id=sha1 -o " + ShellQuote(exe) + " " + ShellQuote(exe + ".o"));
        expectId(ReadBuildId(exe), "abc/def");
        linked++;
      }
    }
  }
  if (linked == 0) GTEST_SKIP() << "needs an ELF compiler and linker";
}

TEST(ReadELFTools, NoteSegmentLargerThanThePrefix) {
  ZU_SKIP_WITHOUT_TOOLS("clang-14", "ld.lld-14");
  TempDir tmp;
  // A 40000-byte note of another owner first: the segment ends far beyond
  // the first 32768 bytes, so it is read from the file.
  std::string big = ".long 4, 40000, 1\n.ascii \"Big\\0\"\n.fill 40000, 1, 0x5a\n";
  WriteFileBytes(tmp.Path("n.s"), noteAsm(big, "far/away"));
  std::string exe = tmp.Path("n");
  ZU_ASSERT_RUN("clang-14 -target x86_64-linux-gnu -c " + ShellQuote(tmp.Path("n.s")) + " -o " +
                ShellQuote(exe + ".o") + " && ld.lld-14 -o " + ShellQuote(exe) + " " + ShellQuote(exe + ".o"));
  expectId(ReadBuildId(exe), "far/away");
}

}  // namespace
}  // namespace zu::kestrel
