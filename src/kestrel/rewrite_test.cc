// Tests of the in-place rewrite: the ID at every offset and nothing else,
// failed writes, HoldsAt, and re-signing real linked Mach-O files.
#include "kestrel/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codesign/signature_testing.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/place_search.h"
#include "kestrel/rewrite_testing.h"
#include "testing/memory_file.h"

namespace zu::kestrel {
namespace {

namespace sig = codesign::testing;

using testing::Filler;
using zu::testing::MemoryFile;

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

// Only the occurrences' bytes are written: adjacent ones together, in
// writes of at most 1 MiB, any other one alone; no byte between them.
TEST(Rewrite, WritesOnlyTheOccurrences) {
  const std::string oldID = "old/ID12", newID = "new/ID34";
  std::string content;
  std::vector<int64_t> pos;
  auto add = [&](size_t gap) {
    content += Filler(gap);
    pos.push_back(int64_t(content.size()));
    content += oldID;
  };
  for (int i = 0; i < 200000; i++) add(0);  // 1.6 MB of adjacent IDs: two writes
  for (int i = 0; i < 1000; i++) add(i % 2 == 0 ? 1 : 100);
  for (int i = 0; i < 3; i++) add(10000);
  content += Filler(7);
  std::string want = content;
  for (int64_t p : pos) want.replace(size_t(p), newID.size(), newID);

  MemoryFile f(content);
  ASSERT_TRUE(HoldsAt(f, pos, placeSearch(oldID)).value());
  f.ClearLog();
  ASSERT_FALSE(Rewrite(f, pos, newID));
  EXPECT_TRUE(f.data() == want);
  std::vector<char> written(content.size(), 0);
  size_t writes = 0;
  for (const MemoryFile::Access& a : f.log()) {
    if (a.op != MemoryFile::Op::kWriteAt) continue;
    writes++;
    EXPECT_LE(a.size, size_t{1} << 20);
    for (size_t i = 0; i < a.size; i++) written[size_t(a.off) + i]++;
  }
  std::vector<char> occurrence(content.size(), 0);
  for (int64_t p : pos) std::fill_n(occurrence.begin() + p, newID.size(), 1);
  EXPECT_TRUE(written == occurrence);
  EXPECT_EQ(writes, 2u + 1000u + 3u);

  EXPECT_TRUE(HoldsAt(f, pos, placeSearch(newID)).value());
  EXPECT_FALSE(HoldsAt(f, pos, placeSearch(oldID)).value());
  // Old, new and torn places all hold a mix of the two.
  EXPECT_TRUE(HoldsAt(f, pos, placeSearch(oldID, newID)).value());
  f.data().replace(size_t(pos[7]), 8, "old/ID34");
  f.data().replace(size_t(pos[200600]), 8, oldID);
  EXPECT_TRUE(HoldsAt(f, pos, placeSearch(oldID, newID)).value());
  f.data()[size_t(pos[200500]) + 3] = 'x';
  EXPECT_FALSE(HoldsAt(f, pos, placeSearch(oldID, newID)).value());
  f.data()[size_t(pos[200500]) + 3] = newID[3];
  f.data().resize(size_t(pos.back()) + 3);
  EXPECT_FALSE(HoldsAt(f, pos, placeSearch(oldID, newID)).value());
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
    base::Result<foundPlaces> found = FindAndHash(in, id, 0);
    EXPECT_TRUE(found.ok());
    const std::vector<int64_t> places = found.value().kept;
    EXPECT_EQ(places.size(), 2u);
    std::string newID = std::string(id.substr(0, id.rfind('/') + 1)) + HashToString(found.value().hash);
    MemoryFile out(file);
    EXPECT_FALSE(Rewrite(out, places, newID));
    // Each write covers one occurrence or the whole signature, nothing else.
    const sig::MachoLayout l = sig::Layout(file);
    for (const MemoryFile::Access& a : out.log()) {
      if (a.op != MemoryFile::Op::kWriteAt) continue;
      const bool occurrence = std::count(places.begin(), places.end(), a.off) == 1 && a.size == id.size();
      const bool signature = a.off == int64_t(l.dataoff) && a.size == l.datasize;
      EXPECT_TRUE(occurrence || signature) << a.off << "+" << a.size;
    }
    return out.data();
  }
};

std::string MachoRewrite::exe_;
std::string MachoRewrite::dylib_;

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

// The signature is made from the whole file, so the sequential read position
// the caller left behind, anywhere in the file or past its end, changes no
// byte of the result.
TEST_F(MachoRewrite, SameBytesWhateverTheReadPosition) {
  for (const std::string* linked : {&exe_, &dylib_}) {
    ASSERT_FALSE(linked->empty());
    const std::string file = sig::WithExpectedSignatureSize(*linked);
    MemoryFile in(file);
    base::Result<foundPlaces> found = FindAndHash(in, oldID, 0);
    ASSERT_TRUE(found.ok()) << found.error().message();
    const std::vector<int64_t> places = found.value().kept;
    const std::string newID = std::string(oldID).substr(0, strlen(oldID) - 20) + HashToString(found.value().hash);
    const std::string want = RewriteAll(file, oldID);
    sig::ExpectFreshSignature(want);
    const int64_t size = int64_t(file.size());
    for (int64_t at : {int64_t{1}, int64_t{4096}, places.back(), size / 2, size - 1, size, size + 4096}) {
      MemoryFile out(file);
      ASSERT_FALSE(out.Seek(at));
      ASSERT_FALSE(Rewrite(out, places, newID));
      EXPECT_TRUE(out.data() == want) << "read position " << at;
    }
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
