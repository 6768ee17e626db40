// Tests for the archive readers: package archives' header lines, ar object
// archives from every compiler and archiver at hand and by hand, and AIX big
// archives' member chains and ID csects.
#include "kestrel/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "kestrel/archive_layout.h"
#include "kestrel/parse_error.h"
#include "kestrel/test_fixtures.h"
#include "testing/producers.h"

namespace zu::kestrel {
namespace {

using namespace std::string_literals;
using testing::arHeader;
using testing::bigHeader;
using testing::bigMember;
using testing::ByteOrder;
using testing::Bytes;
using testing::expectId;
using testing::MemoryFile;
using testing::readBytes;
using testing::ReadFileBytes;
using testing::readsOf;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;

void expectMalformed(const IdResult& r) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "parse f: malformed object file");
  EXPECT_TRUE(r.error().Is(errKestrelMalformed));
}

// ---- package archives ------------------------------------------------------

std::string pkgArchive(std::string_view idLine) {
  return "!<arch>\n__.PKGDEF       0           0     0     644     100       `\n"
         "zu object linux amd64 v1\n" +
         std::string(idLine) + "\n";
}

TEST(PackageArchive, HeaderLines) {
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  };
  std::string lateId = "!<arch>\n__.PKGDEF x\nzu object " + std::string(1000, 'o') + "\nbuild id \"abc\"\n";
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
    if (c.want == "malformed")
      expectMalformed(r);
    else
      expectId(r, c.want);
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
    MemoryFile f(ReadFileBytes(a));
    IdResult r = readFrom("f", f);
    SCOPED_TRACE(c.what);
    expectId(r, "");
    EXPECT_EQ(readsOf(f, sizeof(ArHdr)).size(), 3u);
  }
}

// ---- object archives -------------------------------------------------------

TEST(ObjectArchive, SizesFollowThePrefixRule) {
  // 0x1F, 010 and 0b11 are 31, 8 and 3 bytes; odd ends are padded.
  std::string a = "!<arch>\n" + arHeader("a/", "0x1F") + std::string(32, 'a') + arHeader("b/", " 010") +
                  std::string(8, 'b') + arHeader("c/", "0b11") + std::string(4, 'c');
  MemoryFile f(a);
  expectId(readFrom("f", f), "");
  EXPECT_EQ(readsOf(f, sizeof(ArHdr)), (std::vector<int64_t>{8, 100, 168, 232}));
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
      {"size leading back to the same header", m + arHeader("a/", "-60") + arHeader("b/", "1"), malformed},
      {"negative size", m + arHeader("a/", "-0b1") + arHeader("b/", "1"), malformed},
      {"ID member that is not ELF", m + arHeader("_kestrel.o/", "12") + "hello world!", malformed},
      {"ID member larger than the file", m + arHeader("_kestrel.o/", "999999999"), malformed},
      {"ID member of negative size", m + arHeader("_kestrel.o/", "-1"), malformed},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base::ErrorOf(r).message(), c.message);
    if (r) {
      EXPECT_EQ(r.value(), "");
    }
  }
}

// ELF objects with a ".zu.kestrel" section holding an ID, from every
// compiler at hand for both widths and byte orders, put by every archiver
// at hand into an ar archive after a member of odd size.
class ObjectArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ZU_SKIP_WITHOUT_HOST_TOOLS();
    compilers = zu::testing::ElfCompilers();
    archivers = zu::testing::ArArchivers();
    if (compilers.empty() || archivers.empty()) GTEST_SKIP() << "needs an ELF compiler and an archiver";
    WriteFileBytes(tmp.Path("odd.txt"), "12345");
  }

  // The C source of an object whose ".zu.kestrel" section holds `id`; none
  // at all when `id` is missing.
  static std::string source(const std::optional<std::string>& id) {
    std::string s = "int g(void) { return 1; }\n";
    if (!id) return s;
    s += "__attribute__((section(\".zu.kestrel\"))) const char id[" + std::to_string(id->size()) + "] = {";
    for (unsigned char c : *id) s += std::to_string(c) + ",";
    return s + "};\n";
  }

  // Runs `check` on the archive of every compiler and archiver; `prepare`
  // runs on _kestrel.o before it is added.
  template <typename Check>
  void eachArchive(const std::optional<std::string>& id, const std::string& prepare, Check check) {
    WriteFileBytes(tmp.Path("k.c"), source(id));
    WriteFileBytes(tmp.Path("g.c"), "int h(void) { return 2; }\n");
    for (const zu::testing::Producer& cc : compilers) {
      for (const zu::testing::Producer& ar : archivers) {
        SCOPED_TRACE(cc.label + ", " + ar.label);
        std::string cmd =
            "cd " + ShellQuote(tmp.dir()) + " && " + cc.cmd + " -c k.c -o _kestrel.o && " + cc.cmd + " -c g.c -o g.o";
        if (!prepare.empty()) cmd += " && " + prepare + " _kestrel.o";
        cmd += " && rm -f o.a && " + ar.cmd + " o.a g.o odd.txt _kestrel.o";
        ZU_ASSERT_RUN(cmd);
        check(tmp.Path("o.a"));
      }
    }
  }

  TempDir tmp;
  std::vector<zu::testing::Producer> compilers, archivers;
};

TEST_F(ObjectArchiveTools, IdSection) {
  for (std::string id : {"ar/elf/id"s, "\0\x01\xff"s}) {
    eachArchive(id, "", [&](const std::string& a) { expectId(ReadBuildId(a), id); });
  }
}

TEST_F(ObjectArchiveTools, CompressedIdSection) {
  ZU_SKIP_WITHOUT_TOOLS("llvm-objcopy-19");
  std::string id(300, 'z');  // long enough for zlib to shrink it
  eachArchive(id, "llvm-objcopy-19 --compress-sections .zu.kestrel=zlib", [&](const std::string& a) {
    ASSERT_EQ(ReadFileBytes(a).find(id), std::string::npos);
    expectId(ReadBuildId(a), id);
  });
}

TEST_F(ObjectArchiveTools, IdMemberWithoutTheSection) {
  eachArchive(std::nullopt, "", [&](const std::string& a) {
    IdResult r = ReadBuildId(a);
    EXPECT_TRUE(r.error().Is(errKestrelMalformed)) << r.error().message();
  });
}

// ---- AIX big archives -------------------------------------------------------

TEST(BigArchive, ChainEndings) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;  // "" for absent
  };
  const std::string malformed = "parse f: malformed object file";
  const ByteOrder o = ByteOrder::kBig;  // text fields only
  // Name length 11: passed over.
  std::string twoMembers = Bytes(o, bigHeader("128") + bigMember("0", "300", "1", "a"))
                               .Put(300, bigMember("0", "0", "11", "_kestrel.oo"))
                               .str();
  std::string selfLoop = bigHeader("128") + bigMember("0", "128", "1", "a");
  std::string longLoop = Bytes(o, bigHeader("128") + bigMember("0", "300", "1", "a"))
                             .Put(300, bigMember("0", "500", "1", "b"))
                             .Put(500, bigMember("0", "300", "1", "c"))
                             .str();
  const std::vector<Case> cases = {
      {"no members", bigHeader("0"), ""},
      {"members, no ID", twoMembers, ""},
      {"shorter than the fixed header", bigHeader("0").substr(0, 100), "unexpected EOF"},
      {"first member beyond the end", bigHeader("4096"), "EOF"},
      {"next member beyond the end", bigHeader("128") + bigMember("0", "99999", "1", "a"), "EOF"},
      {"member header cut short", bigHeader("128") + bigMember("0", "0", "1", "a").substr(0, 50), "unexpected EOF"},
      {"first offset not a number", bigHeader("12x"), malformed},
      {"negative first offset", bigHeader("-128"), malformed},
      {"next offset not a number", bigHeader("128") + bigMember("0", "0x10", "1", "a"), malformed},
      {"name length not a number", bigHeader("128") + bigMember("0", "0", "ten", "a"), malformed},
      {"blank name length", bigHeader("128") + bigMember("0", "0", "", "a"), malformed},
      {"chain back to itself", selfLoop, malformed},
      {"chain back to an earlier member", longLoop, malformed},
      {"ID member size not a number", bigHeader("128") + bigMember("z", "0", "10", "_kestrel.o"), malformed},
      {"ID member not XCOFF", bigHeader("128") + bigMember("40", "0", "10", "_kestrel.o") + std::string(40, 'x'),
       malformed},
      {"first member at the largest offset", bigHeader("9223372036854775807"), "EOF"},
  };
  for (const Case& c : cases) {
    IdResult r = readBytes(c.file);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base::ErrorOf(r).message(), c.message);
    if (r) {
      EXPECT_EQ(r.value(), "");
    }
  }
}

// A chain may visit its members in any order, but no header it reads may
// overlap the fixed header or another it has read: a loop is found when it
// first comes back, and the headers read never add up to more than the file.
TEST(BigArchive, ChainReadsNoByteTwice) {
  const ByteOrder o = ByteOrder::kBig;
  // Members out of file order: 1000, 300, 600, then the end.
  std::string shuffled = Bytes(o, bigHeader("1000"))
                             .Put(300, bigMember("0", "600", "1", "b"))
                             .Put(600, bigMember("0", "0", "1", "c"))
                             .Put(1000, bigMember("0", "300", "1", "a"))
                             .str();
  // Headers every 20 bytes, each pointing at the next: every 20-byte slot
  // holds a four-digit offset at its ninth byte, which is both the next
  // offset of the header before it and the name length of the one five
  // slots back. The last points to 0.
  Bytes stepping(o, bigHeader("1000"));
  const int slots = 400;
  for (int j = 0; j <= slots + 5; j++) {
    std::string value = j == slots ? "0   " : std::to_string(1000 + 20 * j);
    stepping.Put(1000 + 20 * j, std::string(8, ' ') + value + std::string(8, ' '));
  }
  // A long chain that ends by pointing back at its middle.
  Bytes looping(o, bigHeader("128"));
  const int members = 2000;
  for (int i = 0; i < members; i++) {
    int next = i + 1 < members ? 128 + 114 * (i + 1) : 128 + 114 * (members / 2);
    looping.Put(128 + 114 * i, bigMember("0", std::to_string(next), "1", "m"));
  }
  struct Case {
    const char* what;
    std::string file;
    bool ok;
    uint64_t mostRead;  // bytes
  };
  const Case cases[] = {
      {"members out of file order", shuffled, true, 8 + 128 + 3 * 112},
      {"headers 20 bytes apart", stepping.str(), false, 8 + 128 + 112},
      {"a header over the fixed header", bigHeader("100") + bigMember("0", "0", "1", "a"), false, 8 + 128},
      {"a header over the name read before it",
       Bytes(o, bigHeader("128") + bigMember("0", "245", "10", "abcdefghij"))
           .Put(245, bigMember("0", "0", "1", "b"))
           .str(),
       false, 8 + 128 + 122},
      {"a header right after the name",
       Bytes(o, bigHeader("128") + bigMember("0", "250", "10", "abcdefghij"))
           .Put(250, bigMember("0", "0", "1", "b"))
           .str(),
       true, 8 + 128 + 122 + 112},
      {"a loop back to the middle", looping.str(), false, 8 + 128 + uint64_t{members} * 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile f(c.file);
    IdResult r = readFrom("f", f);
    if (c.ok) {
      expectId(r, "");
    } else {
      expectMalformed(r);
    }
    EXPECT_LE(f.bytesRead(), c.mostRead);
  }
}

// XCOFF objects from every compiler at hand, 32- and 64-bit.
class BigArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ZU_SKIP_WITHOUT_HOST_TOOLS();
    compilers = zu::testing::XcoffCompilers();
    if (compilers.empty()) GTEST_SKIP() << "needs a compiler for AIX";
  }

  // Compiles `source` with `cc` into `out`.
  void xcoff(const zu::testing::Producer& cc, const std::string& source, const std::string& out) {
    WriteFileBytes(tmp.Path("x.c"), source);
    ZU_ASSERT_RUN(cc.cmd + " -c " + ShellQuote(tmp.Path("x.c")) + " -o " + ShellQuote(out));
  }

  TempDir tmp;
  std::vector<zu::testing::Producer> compilers;
};

// The ID csect lives in .data after the code, at a non-zero address: its
// contents are found at its value less the section's address.
const char* const dataCsect =
    "int f(int x) { return x * 3 + 1; }\n"
    "__attribute__((section(\".zu.kestrel\"))) char id[10] = \"xcoff/data\";\n";

TEST_F(BigArchiveTools, IdCsectFromAnArchiver) {
  std::vector<zu::testing::Producer> archivers = zu::testing::BigArchivers();
  if (archivers.empty()) GTEST_SKIP() << "needs an archiver for the big format";
  // The ID alone in its object: the form in which a compiler names the
  // csect's own symbol with an empty string-table name.
  const char* const alone =
      "__attribute__((section(\".zu.kestrel\"))) char id[31] = \"abcdefghij/ABCDEFGHIJKLMNOPQRST\";\n";
  for (const zu::testing::Producer& cc : compilers) {
    for (const zu::testing::Producer& ar : archivers) {
      for (std::string src : {dataCsect, alone}) {
        SCOPED_TRACE(cc.label + ", " + ar.label + ": " + src);
        xcoff(cc, src, tmp.Path("_kestrel.o"));
        xcoff(cc, "int other(void) { return 2; }\n", tmp.Path("other.o"));
        ZU_ASSERT_RUN("cd " + ShellQuote(tmp.dir()) + " && rm -f b.a && " + ar.cmd + " b.a other.o _kestrel.o");
        expectId(ReadBuildId(tmp.Path("b.a")), src == alone ? "abcdefghij/ABCDEFGHIJKLMNOPQRST" : "xcoff/data");
      }
    }
  }
}

// Members placed by hand around a real object: at an even offset the data
// starts 124 bytes on, at an odd one 125.
TEST_F(BigArchiveTools, IdMemberDataOffsets) {
  for (const zu::testing::Producer& cc : compilers) {
    xcoff(cc, dataCsect, tmp.Path("k.o"));
    std::string obj = ReadFileBytes(tmp.Path("k.o"));
    for (size_t at : {1000, 1001}) {
      std::string a = Bytes(ByteOrder::kBig, bigHeader(std::to_string(at)))
                          .Put(at, bigMember(std::to_string(obj.size()), "0", "10", "_kestrel.o"))
                          .Put(at + 124 + (at & 1), obj)
                          .str();
      SCOPED_TRACE(::testing::Message() << cc.label << " at " << at);
      expectId(readBytes(a), "xcoff/data");
    }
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
      {"read-only csect", "__attribute__((section(\".zu.kestrel\"))) const char id[4] = \"ro/x\";\n", "ro/x"},
      {"no such csect", "char id[4] = \"none\";\n", "malformed"},
  };
  for (const zu::testing::Producer& cc : compilers) {
    for (const Case& c : cases) {
      xcoff(cc, c.source, tmp.Path("k.o"));
      std::string obj = ReadFileBytes(tmp.Path("k.o"));
      std::string a =
          Bytes(ByteOrder::kBig, bigHeader("128") + bigMember(std::to_string(obj.size()), "0", "10", "_kestrel.o"))
              .Put(128 + 124, obj)
              .str();
      SCOPED_TRACE(cc.label + ": " + c.what);
      IdResult r = readBytes(a);
      if (c.want == "malformed")
        expectMalformed(r);
      else
        expectId(r, c.want);
    }
  }
}

}  // namespace
}  // namespace zu::kestrel
