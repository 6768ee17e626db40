// JSON strings as an event line carries them: the escapes fixed to the byte,
// with a block scan for the host's vector instructions and a portable one.
#include "trovel/json_string.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "trovel/byte_scan.h"
#include "trovel/room.h"

namespace zu::trovel {
namespace {

// The blocks that writeString copies, and the escapes it copies in one
// eight-byte piece, fit in the slack after a line; the blocks that
// writePaddedString reads fit in the room after a padded view.
constexpr size_t kStringBlock = 32;
static_assert(kStringBlock <= kWriteSlack && 8 <= kWriteSlack && kStringBlock <= kReadSlack);

// The escape of each ASCII byte that needs one: \u00XX, except for the five
// that have a short form. Each entry is padded to eight bytes, so that it is
// copied in one piece.
struct asciiEscapes {
  std::array<std::array<char, 8>, 0x80> text{};
  std::array<uint8_t, 0x80> size{};
  constexpr asciiEscapes() {
    constexpr char hex[] = "0123456789abcdef";
    for (int c = 0; c < 0x80; c++) {
      text[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0, 0};
      size[c] = 6;
    }
    const std::pair<char, char> shortForms[] = {{'"', '"'}, {'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (auto [c, letter] : shortForms) {
      text[static_cast<unsigned char>(c)] = {'\\', letter, 0, 0, 0, 0, 0, 0};
      size[static_cast<unsigned char>(c)] = 2;
    }
  }
};
constexpr asciiEscapes kEscapes;

// The length of the character at `in` when it is one that is copied as it
// is: a valid two-, three- or four-byte form other than U+2028 and U+2029.
// Zero for anything else: an invalid byte or one of those two.
size_t copiedCharacter(const unsigned char* in, const unsigned char* end) {
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  const unsigned char c = in[0];
  const ptrdiff_t left = end - in;
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && continuation(in[1]) ? 2 : 0;
  if (c >= 0xE1 && c <= 0xEF && c != 0xED && left >= 3 && continuation(in[1]) && continuation(in[2])) {
    if (c == 0xE2 && in[1] == 0x80 && (in[2] == 0xA8 || in[2] == 0xA9)) return 0;
    return 3;
  }
  // The rarer ones: E0 and ED with their narrower second byte, four-byte forms.
  const base::Rune r = base::DecodeRune(std::string_view(reinterpret_cast<const char*>(in), static_cast<size_t>(left)));
  if (r.size == 1 || r.r == 0x2028 || r.r == 0x2029) return 0;
  return r.size;
}

// Writes the escape of the ASCII byte at `in`, one that is not plain, and
// moves both pointers past it. The room for a block is there, so the escape
// is copied in one eight-byte piece.
inline void writeEscape(const unsigned char*& in, char*& p) {
  const unsigned char c = *in;
  std::memcpy(p, kEscapes.text[c].data(), 8);
  p += kEscapes.size[c];
  in++;
}

// writeSpecial for a byte from 0x80 up.
inline void writeNonASCII(const unsigned char*& in, const unsigned char* end, char*& p) {
  const unsigned char c = *in;
  if (const size_t n = copiedCharacter(in, end)) {
    for (size_t i = 0; i < n; i++) p[i] = static_cast<char>(in[i]);
    p += n;
    in += n;
    return;
  }
  // U+2028, U+2029 (three bytes each), or a byte that starts no valid
  // sequence (one byte).
  if (c == 0xE2 && end - in >= 3 && in[1] == 0x80 && (in[2] == 0xA8 || in[2] == 0xA9)) {
    std::memcpy(p, in[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
    p += 6;
    in += 3;
    return;
  }
  std::memcpy(p, "\\ufffd", 6);
  p += 6;
  in++;
}

// Writes the one byte or character at `in` that is not plain and moves both
// pointers past it.
inline void writeSpecial(const unsigned char*& in, const unsigned char* end, char*& p) {
  if (*in < 0x80) {
    writeEscape(in, p);
  } else {
    writeNonASCII(in, end, p);
  }
}

// writeJSONString with the block scan of `scan`. Whole blocks of the string
// are copied as they are and the output moves on by the length of the plain
// run at their start; no block is read past the end of the string.
template <class scan>
char* writeString(char* p, std::string_view s) {
  *p++ = '"';
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = in + s.size();
  while (end - in >= 32) {
    const uint32_t bits = scan::notPlain(in) | scan::notPlain(in + 16) << 16;
    std::memcpy(p, in, kStringBlock);
    if (bits == 0) {
      p += 32;
      in += 32;
      continue;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  while (end - in >= 16) {
    const uint32_t bits = scan::notPlain(in);
    std::memcpy(p, in, 16);
    if (bits == 0) {
      p += 16;
      in += 16;
      continue;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  // The last bytes, fewer than a block, are read straight into registers.
  while (in < end) {
    const size_t rest = static_cast<size_t>(end - in);
    uint64_t lo, hi;
    loadShort(in, rest, lo, hi);
    const uint32_t bits = scan::notPlain(lo, hi) & ((1u << rest) - 1);
    storeShort(reinterpret_cast<unsigned char*>(p), lo, hi);
    if (bits == 0) {
      p += rest;
      break;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  *p++ = '"';
  return p;
}

// writeString for a text with room after it: each step reads and copies a
// block of thirty-two bytes, of which only those before the end count.
template <class scan>
char* writePaddedString(char* p, paddedView s) {
  *p++ = '"';
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = in + s.size();
  while (in < end) {
    const size_t rest = static_cast<size_t>(end - in);
    uint32_t bits = scan::notPlain32(in);
    std::memcpy(p, in, kStringBlock);
    if (rest < 32) bits &= (1u << rest) - 1;
    if (bits == 0) {
      const size_t step = rest < 32 ? rest : 32;
      p += step;
      in += step;
      continue;
    }
    const int n = std::countr_zero(bits);
    p += n;
    in += n;
    writeSpecial(in, end, p);
  }
  *p++ = '"';
  return p;
}

}  // namespace

char* writeJSONString(char* p, std::string_view s) { return writeString<hostScan>(p, s); }

char* writeJSONStringPortable(char* p, std::string_view s) { return writeString<portableScan>(p, s); }

char* writePaddedJSONString(char* p, paddedView s) { return writePaddedString<hostScan>(p, s); }

char* writePaddedJSONStringPortable(char* p, paddedView s) { return writePaddedString<portableScan>(p, s); }

}  // namespace zu::trovel
