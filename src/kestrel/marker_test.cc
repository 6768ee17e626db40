// Tests for the raw marker scan, through the dispatch of files of no known
// kind: markers found, absent, cut off by the end of the scan, undecodable.
#include "kestrel/marker.h"

#include <gtest/gtest.h>

#include <optional>

#include "kestrel/parse_error.h"
#include "kestrel/test_fixtures.h"

namespace zu::kestrel {
namespace {

using namespace std::string_literals;
using testing::ByteOrder;
using testing::Bytes;
using testing::expectId;
using testing::readBytes;

// The ASSERT returns from this helper only, before error() is called on a successful result; the
// caller's loop goes on to its next row.
void expectMalformed(const IdResult& r) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "parse f: malformed object file");
  EXPECT_TRUE(r.error().Is(errKestrelMalformed));
}

// The literal's quotes belong to the two constants, so `content` is the text between them, with
// escapes still undecoded.
std::string marker(std::string_view content) {
  return std::string(zuBuildPrefix) + std::string(content) + std::string(zuBuildEnd);
}

TEST(ReadRaw, MarkerInAFileOfNoKnownKind) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<std::string> want;  // nothing: malformed
  };
  // The s suffix keeps the NUL, which a plain C string would drop.
  const std::string pe = "MZ\x90\0"s + std::string(200, '\0');
  // Only 8 of the prefix's 16 bytes fall within the first readSize bytes, so no marker is found
  // and the ID is empty, not an error.
  std::string nearEnd = Bytes(ByteOrder::kLittle, std::string(readSize, 'x')).Put(readSize - 8, zuBuildPrefix).str();
  // The end marker is cut off.
  std::string endCut = Bytes(ByteOrder::kLittle, std::string(readSize, 'x')).Put(readSize - 20, marker("abc")).str();
  // The first readSize bytes equal those of endCut. They hold the 16-byte prefix, abc and one byte
  // of the end marker, too little for it to match.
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
    // Tests whether an ID is wanted, not whether it has text: rows wanting an empty ID take the
    // first branch.
    if (c.want)
      expectId(r, *c.want);
    else
      expectMalformed(r);
  }
}

}  // namespace
}  // namespace zu::kestrel
