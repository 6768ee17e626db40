// Tests for ReadFile: the dispatch on the first bytes, the raw marker scan,
// package archives, ar object archives and AIX big archives.
#include "kestrel/kestrel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kestrel/test_fixtures.h"

namespace kestrel {
namespace {

using namespace std::string_literals;
using testing::arHeader;
using testing::bigHeader;
using testing::bigMember;
using testing::expectId;
using testing::hex;
using testing::place;
using testing::readBytes;
using testing::ReadFileBytes;
using testing::RecordingFile;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;

void expectMalformed(const IdResult& r) {
  EXPECT_TRUE(r.value.empty());
  EXPECT_EQ(r.err.message(), "parse f: malformed object file");
  EXPECT_TRUE(r.err.Is(errKestrelMalformed));
}

std::string marker(std::string_view content) {
  return std::string(zuBuildPrefix) + std::string(content) + std::string(zuBuildEnd);
}

// ---- the raw marker --------------------------------------------------------

TEST(ReadRaw, MarkerInAFileOfNoKnownKind) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> want;  // nothing: malformed
  };
  const std::string pe = "MZ\x90\0"s + std::string(200, '\0');
  std::string nearEnd(readSize, 'x');
  place(nearEnd, readSize - 8, zuBuildPrefix);
  std::string endCut(readSize, 'x');
  place(endCut, readSize - 20, marker("abc"));  // the end marker is cut off
  std::string endPast = endCut + std::string(100, 'x');
  const std::vector<Case> cases = {
      {"20-byte text", "just twenty bytes!!\n", ""},
      {"plain ID", pe + marker("abc/def") + "tail", "abc/def"},
      {"first of two markers", pe + marker("one") + marker("two"), "one"},
      {"escape", pe + marker(R"(a\x41)"), "aA"},
      {"empty ID", pe + marker(""), ""},
      {"ID after 32000 bytes", std::string(32000, 'z') + marker("late"), "late"},
      {"raw newline", pe + marker("a\nb"), std::nullopt},
      {"unescaped quote", pe + marker("a\"b"), std::nullopt},
      {"no end", pe + std::string(zuBuildPrefix) + "abc", std::nullopt},
      {"prefix cut by the end of the scan", nearEnd, ""},
      {"end marker beyond the scan", endPast, std::nullopt},
      {"end marker cut by the scan", endCut, std::nullopt},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    if (c.want) expectId(r, *c.want);
    else expectMalformed(r);
  }
}

TEST(ReadRaw, EveryMachOMagicScansThePrefixFirst) {
  // Load commands that no parser would accept: the marker decides first.
  for (std::string_view magic : machoPrefixes) {
    std::string f = std::string(magic) + std::string(200, '\xee') + marker("macho/id");
    expectId(readBytes(f), "macho/id");
  }
}

// ---- files and their first bytes ---------------------------------------

TEST(ReadFile, FileErrorsAndShortFiles) {
  TempDir tmp;
  IdResult missing = ReadFile(tmp.Path("nope"));
  EXPECT_TRUE(missing.err.message().starts_with("open " + tmp.Path("nope") + ": ")) << missing.err.message();
#ifndef _WIN32
  EXPECT_EQ(missing.err.message(), "open " + tmp.Path("nope") + ": No such file or directory");
#endif

  for (size_t n : {0, 7}) {
    WriteFileBytes(tmp.Path("short"), std::string(n, 'a'));
    IdResult r = ReadFile(tmp.Path("short"));
    EXPECT_EQ(r.err, base::Eof()) << n << " bytes: " << r.err.message();
  }
  // Eight bytes is enough to be scanned.
  WriteFileBytes(tmp.Path("eight"), "12345678");
  expectId(ReadFile(tmp.Path("eight")), "");

  WriteFileBytes(tmp.Path("pe"), "MZ" + marker("disk/id"));
  expectId(ReadFile(tmp.Path("pe")), "disk/id");
}

// ---- package archives ------------------------------------------------------

std::string pkgArchive(std::string_view idLine) {
  return "!<arch>\n__.PKGDEF       0           0     0     644     100       `\n"
         "zu object linux amd64 v1\n" + std::string(idLine) + "\n";
}

TEST(PackageArchive, HeaderLines) {
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  };
  std::string lateId = "!<arch>\n__.PKGDEF x\nzu object " + std::string(1000, 'o') +
                       "\nbuild id \"abc\"\n";
  const std::vector<Case> cases = {
      {"double-quoted", pkgArchive("build id \"abc/def\""), "abc/def"},
      {"back-quoted", pkgArchive("build id `abc/def`"), "abc/def"},
      {"single-quoted", pkgArchive("build id 'x'"), "x"},
      {"escapes", pkgArchive(R"(build id "a\tb")"), "a\tb"},
      {"no ID line", pkgArchive("$$"), ""},
      {"ID line without its prefix", pkgArchive("build ID \"abc\""), ""},
      {"only the magic", "!<arch>\n", ""},
      // The ID line ends beyond the 1024-byte window: the walk finds the
      // member "__.PKGDEF x" has a malformed size.
      {"window ends first", lateId, "malformed"},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    if (c.want == "malformed") expectMalformed(r);
    else expectId(r, c.want);
  }
}

TEST(PackageArchive, OtherArchivesAreWalked) {
  ZU_SKIP_WITHOUT_TOOLS("ar");
  TempDir tmp;
  struct Case {
    const char* what;
    std::string pkgdef;  // contents of the first member
  };
  const std::vector<Case> cases = {
      {"carriage return before the newline", "zu object x\nbuild id \"abc\"\r\n"},
      {"ID that does not decode", "zu object x\nbuild id \"abc\n"},
      {"third line of another kind", "xx object x\nbuild id \"abc\"\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(tmp.Path("__.PKGDEF"), c.pkgdef);
    WriteFileBytes(tmp.Path("other.o"), "not an object");
    std::string a = tmp.Path("p.a");
    std::filesystem::remove(a);
    ZU_ASSERT_RUN("cd " + ShellQuote(tmp.dir()) + " && ar rcDS p.a __.PKGDEF other.o");
    // The walk visits both members and finds no ID member.
    std::string bytes = ReadFileBytes(a);
    RecordingFile f(bytes);
    IdResult r = readFrom("f", f);
    SCOPED_TRACE(c.what);
    expectId(r, "");
    EXPECT_EQ(f.seeks.size(), 3u);
  }
}

// ---- object archives -------------------------------------------------------

TEST(ObjectArchive, SizesFollowThePrefixRule) {
  // 0x1F, 010 and 0b11 are 31, 8 and 3 bytes; odd ends are padded.
  std::string a = "!<arch>\n" + arHeader("a/", "0x1F") + std::string(32, 'a') +
                  arHeader("b/", " 010") + std::string(8, 'b') + arHeader("c/", "0b11") +
                  std::string(4, 'c');
  RecordingFile f(a);
  expectId(readFrom("f", f), "");
  EXPECT_EQ(f.seeks, (std::vector<int64_t>{8, 100, 168, 232}));
}

TEST(ObjectArchive, WalkEndings) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;  // "" for absent
  };
  const std::string m = "!<arch>\n";
  const std::string malformed = "parse f: malformed object file";
  const std::vector<Case> cases = {
      {"size past the end of the file", m + arHeader("a/", "5000") + "abc", ""},
      {"file ends inside a header", m + arHeader("a/", "4") + "abcd" + arHeader("b/", "4").substr(0, 30),
       "unexpected EOF"},
      {"size not a number", m + arHeader("a/", "abc"), malformed},
      {"blank size", m + arHeader("a/", ""), malformed},
      {"size leading back to the same header", m + arHeader("a/", "-60") + arHeader("b/", "1"),
       malformed},
      {"negative size", m + arHeader("a/", "-0b1") + arHeader("b/", "1"), malformed},
      {"ID member that is not ELF", m + arHeader("_kestrel.o/", "12") + "hello world!", malformed},
      {"ID member larger than the file", m + arHeader("_kestrel.o/", "999999999"), malformed},
      {"ID member of negative size", m + arHeader("_kestrel.o/", "-1"), malformed},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(r.value.empty());
    EXPECT_EQ(r.err.message(), c.message);
  }
}

// An ELF object from gcc with a ".zu.kestrel" section holding `id`, in an ar
// archive after a member of odd size.
class ObjectArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ZU_SKIP_WITHOUT_TOOLS("gcc", "objcopy", "ar");
    WriteFileBytes(tmp.Path("g.c"), "int g(void) { return 1; }\n");
    WriteFileBytes(tmp.Path("odd.txt"), "12345");
    ZU_ASSERT_RUN("gcc -c " + ShellQuote(tmp.Path("g.c")) + " -o " + ShellQuote(tmp.Path("g.o")));
  }

  // Builds the archive; `prepare` runs on _kestrel.o before it is added.
  std::string archive(const std::string& id, const std::string& prepare = "") {
    WriteFileBytes(tmp.Path("id"), id);
    std::string k = tmp.Path("_kestrel.o");
    std::string cmd = "cp " + ShellQuote(tmp.Path("g.o")) + " " + ShellQuote(k);
    if (!id.empty()) cmd += " && objcopy --add-section .zu.kestrel=" + ShellQuote(tmp.Path("id")) + " " + ShellQuote(k);
    if (!prepare.empty()) cmd += " && " + prepare + " " + ShellQuote(k);
    cmd += " && cd " + ShellQuote(tmp.dir()) + " && rm -f o.a && ar rcD o.a g.o odd.txt _kestrel.o";
    EXPECT_EQ(testing::Sh(cmd).status, 0) << cmd;
    return tmp.Path("o.a");
  }

  TempDir tmp;
};

TEST_F(ObjectArchiveTools, IdSection) {
  expectId(ReadFile(archive("ar/elf/id")), "ar/elf/id");
  expectId(ReadFile(archive(std::string("\0\x01\xff", 3))), std::string("\0\x01\xff", 3));
}

TEST_F(ObjectArchiveTools, CompressedIdSection) {
  ZU_SKIP_WITHOUT_TOOLS("llvm-objcopy-19");
  std::string id(300, 'z');  // long enough for zlib to shrink it
  std::string a = archive(id, "llvm-objcopy-19 --compress-sections .zu.kestrel=zlib");
  ASSERT_EQ(ReadFileBytes(a).find(id), std::string::npos);
  expectId(ReadFile(a), id);
}

TEST_F(ObjectArchiveTools, IdMemberWithoutTheSection) {
  IdResult r = ReadFile(archive(""));
  EXPECT_TRUE(r.err.Is(errKestrelMalformed)) << r.err.message();
}

// ---- AIX big archives -------------------------------------------------------

TEST(BigArchive, ChainEndings) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;  // "" for absent
  };
  const std::string malformed = "parse f: malformed object file";
  std::string twoMembers = bigHeader("128");
  twoMembers += bigMember("0", "300", "1", "a");
  place(twoMembers, 300, bigMember("0", "0", "11", "_kestrel.oo"));  // name length 11: passed over
  std::string selfLoop = bigHeader("128") + bigMember("0", "128", "1", "a");
  std::string longLoop = bigHeader("128") + bigMember("0", "300", "1", "a");
  place(longLoop, 300, bigMember("0", "500", "1", "b"));
  place(longLoop, 500, bigMember("0", "300", "1", "c"));
  const std::vector<Case> cases = {
      {"no members", bigHeader("0"), ""},
      {"members, no ID", twoMembers, ""},
      {"shorter than the fixed header", bigHeader("0").substr(0, 100), "unexpected EOF"},
      {"first member beyond the end", bigHeader("4096"), "EOF"},
      {"next member beyond the end", bigHeader("128") + bigMember("0", "99999", "1", "a"), "EOF"},
      {"member header cut short", bigHeader("128") + bigMember("0", "0", "1", "a").substr(0, 50),
       "unexpected EOF"},
      {"first offset not a number", bigHeader("12x"), malformed},
      {"negative first offset", bigHeader("-128"), malformed},
      {"next offset not a number", bigHeader("128") + bigMember("0", "0x10", "1", "a"), malformed},
      {"name length not a number", bigHeader("128") + bigMember("0", "0", "ten", "a"), malformed},
      {"blank name length", bigHeader("128") + bigMember("0", "0", "", "a"), malformed},
      {"chain back to itself", selfLoop, malformed},
      {"chain back to an earlier member", longLoop, malformed},
      {"ID member size not a number", bigHeader("128") + bigMember("z", "0", "10", "_kestrel.o"),
       malformed},
      {"ID member not XCOFF", bigHeader("128") + bigMember("40", "0", "10", "_kestrel.o") +
                                  std::string(40, 'x'), malformed},
      {"first member at the largest offset", bigHeader("9223372036854775807"), "EOF"},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(r.value.empty());
    EXPECT_EQ(r.err.message(), c.message);
  }
}

class BigArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override { ZU_SKIP_WITHOUT_TOOLS("clang-14"); }

  // Compiles `source` for AIX into `out`.
  void xcoff(const std::string& source, const std::string& out, bool is64 = false) {
    WriteFileBytes(tmp.Path("x.c"), source);
    std::string cc = is64 ? "clang-19 -target powerpc64-ibm-aix" : "clang-14 -target powerpc-ibm-aix";
    ZU_ASSERT_RUN(cc + " -fintegrated-as -c " + ShellQuote(tmp.Path("x.c")) + " -o " + ShellQuote(out));
  }

  TempDir tmp;
};

// The ID csect lives in .data after the code, at a non-zero address: its
// contents are found at its value less the section's address.
const char* const dataCsect =
    "int f(int x) { return x * 3 + 1; }\n"
    "__attribute__((section(\".zu.kestrel\"))) char id[10] = \"xcoff/data\";\n";

TEST_F(BigArchiveTools, IdCsectFromLlvmAr) {
  ZU_SKIP_WITHOUT_TOOLS("clang-19", "llvm-ar-19");
  for (bool is64 : {false, true}) {
    xcoff(dataCsect, tmp.Path("_kestrel.o"), is64);
    xcoff("int other(void) { return 2; }\n", tmp.Path("other.o"), is64);
    ZU_ASSERT_RUN("cd " + ShellQuote(tmp.dir()) +
               " && rm -f b.a && OBJECT_MODE=any llvm-ar-19 --format=bigarchive rc b.a other.o _kestrel.o");
    SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
    expectId(ReadFile(tmp.Path("b.a")), "xcoff/data");
  }
}

// Members placed by hand around a real object: at an even offset the data
// starts 124 bytes on, at an odd one 125.
TEST_F(BigArchiveTools, IdMemberDataOffsets) {
  xcoff(dataCsect, tmp.Path("k.o"));
  std::string obj = ReadFileBytes(tmp.Path("k.o"));
  for (size_t at : {1000, 1001}) {
    std::string a = bigHeader(std::to_string(at));
    place(a, at, bigMember(std::to_string(obj.size()), "0", "10", "_kestrel.o"));
    place(a, at + 124 + (at & 1), obj);
    SCOPED_TRACE(at);
    expectId(readBytes(a), "xcoff/data");
  }
}

TEST_F(BigArchiveTools, CsectLookup) {
  struct Case {
    const char* what;
    std::string source;
    std::string want;  // "malformed" for a parse error
  };
  const std::vector<Case> cases = {
      {"empty csect", "__attribute__((section(\".zu.kestrel\"))) const char id[0] = {};\n", ""},
      {"read-only csect", "__attribute__((section(\".zu.kestrel\"))) const char id[4] = \"ro/x\";\n",
       "ro/x"},
      {"no such csect", "char id[4] = \"none\";\n", "malformed"},
  };
  for (const Case& c : cases) {
    xcoff(c.source, tmp.Path("k.o"));
    std::string obj = ReadFileBytes(tmp.Path("k.o"));
    std::string a = bigHeader("128") + bigMember(std::to_string(obj.size()), "0", "10", "_kestrel.o");
    place(a, 128 + 124, obj);
    SCOPED_TRACE(c.what);
    IdResult r = readBytes(a);
    if (c.want == "malformed") expectMalformed(r);
    else expectId(r, c.want);
  }
}

}  // namespace
}  // namespace kestrel
