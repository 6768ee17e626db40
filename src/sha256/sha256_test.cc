// Tests of the SHA-256 state: published digests, feeding in pieces, and
// reuse of one state across messages.
#include "sha256/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zu::sha256 {
namespace {

std::string Hex(const Sha256Digest& d) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (char c : d) {
    s += digits[static_cast<unsigned char>(c) >> 4];
    s += digits[static_cast<unsigned char>(c) & 15];
  }
  return s;
}

struct Vector {
  std::string message;
  const char* hex;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, PublishedDigests) {
  for (const Vector& v : kVectors) {
    base::Result<Sha256Digest> d = Sha256::Sum(v.message);
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(Hex(d.value()), v.hex) << v.message.size() << " bytes";
  }
}

// One state serves message after message: pieces of any size add up to the
// whole, and Reset drops a half-fed message.
TEST(Sha256, ReusedStateFedInPieces) {
  Sha256 h;
  for (const Vector& v : kVectors) {
    h.Update("stale bytes that Reset must drop");
    h.Reset();
    std::string_view rest = v.message;
    for (size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
      size_t n = std::min(piece, rest.size());
      h.Update(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    Sha256Digest d;
    ASSERT_FALSE(h.Final(d));
    EXPECT_EQ(Hex(d), v.hex) << v.message.size() << " bytes";
  }
}

}  // namespace
}  // namespace zu::sha256
