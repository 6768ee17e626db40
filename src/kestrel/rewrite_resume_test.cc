// Tests of the scan for other content parts behind the ID's prefix, against
// a plain left-to-right search, however the bytes are cut into pieces, and
// of the hash pass with places blanked.
#include "kestrel/rewrite_resume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sha256/sha256.h"
#include "testing/memory_file.h"

namespace zu::kestrel {
namespace {

// Checks the streaming scan against a slow but plain search, and the hash pass against hashing a
// copy whose places were zeroed by hand. Each scan case builds a byte string, lets Reference say
// what should be found, then feeds the same bytes to a fresh scan in pieces of several sizes. Both
// results go through Parts, so they compare as text, including the order of parts and places. The
// hash test needs no reference scan: it picks its places itself.
const std::string kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::vector<otherPart> Reference(const std::string& s, const std::string& id) {
  const size_t slash = id.rfind('/');
  const std::string head = id.substr(0, slash + 1);
  const std::string part = id.substr(slash + 1);
  std::vector<otherPart> parts;
  // The search restarts at `at` itself, so each path through the body must move it forward.
  for (size_t at = s.find(head); at != std::string::npos; at = s.find(head, at)) {
    const std::string got = s.substr(at + head.size(), part.size());
    // substr shortens its result at the end of the input, so a part cut off there shows up as a
    // short `got`.
    if (got.size() < part.size() || got.find_first_not_of(kB64) != std::string::npos || got == part) {
      // A rejected candidate moves on by one byte only, since a real place may overlap it: with
      // head "x/x/" in "x/x/x/x/ABC...", offsets 0 and 2 fail on a slash in the part and offset 4
      // matches.
      at++;
      continue;
    }
    auto p = std::find_if(parts.begin(), parts.end(), [&](const otherPart& o) { return o.text == got; });
    if (p != parts.end()) {
      // A part already kept goes on collecting places even when the list is full; only new parts
      // are turned away.
      p->places.push_back(int64_t(at));
    } else if (parts.size() < kMaxOtherParts) {
      parts.push_back({got, {int64_t(at)}});
    }
    // This also runs for a part that was not kept, so its bytes are consumed and cannot start
    // another place.
    at += head.size() + part.size();
  }
  return parts;
}

std::vector<otherPart> Scan(const std::string& s, const std::string& id, size_t piece) {
  otherPartScan scan(id);
  // `piece` must be above zero or the loop never ends; the last piece may be shorter.
  for (size_t at = 0; at < s.size(); at += piece) scan.Take(std::string_view(s).substr(at, piece));
  return scan.parts();
}

// For the first case below this gives "abcdefghijklmnopqrst: 0 52": 24 bytes of place, 2 of
// filler, the 24-byte read ID and 2 more of filler come before the second place.
std::string Parts(const std::vector<otherPart>& parts) {
  std::string out;
  for (const otherPart& p : parts) {
    out += p.text + ":";
    for (int64_t at : p.places) out += " " + std::to_string(at);
    out += "\n";
  }
  return out;
}

TEST(OtherPartScan, MatchesAPlainSearch) {
  const std::string id = "abc/ABCDEFGHIJKLMNOPQRST";
  const std::string other = "abc/abcdefghijklmnopqrst";
  std::string many;  // more distinct parts than the scan keeps
  for (int i = 0; i < 12; i++) many += "abc/" + std::string(20, kB64[size_t(i)]) + ".";
  std::string hostile;  // a prefix with a short period, all but matched again and again
  const std::string periodicID = "a/a/a/a/a/a/a/a/a/a/" + std::string(20, 'Q');
  for (int i = 0; i < 3000; i++) hostile += i % 97 == 0 ? "Q/" : "a/";
  hostile += periodicID.substr(0, periodicID.rfind('/')) + "/" + std::string(20, 'R');
  std::string aligned;  // slashes, some behind the prefix's last byte, and places at every offset of a block
  for (int i = 0; i < 64; i++) aligned += std::string(size_t(i), '/') + "xc/" + other;
  struct Case {
    const char* name;
    std::string content;
    std::string id;
    size_t want;  // places the reference finds: checks that the case means something
  };
  const std::vector<Case> cases = {
      {"another part, at the start and at the end", other + "xx" + id + "yy" + other, id, 2},
      {"a path after the prefix", "/usr/abc/src/main.cc abc/verylongfilenamewithoutdots.c", id, 1},
      {"too few characters", "abc/ABCDEFGHIJKLMNOPQRS\"abc/ABCDEF.GHIJKLMNOPQRSTU", id, 0},
      {"the read part itself", id + id, id, 0},
      {"no prefix before the slash", "ab/ABCDEFGHIJKLMNOPQRSX xabc/ABCDEFGHIJKLMNOPQRSX", id, 1},
      {"the prefix cut by the start", "bc/ABCDEFGHIJKLMNOPQRSX", id, 0},
      {"places back to back", other + other + other.substr(0, 10), id, 2},
      {"more parts than kept", many, id, kMaxOtherParts},
      {"prefix with slashes, places overlapping", "x/x/x/x/ABCDEFGHIJKLMNOPQRSX/ABCDEFGHIJKLMNOPQRSX",
       "x/x/ABCDEFGHIJKLMNOPQRST", 1},
      {"empty prefix", "a/QQQQQQQQQQQQQQQQQQQQQ//RRRRRRRRRRRRRRRRRRRR", "/ABCDEFGHIJKLMNOPQRST", 2},
      {"periodic prefix", hostile, periodicID, 1},
      {"places at every alignment among slashes", aligned, id, 64},
  };
  for (const Case& c : cases) {
    const std::vector<otherPart> want = Reference(c.content, c.id);
    size_t places = 0;
    for (const otherPart& p : want) places += p.places.size();
    ASSERT_EQ(places, c.want) << c.name << "\n" << Parts(want);
    // Most IDs here span 24 bytes, so pieces of 1, 5 and 23 can never hold a whole place, while
    // the last size passes everything in one call.
    for (size_t piece : {size_t{1}, size_t{5}, size_t{23}, size_t{50}, size_t{64}, c.content.size() + 1}) {
      EXPECT_EQ(Parts(Scan(c.content, c.id, piece)), Parts(want)) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(OtherPartScan, IdWithoutAContentPartFindsNothing) {
  // The first ID has no slash at all, the second has nothing behind it; the stream holds both
  // texts.
  for (const char* id : {"plain", "abc/"}) {
    EXPECT_TRUE(Scan("abc/ABCDEFGHIJKLMNOPQRST plain/ABCDEFGHIJKLMNOPQRST", id, 7).empty()) << id;
  }
}

TEST(HashBlanked, BlanksEveryPlaceAcrossChunks) {
  std::string content(3 * size_t(defaultChunkSize) + 100, 'q');
  const std::vector<int64_t> places = {0, 40, defaultChunkSize - 3, 2 * defaultChunkSize, int64_t(content.size()) - 8};
  std::string zeroed = content;
  for (int64_t p : places) std::fill_n(zeroed.begin() + p, 8, '\0');
  base::Result<sha256::Sha256Digest> want = sha256::Sha256::Sum(zeroed);
  ASSERT_TRUE(want.ok());

  zu::testing::MemoryFile f(content);
  std::vector<char> first(10);
  ASSERT_FALSE(f.Read(first).err);  // hashBlanked starts from offset 0 wherever the file stands
  base::Result<sha256::Sha256Digest> got = hashBlanked(f, places, 8);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got.value(), want.value());

  const base::Error ioError = base::Error::New("read f: input/output error");
  f.FailAt(50000, ioError);
  EXPECT_TRUE(hashBlanked(f, places, 8).error().Is(ioError));
}

}  // namespace
}  // namespace zu::kestrel
