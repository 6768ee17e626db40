// Looks at sixteen bytes at a time for the bytes that matter to the
// converter: those a JSON string cannot hold as they are, and line feeds.
// One bit per byte, the first byte in the lowest bit. The only file that
// asks what the processor has: SSE2 where the build targets it (both of
// ours do), plain integer arithmetic anywhere else.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "trovel/room.h"

namespace zu::trovel {

// The widest block the scans read in one step (lineFeeds64).
static_assert(kScanBlock >= 64);

// In plain integer arithmetic, eight bytes to a word: the way for hosts
// without vector instructions, and the reference for the vector way.
struct portableScan {
  static constexpr uint64_t kOnes = 0x0101010101010101ULL;
  static constexpr uint64_t kHigh = 0x8080808080808080ULL;
  static constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;

  // The eight bytes at `in`, the first one lowest.
  static uint64_t load(const unsigned char* in) {
    uint64_t w;
    std::memcpy(&w, in, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  // 0x80 in every byte of `y` that is zero, where no byte has its top bit.
  static uint64_t zeroBytes7(uint64_t y) { return ~(y + kLow7) & kHigh; }
  // The top bit of each byte gathered into eight bits, the first byte lowest.
  static uint32_t gather(uint64_t marks) { return static_cast<uint32_t>(((marks >> 7) * 0x0102040810204080ULL) >> 56); }

  static uint32_t notPlain8(uint64_t w) {
    const uint64_t t = w & kLow7;
    const uint64_t control = ~(t + 0x6060606060606060ULL) & kHigh;  // below 0x20
    const uint64_t quoteAmp = zeroBytes7((t | 0x04 * kOnes) ^ (0x26 * kOnes));
    const uint64_t angle = zeroBytes7((t | 0x02 * kOnes) ^ (0x3e * kOnes));
    const uint64_t backslash = zeroBytes7(t ^ (0x5c * kOnes));
    return gather((w & kHigh) | control | quoteAmp | angle | backslash);
  }
  static uint32_t lineFeeds8(uint64_t w) {
    const uint64_t y = w ^ (0x0a * kOnes);
    return gather(zeroBytes7(y & kLow7) & ~y);
  }

  // The bytes that are not copied into a JSON string as they are: below
  // 0x20, ", &, <, >, backslash, and from 0x80 up.
  static uint32_t notPlain(const unsigned char* in) { return notPlain8(load(in)) | notPlain8(load(in + 8)) << 8; }
  // The same for sixteen bytes held as two words (see loadShort).
  static uint32_t notPlain(uint64_t lo, uint64_t hi) { return notPlain8(lo) | notPlain8(hi) << 8; }
  static uint32_t notPlain32(const unsigned char* in) { return notPlain(in) | notPlain(in + 16) << 16; }
  static uint32_t lineFeeds(const unsigned char* in) { return lineFeeds8(load(in)) | lineFeeds8(load(in + 8)) << 8; }
  static uint64_t lineFeeds64(const unsigned char* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; i++) bits |= uint64_t{lineFeeds8(load(in + 8 * i))} << (8 * i);
    return bits;
  }
};

// The `n` bytes (1 to 15) at `in` as two words, the first byte lowest in
// `lo`, zeros after the last; only those bytes are read. Reading them
// straight into registers, rather than copying them somewhere to scan them
// as a block, keeps the scan from waiting for the copy to land.
inline void loadShort(const unsigned char* in, size_t n, uint64_t& lo, uint64_t& hi) {
  const auto load4 = [](const unsigned char* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return uint64_t{w};
  };
  hi = 0;
  if (n >= 8) {
    lo = portableScan::load(in);
    if (n > 8) hi = portableScan::load(in + n - 8) >> (8 * (16 - n));
  } else if (n >= 4) {
    // Two loads that overlap where n < 8: the shared bytes are the same.
    lo = load4(in) | load4(in + n - 4) << (8 * (n - 4));
  } else {
    lo = in[0];
    if (n > 1) lo |= uint64_t{in[1]} << 8;
    if (n > 2) lo |= uint64_t{in[2]} << 16;
  }
}

// Stores the two words of loadShort as sixteen bytes in memory order.
inline void storeShort(unsigned char* out, uint64_t lo, uint64_t hi) {
  if constexpr (std::endian::native == std::endian::big) {
    lo = __builtin_bswap64(lo);
    hi = __builtin_bswap64(hi);
  }
  std::memcpy(out, &lo, 8);
  std::memcpy(out + 8, &hi, 8);
}

#ifdef __SSE2__
// SSE2: one compare per kind of byte, one instruction for the bits.
struct wideScan {
  static uint32_t notPlain(const unsigned char* in) {
    return notPlain(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  }
  static uint32_t notPlain(uint64_t lo, uint64_t hi) {
    return notPlain(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
  }
  static uint32_t notPlain32(const unsigned char* in) { return notPlain(in) | notPlain(in + 16) << 16; }
  static uint32_t notPlain(__m128i v) {
    // As signed bytes, those from 0x80 up are below 0x20 too; " and & differ
    // only in bit 2, < and > only in bit 1.
    const __m128i control = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i quoteAmp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26));
    const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3e));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x5c));
    const __m128i marks = _mm_or_si128(_mm_or_si128(control, quoteAmp), _mm_or_si128(angle, backslash));
    return static_cast<uint32_t>(_mm_movemask_epi8(marks));
  }
  static uint32_t lineFeeds(const unsigned char* in) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  }
  static uint64_t lineFeeds64(const unsigned char* in) {
    return uint64_t{lineFeeds(in)} | uint64_t{lineFeeds(in + 16)} << 16 | uint64_t{lineFeeds(in + 32)} << 32 |
           uint64_t{lineFeeds(in + 48)} << 48;
  }
};
using hostScan = wideScan;
#else
using hostScan = portableScan;
#endif

}  // namespace zu::trovel
