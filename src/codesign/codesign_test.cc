// Tests of the ad-hoc signature: sizes, the exact bytes of a signature, how
// far the file is read, read failures, and agreement with the linker's.
#include "codesign/codesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codesign/signature_testing.h"
#include "objfile/code_sig_cmd.h"
#include "objfile/macho.h"
#include "sha256/sha256.h"
#include "testing/memory_file.h"

namespace zu::codesign {
namespace {

using zu::testing::MemoryFile;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char(i * 7 + i / 4096);
  return s;
}

std::string Digest(std::string_view bytes) {
  base::Result<sha256::Sha256Digest> d = sha256::Sha256::Sum(bytes);
  EXPECT_TRUE(d.ok()) << d.error().message();
  return std::string(d.value().data(), d.value().size());
}

std::string Unhex(std::string_view hex) {
  std::string out;
  int nibbles = 0, acc = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    acc = acc * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    if (++nibbles % 2 == 0) {
      out += char(acc);
      acc = 0;
    }
  }
  return out;
}

TEST(Size, CountsPagesAndIdentifier) {
  struct Case {
    int64_t codeSize;
    std::string id;
    int64_t want;
  };
  const Case cases[] = {
      {0, "a.out", 114},     {1, "a.out", 146},
      {4096, "a.out", 146},  {4097, "a.out", 178},
      {8192, "a.out", 178},  {0, "", 109},
      {16512, "a.out", 274}, {int64_t{1} << 32, "x", 110 + 32 * (int64_t{1} << 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(Size(c.codeSize, c.id), c.want) << c.codeSize << " " << c.id;
}

// The whole signature of a two-page file, byte for byte.
TEST(Sign, WritesTheExactLayout) {
  const std::string file = Pattern(8192);
  MemoryFile data(file);
  std::string out(178, '\0');
  ASSERT_FALSE(Sign(out, data, "a.out", 8192, 0, 16384, true));

  const std::string header = Unhex(
      "fade0cc0 000000b2 00000001"
      "00000000 00000014"
      "fade0c02 0000009e 00020400 00020002 0000005e 00000058 00000000 00000002 00002000"
      "2002000c 00000000 00000000 00000000 00000000 0000000000000000"
      "0000000000000000 0000000000004000 0000000000000001"
      "612e6f757400");
  ASSERT_EQ(header.size(), 114u);
  EXPECT_EQ(out.substr(0, 114), header);
  EXPECT_EQ(out.substr(114, 32), Digest(file.substr(0, 4096)));
  EXPECT_EQ(out.substr(146, 32), Digest(file.substr(4096, 4096)));
}

// A page that the code limit cuts short is hashed up to the limit, the rest
// of that page is read but nothing after it, and bytes of `out` beyond the
// signature stay as they were.
TEST(Sign, StopsAtTheCodeLimit) {
  const std::string file = Pattern(20000);
  MemoryFile data(file);
  const int64_t sz = Size(4097, "id");
  std::string out(sz + 10, '\x5a');
  ASSERT_FALSE(Sign(out, data, "id", 4097, 0x100, 0x2000, false));

  EXPECT_EQ(data.position(), 8192);
  const size_t hashes = 109 + 2;
  EXPECT_EQ(out.substr(hashes, 32), Digest(file.substr(0, 4096)));
  EXPECT_EQ(out.substr(hashes + 32, 32), Digest(file.substr(4096, 1)));
  EXPECT_EQ(out.substr(sz), std::string(10, '\x5a'));
  EXPECT_EQ(out.substr(20 + 64, 8), Unhex("0000000000000100"));  // execSegBase
  EXPECT_EQ(out.substr(20 + 72, 8), Unhex("0000000000002000"));  // execSegLimit
  EXPECT_EQ(out.substr(20 + 80, 8), std::string(8, '\0'));       // not a main executable
}

// Data that ends before the code limit: the short page is hashed with what
// it has and later slots keep what `out` held.
TEST(Sign, DataEndingEarlyLeavesLaterSlots) {
  const std::string file = Pattern(5000);
  MemoryFile data(file);
  const int64_t sz = Size(3 * 4096, "a.out");
  std::string out(sz, '\x5a');
  ASSERT_FALSE(Sign(out, data, "a.out", 3 * 4096, 0, 0, true));
  EXPECT_EQ(out.substr(114, 32), Digest(file.substr(0, 4096)));
  EXPECT_EQ(out.substr(146, 32), Digest(file.substr(4096)));
  EXPECT_EQ(out.substr(178), std::string(32, '\x5a'));
}

TEST(Sign, EmptyCodeReadsNothing) {
  MemoryFile data(Pattern(100));
  std::string out(114, '\0');
  ASSERT_FALSE(Sign(out, data, "a.out", 0, 0, 0, true));
  EXPECT_EQ(data.position(), 0);
  EXPECT_TRUE(data.log().empty());
  EXPECT_EQ(out.substr(108), std::string("a.out\0", 6));
  EXPECT_EQ(out.substr(4, 4), Unhex("00000072"));
}

TEST(Sign, ReturnsReadFailures) {
  const base::Error failure = base::Error::New("read a.out: input/output error");
  for (size_t at : {size_t{0}, size_t{4096 + 10}}) {
    MemoryFile data(Pattern(3 * 4096));
    data.FailAt(int64_t(at), failure);
    std::string out(Size(3 * 4096, "a.out"), '\0');
    base::Error err = Sign(out, data, "a.out", 3 * 4096, 0, 0, true);
    EXPECT_TRUE(err.Is(failure)) << at << ": " << err.message();
  }
}

TEST(Put, DropsWhatDoesNotFit) {
  std::string buf(6, '.');
  std::span<char> rest = puts(buf, "abc");
  EXPECT_EQ(rest.size(), 3u);
  rest = puts(rest, "defgh");
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(buf, "abcdef");
  EXPECT_TRUE(puts(rest, "i").empty());
}

// The linker signs arm64 output ad hoc. Its layout pads the index and the
// identifier, so offsets and lengths differ from ours, but every field the
// two have in common must agree, page hashes included.
TEST(Sign, AgreesWithTheLinkersSignature) {
  if (!testing::HaveMachoTools()) GTEST_SKIP() << "clang-14 or ld64.lld-14 missing";
  for (bool dylib : {false, true}) {
    SCOPED_TRACE(dylib ? "dylib" : "executable");
    const std::string dir = testing::MakeTempDir();
    const std::string file = testing::LinkMacho(dir, "a.out", testing::MarkerProgram("x/y", 9000, 5000), dylib);
    ASSERT_FALSE(file.empty());

    MemoryFile in(file);
    base::Result<objfile::MachoFile> f = objfile::MachoFile::Parse(in);
    ASSERT_TRUE(f.ok()) << f.error().message();
    std::optional<objfile::CodeSigCmd> cmd = objfile::FindCodeSigCmd(f.value());
    ASSERT_TRUE(cmd);
    const testing::MachoLayout l = testing::Layout(file);
    EXPECT_EQ(*cmd, (objfile::CodeSigCmd{0x1d, 16, l.dataoff, l.datasize}));
    EXPECT_GT(cmd->Datasize, Size(cmd->Dataoff, "a.out"));  // padded, so a rewrite leaves it alone

    const testing::ParsedSignature theirs = testing::ParseSignature(file.substr(cmd->Dataoff, cmd->Datasize));
    const objfile::MachoSegment* text = f.value().Segment("__TEXT");
    ASSERT_NE(text, nullptr);
    MemoryFile data(file);
    std::string out(Size(cmd->Dataoff, "a.out"), '\0');
    ASSERT_FALSE(Sign(out, data, "a.out", cmd->Dataoff, text->fileoff, text->filesize, !dylib));
    const testing::ParsedSignature ours = testing::ParseSignature(out);

    EXPECT_EQ(ours.magic, theirs.magic);
    EXPECT_EQ(ours.length, out.size());
    EXPECT_EQ(theirs.length, cmd->Datasize);
    EXPECT_EQ(ours.count, theirs.count);
    EXPECT_EQ(ours.blobType, theirs.blobType);
    EXPECT_EQ(ours.cdMagic, theirs.cdMagic);
    EXPECT_EQ(ours.version, theirs.version);
    EXPECT_EQ(ours.flags, theirs.flags);
    EXPECT_EQ(ours.identOffset, theirs.identOffset);
    EXPECT_EQ(ours.nSpecialSlots, theirs.nSpecialSlots);
    EXPECT_EQ(ours.nCodeSlots, theirs.nCodeSlots);
    EXPECT_EQ(ours.codeLimit, theirs.codeLimit);
    EXPECT_EQ(ours.hashSize, theirs.hashSize);
    EXPECT_EQ(ours.hashType, theirs.hashType);
    EXPECT_EQ(ours.pageSize, theirs.pageSize);
    EXPECT_EQ(ours.execSegBase, theirs.execSegBase);
    EXPECT_EQ(ours.execSegLimit, theirs.execSegLimit);
    EXPECT_EQ(ours.execSegFlags, theirs.execSegFlags);
    EXPECT_EQ(ours.ident, theirs.ident);
    EXPECT_EQ(ours.hashes, theirs.hashes);
    EXPECT_EQ(ours.hashes, testing::PageHashes(file, cmd->Dataoff));
    EXPECT_GE(ours.hashes.size(), 3u);
  }
}

}  // namespace
}  // namespace zu::codesign
