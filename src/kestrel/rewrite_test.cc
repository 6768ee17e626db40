// Tests of the content hash and the in-place rewrite: matches and hashes
// against a plain reference scan, the signature window, read and write
// failures, and re-signing real linked Mach-O files.
#include "kestrel/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codesign/signature_testing.h"
#include "testing/byte_builder.h"
#include "testing/memory_file.h"

namespace zu::kestrel {
namespace {

namespace sig = codesign::testing;

using objfile::ByteOrder;
using zu::testing::Bytes;
using zu::testing::MemoryFile;

std::string Sum(std::string_view s) {
  base::Result<base::Sha256Digest> d = base::Sha256::Sum(s);
  EXPECT_FALSE(d.err) << d.err.message();
  return std::string(d.value.data(), d.value.size());
}

// One left-to-right scan: the leftmost occurrence at or after the current
// position, resuming right behind it; the hash of the content with every
// occurrence zeroed.
std::pair<std::vector<int64_t>, std::string> Reference(std::string content, std::string_view id) {
  std::vector<int64_t> matches;
  for (size_t at = content.find(id); at != std::string::npos; at = content.find(id, at + id.size())) {
    matches.push_back(int64_t(at));
    std::fill_n(content.begin() + at, id.size(), '\0');
  }
  return {matches, Sum(content)};
}

std::string Filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 31 + i / 97) % 26);
  return s;
}

std::string Hash(const FindResult& r) { return std::string(r.hash.data(), r.hash.size()); }

TEST(FindAndHash, MatchesOneLeftToRightScan) {
  const std::string id = "build/ID-0123456789";  // the filler has no digits, so it never matches by chance
  const int64_t chunk = defaultChunkSize;
  const std::string longID = std::string(150, '#') + "/long";  // overlap area of 256 bytes
  const std::string lateMiss = std::string(250, 'a') + "/" + std::string(250, 'a');
  struct Case {
    const char* name;
    std::string content;
    std::string id;
    std::vector<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"repeated", "abab", "ab", {0, 2}},
      {"overlapping", "aaa", "aa", {0}},
      {"absent", Filler(70000), id, {}},
      {"empty input", "", id, {}},
      {"several, one at the very end", id + Filler(50000) + id + Filler(10) + id, id, {0, 50019, 50048}},
      {"straddling the first chunk boundary", Filler(chunk - 7) + id + Filler(100), id, {chunk - 7}},
      {"ending at a chunk boundary", Filler(chunk - 19) + id + Filler(5), id, {chunk - 19}},
      {"length a multiple of the chunk", Filler(2 * chunk - 19) + id, id, {2 * chunk - 19}},
      {"long ID straddling", Filler(chunk - 100) + longID + longID, longID, {chunk - 100, chunk + 55}},
      {"periodic content", std::string(9000, 'a') + "b" + std::string(3000, 'a'), std::string(500, 'a') + "b", {8500}},
      {"periodic ID", "abababababababacabababac", "ababac", {10, 18}},
      {"near misses everywhere", std::string(5000, 'a') + lateMiss + std::string(100, 'a'), lateMiss, {5000}},
  };
  for (const Case& c : cases) {
    const auto [refMatches, refHash] = Reference(c.content, c.id);
    ASSERT_EQ(refMatches, c.want) << c.name;
    for (int64_t bufSize : {int64_t{0}, int64_t(c.id.size()), int64_t(c.id.size()) + 1, int64_t{300}, int64_t{4096}}) {
      if (bufSize != 0 && bufSize < int64_t(c.id.size())) continue;
      MemoryFile f(c.content);
      FindResult r = FindAndHash(f, c.id, bufSize);
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(bufSize));
      ASSERT_FALSE(r.err) << r.err.message();
      EXPECT_EQ(r.matches, c.want);
      EXPECT_EQ(Hash(r), refHash);
    }
  }
}

TEST(FindAndHash, FailuresGiveNoMatchesAndAZeroHash) {
  const base::Error ioError = base::Error::New("read f: input/output error");
  struct Case {
    const char* name;
    std::string id;
    int64_t bufSize;
    size_t failAt;
    std::string want;
  };
  const Case cases[] = {
      {"ID one byte longer than the chunk", "abc/defg", 7, SIZE_MAX, "kestrel.FindAndHash: buffer too small"},
      {"ID longer than the default chunk", std::string(defaultChunkSize + 1, 'x'), 0, SIZE_MAX,
       "kestrel.FindAndHash: buffer too small"},
      {"empty ID", "", 0, SIZE_MAX, "kestrel.FindAndHash: empty build ID"},
      {"read failure after matches", "abc/defg", 0, 50000, ioError.message()},
      {"read failure at once", "abc/defg", 0, 0, ioError.message()},
  };
  for (const Case& c : cases) {
    MemoryFile f("abc/defg" + Filler(60000) + "abc/defg");
    if (c.failAt != SIZE_MAX) f.FailAt(int64_t(c.failAt), ioError);
    FindResult r = FindAndHash(f, c.id, c.bufSize);
    EXPECT_EQ(r.err.message(), c.want) << c.name;
    if (c.want == ioError.message()) {
      EXPECT_TRUE(r.err.Is(ioError)) << c.name;
    }
    EXPECT_TRUE(r.matches.empty()) << c.name;
    EXPECT_EQ(Hash(r), std::string(32, '\0')) << c.name;
  }
}

TEST(ExcludedReader, ZeroesOnlyTheWindow) {
  const std::string content = Filler(100);
  struct Case {
    int64_t start, end;
  };
  for (Case w : {Case{30, 50}, Case{0, 1}, Case{99, 200}, Case{40, 40}}) {
    std::string want = content;
    for (int64_t i = w.start; i < std::min<int64_t>(w.end, 100); i++) want[i] = '\0';
    // Steps of 30 and 10 make reads that end exactly at the window's start
    // or begin exactly at its end.
    for (size_t step : {1, 7, 10, 30, 100}) {
      MemoryFile f(content);
      excludedReader r(f, w.start, w.end);
      std::string got(100, '?');
      for (size_t at = 0; at < got.size(); at += step) {
        base::IoResult res = r.Read(std::span<char>(got).subspan(at, std::min(step, got.size() - at)));
        ASSERT_FALSE(res.err);
      }
      EXPECT_EQ(got, want) << w.start << "-" << w.end << " step " << step;
    }
  }
}

// A 64-bit little-endian segment command without sections.
std::string segment64(std::string_view name, uint64_t fileoff, uint64_t filesize) {
  return Bytes(ByteOrder::kLittle)
      .U32(objfile::kLcSegment64)
      .U32(72)
      .Name(name, 16)
      .U64(0x100000000)
      .U64(0x4000)
      .U64(fileoff)
      .U64(filesize)
      .U32(5)
      .U32(5)
      .U32(0)
      .U32(0)
      .str();
}

// Hundreds of thousands of tiny commands, too-short signature commands and
// segments among them: the lookup holds the first whole signature command
// and the first __TEXT segment, nothing more, however many commands there
// are.
TEST(FindMachoCodeSignature, KeepsOnlyTheSignatureAndText) {
  const ByteOrder o = ByteOrder::kLittle;
  const std::string tiny = Bytes(o).U32(0x26).U32(8).str();
  const std::string shortSig = Bytes(o).U32(objfile::kLcCodeSignature).U32(8).str();
  std::vector<std::string> cmds(100000, tiny);
  cmds.push_back(shortSig);
  cmds.push_back(segment64("__DATA", 0x1000, 0x1000));
  cmds.insert(cmds.end(), 100000, shortSig);
  cmds.push_back(segment64("__TEXT", 0, 0x1000));
  const size_t sigAt = cmds.size();
  cmds.push_back("");  // the signature command, once its offset is known
  cmds.insert(cmds.end(), 100000, tiny);
  cmds.push_back(Bytes(o).U32(objfile::kLcCodeSignature).U32(16).U32(0).U32(0x100).str());
  cmds.push_back(segment64("__TEXT", 0x2000, 0x10));
  size_t sizeofcmds = 16;
  for (const std::string& c : cmds) sizeofcmds += c.size();
  const uint32_t dataoff = uint32_t(32 + sizeofcmds + 4095) / 4096 * 4096;
  cmds[sigAt] = Bytes(o).U32(objfile::kLcCodeSignature).U32(16).U32(dataoff).U32(0x100).str();

  Bytes file(o);
  file.U32(0xfeedfacf).U32(0x0100000c).U32(0).U32(objfile::kMhExecute).U32(cmds.size()).U32(sizeofcmds).U32(0).U32(0);
  for (const std::string& c : cmds) file.Raw(c);
  MemoryFile r(file.PadTo(dataoff + 0x100).str());

  base::Result<std::optional<MachoSignature>> sig = findMachoCodeSignature(r);
  ASSERT_FALSE(sig.err) << sig.err.message();
  ASSERT_TRUE(sig.value);
  EXPECT_EQ(sig.value->cmd, (codesign::CodeSigCmd{objfile::kLcCodeSignature, 16, dataoff, 0x100}));
  const objfile::MachoFile& f = sig.value->file;
  EXPECT_EQ(f.header().ncmds, cmds.size());
  ASSERT_EQ(f.loads().size(), 1u);
  EXPECT_EQ(f.loads()[0].raw, cmds[sigAt]);
  ASSERT_EQ(f.segments().size(), 1u);
  EXPECT_EQ(f.segments()[0].name, "__TEXT");
  EXPECT_EQ(f.segments()[0].fileoff, 0u);
  EXPECT_EQ(f.segments()[0].filesize, 0x1000u);
  EXPECT_TRUE(f.sections().empty());
}

TEST(HashToString, EncodesTheFirstFifteenBytes) {
  base::Sha256Digest h{};
  EXPECT_EQ(HashToString(h), "AAAAAAAAAAAAAAAAAAAA");
  h.fill('\xff');
  EXPECT_EQ(HashToString(h), "____________________");
  for (size_t i = 0; i < 32; i++) h[i] = char(i < 15 ? i * 17 + 3 : 0x5a);
  const std::string want = "AxQlNkdYaXqLnK2-z-Dx";  // base64url of 03 14 25 ... f1
  EXPECT_EQ(HashToString(h), want);
  for (size_t i = 15; i < 32; i++) h[i] = char(i);
  EXPECT_EQ(HashToString(h), want);
}

TEST(Rewrite, WritesTheIDAtEveryOffset) {
  const std::string content = "old/ID" + Filler(9000) + "old/ID";
  MemoryFile f(content);
  ASSERT_FALSE(Rewrite(f, std::vector<int64_t>{0, 9006}, "new/ID"));
  EXPECT_EQ(f.data(), "new/ID" + Filler(9000) + "new/ID");
}

TEST(Rewrite, StopsAtTheFirstFailedWrite) {
  const base::Error full = base::Error::New("write f: no space left on device");
  MemoryFile f("old/ID" + Filler(10000) + "old/ID");
  f.FailAt(10003, full);
  base::Error err = Rewrite(f, std::vector<int64_t>{0, 10006}, "new/ID");
  EXPECT_TRUE(err.Is(full)) << err.message();
  EXPECT_EQ(f.data(), "new/ID" + Filler(10000) + "old/ID");
}

// Real linked files: an executable and a dylib, each with the ID in its
// __TEXT marker and again in __DATA, over several pages.
class MachoRewrite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!sig::HaveMachoTools()) return;
    const std::string dir = sig::MakeTempDir();
    exe_ = sig::LinkMacho(dir, "a.out", sig::MarkerProgram(oldID, 9000, 6000));
    dylib_ = sig::LinkMacho(dir, "lib.dylib", sig::MarkerProgram(oldID, 9000, 6000), true);
  }

  void SetUp() override {
    if (!sig::HaveMachoTools()) GTEST_SKIP() << "clang-14 or ld64.lld-14 missing";
  }

  static constexpr const char* oldID = "abcdefghijklmnopqrst/ABCDEFGHIJKLMNOPQRST";
  static std::string exe_;
  static std::string dylib_;

  // Runs FindAndHash and Rewrite as the command does and returns the file.
  static std::string RewriteAll(const std::string& file, std::string_view id) {
    MemoryFile in(file);
    FindResult found = FindAndHash(in, id, 0);
    EXPECT_FALSE(found.err);
    EXPECT_EQ(found.matches.size(), 2u);
    std::string newID = std::string(id.substr(0, id.rfind('/') + 1)) + HashToString(found.hash);
    MemoryFile out(file);
    EXPECT_FALSE(Rewrite(out, found.matches, newID));
    // Each write covers one occurrence or the whole signature, nothing else.
    const sig::MachoLayout l = sig::Layout(file);
    for (const MemoryFile::Access& a : out.log()) {
      if (a.op != MemoryFile::Op::kWriteAt) continue;
      const bool occurrence = std::count(found.matches.begin(), found.matches.end(), a.off) == 1 && a.size == id.size();
      const bool signature = a.off == int64_t(l.dataoff) && a.size == l.datasize;
      EXPECT_TRUE(occurrence || signature) << a.off << "+" << a.size;
    }
    return out.data();
  }
};

std::string MachoRewrite::exe_;
std::string MachoRewrite::dylib_;

TEST_F(MachoRewrite, HashReadsTheSignatureAsZeros) {
  ASSERT_FALSE(exe_.empty());
  const sig::MachoLayout l = sig::Layout(exe_);
  // The ID planted inside the signature window is not found there.
  std::string file = exe_;
  file.replace(l.dataoff + 150, strlen(oldID), oldID);
  std::string zeroed = file;
  std::fill_n(zeroed.begin() + l.dataoff, l.datasize, '\0');
  const auto [refMatches, refHash] = Reference(zeroed, oldID);
  ASSERT_EQ(refMatches.size(), 2u);

  MemoryFile f(file);
  FindResult r = FindAndHash(f, oldID, 0);
  EXPECT_EQ(r.matches, refMatches);
  EXPECT_EQ(Hash(r), refHash);
}

TEST_F(MachoRewrite, ResignsASignatureOfTheExpectedSize) {
  for (const std::string* linked : {&exe_, &dylib_}) {
    ASSERT_FALSE(linked->empty());
    const std::string file = sig::WithExpectedSignatureSize(*linked);
    const std::string out = RewriteAll(file, oldID);
    ASSERT_EQ(out.size(), file.size());
    EXPECT_EQ(sig::Layout(out).filetype, linked == &exe_ ? 2u : 6u);
    sig::ExpectFreshSignature(out);
    EXPECT_EQ(out.find(oldID), std::string::npos);
  }
}

TEST_F(MachoRewrite, LeavesOtherSignaturesAlone) {
  const sig::MachoLayout l = sig::Layout(exe_);
  std::string noText = sig::WithExpectedSignatureSize(exe_);
  noText[l.textName + 5] = 'X';  // "__TEXX": no __TEXT segment any more
  std::string truncated = sig::WithExpectedSignatureSize(exe_);
  truncated.resize(l.dataoff + 100);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"the linker's padded size", exe_},
      {"no __TEXT segment", noText},
      {"signature running past the end of the file", truncated},
  };
  for (const Case& c : cases) {
    const std::string out = RewriteAll(c.file, oldID);
    ASSERT_EQ(out.size(), c.file.size()) << c.name;
    EXPECT_EQ(out.substr(l.dataoff), c.file.substr(l.dataoff)) << c.name;
    EXPECT_EQ(out.find(oldID), std::string::npos) << c.name;
  }
}

// After a rewrite the new ID sits where the old one did, so hashing again
// finds the same offsets and the same content part.
TEST_F(MachoRewrite, SecondRunChangesNothing) {
  const std::string once = RewriteAll(sig::WithExpectedSignatureSize(exe_), oldID);
  const std::string newID = once.substr(once.find("abcdefghijklmnopqrst/"), strlen(oldID));
  EXPECT_EQ(RewriteAll(once, newID), once);
}

}  // namespace
}  // namespace zu::kestrel
