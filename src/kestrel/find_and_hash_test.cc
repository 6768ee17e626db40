// Tests of the hash pass: matches and hashes against a plain reference scan
// at every chunk size, failures, the signature read as zeros, and the text
// form of the hash.
#include "kestrel/find_and_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codesign/signature_testing.h"
#include "kestrel/rewrite_testing.h"
#include "testing/memory_file.h"

namespace zu::kestrel {
namespace {

namespace sig = codesign::testing;

using testing::Filler;
using testing::Reference;
using zu::testing::MemoryFile;

std::string Hash(const foundPlaces& r) { return std::string(r.hash.data(), r.hash.size()); }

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
      base::Result<foundPlaces> r = FindAndHash(f, c.id, bufSize);
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(bufSize));
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r.value().kept, c.want);
      EXPECT_EQ(r.value().count, int64_t(c.want.size()));
      EXPECT_EQ(Hash(r.value()), refHash);
    }
  }
}

TEST(FindAndHash, Failures) {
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
    base::Result<foundPlaces> r = FindAndHash(f, c.id, c.bufSize);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
    if (c.want == ioError.message()) {
      EXPECT_TRUE(r.error().Is(ioError)) << c.name;
    }
  }
}

// Past the bound the pass counts places without keeping them; a pass that
// begins behind the kept ones finds the rest, in file order, as the write
// pass does.
TEST(FindAndHash, KeepsTheFirstPlacesAndFindsTheRestAgain) {
  const std::string id = "build/ID-0123456789";
  std::string content;
  for (size_t i = 0; i < 100; i++) content += Filler(i % 3 == 0 ? 0 : i * 7) + id;
  const auto [all, refHash] = Reference(content, id);
  ASSERT_EQ(all.size(), 100u);
  for (size_t keep : {size_t{0}, size_t{1}, size_t{37}, size_t{100}, size_t{1000}}) {
    MemoryFile f(content);
    base::Result<foundPlaces> r = FindAndHash(f, id, 300, keep);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value().kept, std::vector<int64_t>(all.begin(), all.begin() + std::min(keep, all.size())));
    EXPECT_EQ(r.value().count, 100);
    EXPECT_EQ(r.value().complete(), keep >= 100);
    EXPECT_EQ(Hash(r.value()), refHash);
  }

  MemoryFile f(content);
  placeSearch search(id);
  std::vector<int64_t> seen;
  passSettings rest;
  rest.bufSize = 300;
  rest.keep = 0;
  rest.from = all[36] + int64_t(id.size());
  rest.hash = false;
  rest.onPlace = [&seen](int64_t p) {
    seen.push_back(p);
    return base::Error();
  };
  base::Result<foundPlaces> r = findAndHashPlaces(f, search, byteWindow{}, rest);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(seen, std::vector<int64_t>(all.begin() + 37, all.end()));
  EXPECT_EQ(r.value().count, 63);
  EXPECT_EQ(Hash(r.value()), std::string(32, '\0'));

  const base::Error stop = base::Error::New("stop");
  rest.onPlace = [&](int64_t) { return stop; };
  EXPECT_TRUE(findAndHashPlaces(f, search, byteWindow{}, rest).error().Is(stop));
}

// Two IDs of one length: every place that holds either or a mix of them,
// across chunk boundaries, is found and hashed as zeros.
TEST(FindAndHash, FindsAndBlanksMixesOfTwoIDs) {
  const std::string a = "pre/fix/AAAAAAAAAAAAAAAAAAAA", b = "pre/fix/bbbbbbbbbbbbbbbbbbbb";
  const std::string torn = a.substr(0, 15) + b.substr(15);
  const std::string other = "pre/fix/AAAAAAAAAAAAAAAAAAAC";  // one byte of neither
  std::string content;
  for (int i = 0; i < 200; i++)
    content += Filler(size_t(i * 13 % 97)) + (i % 3 == 0 ? a : i % 3 == 1 ? b : torn) + other;
  // The reference: each place blanked, left to right.
  std::string zeroed = content;
  std::vector<int64_t> want;
  for (size_t p = 0; p + a.size() <= content.size(); p++) {
    bool mix = true;
    for (size_t j = 0; j < a.size() && mix; j++) mix = content[p + j] == a[j] || content[p + j] == b[j];
    if (!mix) continue;
    want.push_back(int64_t(p));
    std::fill_n(zeroed.begin() + int64_t(p), a.size(), '\0');
    p += a.size() - 1;
  }
  ASSERT_EQ(want.size(), 200u);
  for (int64_t bufSize : {int64_t(a.size()), int64_t{100}, int64_t{0}}) {
    MemoryFile f(content);
    placeSearch search(a, b);
    passSettings settings;
    settings.bufSize = bufSize;
    base::Result<foundPlaces> r = findAndHashPlaces(f, search, byteWindow{}, settings);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r.value().kept, want) << bufSize;
    EXPECT_EQ(Hash(r.value()), testing::Sum(zeroed)) << bufSize;
  }
}

// A real linked executable with the ID in its __TEXT marker and again in
// __DATA, and planted once more inside its signature.
TEST(FindAndHash, ReadsTheSignatureAsZeros) {
  if (!sig::HaveMachoTools()) GTEST_SKIP() << "clang-14 or ld64.lld-14 missing";
  const std::string oldID = "abcdefghijklmnopqrst/ABCDEFGHIJKLMNOPQRST";
  const std::string exe = sig::LinkMacho(sig::MakeTempDir(), "a.out", sig::MarkerProgram(oldID, 9000, 6000));
  ASSERT_FALSE(exe.empty());
  const sig::MachoLayout l = sig::Layout(exe);
  // The ID planted inside the signature window is not found there.
  std::string file = exe;
  file.replace(l.dataoff + 150, oldID.size(), oldID);
  std::string zeroed = file;
  std::fill_n(zeroed.begin() + l.dataoff, l.datasize, '\0');
  const auto [refMatches, refHash] = Reference(zeroed, oldID);
  ASSERT_EQ(refMatches.size(), 2u);

  MemoryFile f(file);
  base::Result<foundPlaces> r = FindAndHash(f, oldID, 0);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value().kept, refMatches);
  EXPECT_EQ(Hash(r.value()), refHash);
  EXPECT_EQ(r.value().window, (byteWindow{int64_t(l.dataoff), int64_t(l.dataoff) + l.datasize}));
}

TEST(HashToString, EncodesTheFirstFifteenBytes) {
  sha256::Sha256Digest h{};
  EXPECT_EQ(HashToString(h), "AAAAAAAAAAAAAAAAAAAA");
  h.fill('\xff');
  EXPECT_EQ(HashToString(h), "____________________");
  for (size_t i = 0; i < 32; i++) h[i] = char(i < 15 ? i * 17 + 3 : 0x5a);
  const std::string want = "AxQlNkdYaXqLnK2-z-Dx";  // base64url of 03 14 25 ... f1
  EXPECT_EQ(HashToString(h), want);
  for (size_t i = 15; i < 32; i++) h[i] = char(i);
  EXPECT_EQ(HashToString(h), want);
}

}  // namespace
}  // namespace zu::kestrel
