// Tests of the format identification: the first bytes of objects and
// archives made by real tools, then short, shifted and near-miss prefixes.
#include "objfile/identify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/producers.h"
#include "testing/support.h"

namespace zu::objfile {
namespace {

using zu::testing::Producer;
using zu::testing::ReadFileBytes;
using zu::testing::TempDir;

// Every field is checked with EXPECT rather than ASSERT, so one wrong answer shows all its
// mismatches and the caller's loop goes on to the next case.
void expectIdentity(const Identity& got, const Identity& want) {
  EXPECT_EQ(static_cast<int>(got.format), static_cast<int>(want.format));
  EXPECT_EQ(got.is64, want.is64);
  EXPECT_EQ(got.order, want.order);
}

// A file a tool makes as "out" in the test's directory, and what its first
// bytes say.
struct Made {
  std::string label;
  // Run through a shell in the test's directory. It must leave its result in "out", the one name
  // the test reads back.
  std::string cmd;
  Identity want;
};

// Builds the list from whichever tools the helpers return, so a missing tool shortens the list
// instead of failing the test.
std::vector<Made> madeByTools() {
  std::vector<Made> all;
  std::vector<Producer> elf = zu::testing::ElfCompilers();
  // Only the format is expected, even for a 64-bit or big-endian target: Identify leaves an ELF
  // file's width and byte order at their defaults.
  for (const Producer& c : elf) all.push_back({c.label, c.cmd + " -c a.c -o out", {Format::kElf}});
  for (const Producer& c : zu::testing::MachoCompilers()) {
    all.push_back({c.label + " arm64",
                   c.cmd + " -target arm64-apple-macos11 -c a.c -o out",
                   {Format::kMacho, true, ByteOrder::kLittle}});
    all.push_back({c.label + " i386",
                   c.cmd + " -target i386-apple-macos10.13 -c a.c -o out",
                   {Format::kMacho, false, ByteOrder::kLittle}});
  }
  std::vector<Producer> xcoff = zu::testing::XcoffCompilers();
  for (const Producer& c : xcoff) {
    all.push_back({c.label, c.cmd + " -c a.c -o out", {Format::kXcoff, c.is64, ByteOrder::kBig}});
  }
  for (const Producer& a : zu::testing::ArArchivers()) {
    // An archive needs an object to hold, made here by the first ELF compiler. Without this check
    // elf[0] would read past the end of an empty vector.
    if (elf.empty()) break;
    // All cases share one directory, so "out" may still be the previous case's file. It is removed
    // first so that the archiver creates a new archive instead of trying to update that file.
    all.push_back({a.label, elf[0].cmd + " -c a.c -o a.o && rm -f out && " + a.cmd + " out a.o", {Format::kArchive}});
  }
  for (const Producer& a : zu::testing::BigArchivers()) {
    if (xcoff.empty()) break;
    all.push_back(
        {a.label, xcoff[0].cmd + " -c a.c -o a.o && rm -f out && " + a.cmd + " out a.o", {Format::kBigArchive}});
  }
  return all;
}

TEST(IdentifyTools, FilesOfEveryFormat) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  std::vector<Made> made = madeByTools();
  // Skipping keeps a run with nothing to check from counting as a pass.
  if (made.empty()) GTEST_SKIP() << "needs a compiler";
  TempDir dir;
  dir.Write("a.c", "int x = 5;\nint f(void) { return x; }\n");
  for (const Made& m : made) {
    SCOPED_TRACE(m.label);
    // Stops the whole test on failure, since "out" could otherwise be a leftover of the case
    // before.
    ASSERT_TRUE(dir.Run(m.cmd));
    std::string file = ReadFileBytes(dir.Path("out"));
    expectIdentity(Identify(file), m.want);
    // The first kMagicSize bytes are enough, and the magic counts only at
    // the start.
    expectIdentity(Identify(std::string_view(file).substr(0, kMagicSize)), m.want);
    // The added zero byte moves the magic to offset 1, and no magic starts with a zero, so the
    // answer must be the default Identity, kUnknown.
    expectIdentity(Identify(std::string(1, '\0') + file), {});
  }
}

TEST(IdentifyHandMade, ShortAndNearMissPrefixes) {
  using namespace std::string_literals;
  constexpr ByteOrder kBig = ByteOrder::kBig, kLittle = ByteOrder::kLittle;
  struct Case {
    const char* what;
    // A std::string, so that it can hold zero bytes. The literals with zeros inside need the s
    // suffix: "\x01\xdf\x00\x03"s keeps four bytes, while the plain literal would end after two.
    std::string prefix;
    Identity want;
  };
  // The ELF rows join two literals because E is a hex digit and "\x7fE" would be read as one
  // escape. For XCOFF, 0x1DF lies in the file as 01 df, so df 01 and 01 de must both give
  // kUnknown.
  const Case cases[] = {
      {"empty", "", {}},
      {"ar magic", "!<arch>\n", {Format::kArchive}},
      {"ar magic without its newline", "!<arch>", {}},
      {"ar magic with a carriage return", "!<arch>\r\n", {}},
      {"thin archive", "!<thin>\n", {}},
      {"big archive magic", "<bigaf>\n", {Format::kBigArchive}},
      {"big archive magic cut short", "<bigaf>", {}},
      {"small AIX archive", "<aiaff>\n", {}},
      {"ELF magic alone", "\x7f"s + "ELF", {Format::kElf}},
      {"ELF magic cut short", "\x7f"s + "EL", {}},
      {"ELF magic in lower case", "\x7f"s + "elf\x02\x01\x01", {}},
      {"ELF magic without its first byte", "ELF\x02\x01\x01", {}},
      {"Mach-O 32-bit big-endian", "\xfe\xed\xfa\xce", {Format::kMacho, false, kBig}},
      {"Mach-O 64-bit big-endian", "\xfe\xed\xfa\xcf", {Format::kMacho, true, kBig}},
      {"Mach-O 32-bit little-endian", "\xce\xfa\xed\xfe", {Format::kMacho, false, kLittle}},
      {"Mach-O 64-bit little-endian", "\xcf\xfa\xed\xfe\x07\x00\x00\x01"s, {Format::kMacho, true, kLittle}},
      {"Mach-O magic cut short", "\xcf\xfa\xed", {}},
      {"Mach-O magic one off", "\xfe\xed\xfa\xcd", {}},
      {"Mach-O magic swapped in halves", "\xfa\xce\xfe\xed", {}},
      {"universal file", "\xca\xfe\xba\xbe", {}},
      {"XCOFF 32-bit", "\x01\xdf\x00\x03"s, {Format::kXcoff, false, kBig}},
      {"XCOFF 64-bit", "\x01\xf7", {Format::kXcoff, true, kBig}},
      {"XCOFF magic cut short", "\x01", {}},
      {"XCOFF magic little-endian", "\xdf\x01", {}},
      {"XCOFF magic one off", "\x01\xde", {}},
      {"zeros", std::string(kMagicSize, '\0'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectIdentity(Identify(c.prefix), c.want);
  }
}

}  // namespace
}  // namespace zu::objfile
