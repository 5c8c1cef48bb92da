/*
 * Runs SHA-1 compression over consecutive blocks, updating the caller's five state words in place.
 * Each call to compress first looks at the force flag, then goes to the portable loop or to the
 * implementation picked once from the CPU check.
 */
#include "source/util/Sha1Compress.h"

#include <atomic>

#include "source/util/x86/Sha1Hardware.h"

namespace util {
namespace sha1 {

namespace {

// steps must be 1 to 31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t rol(uint32_t value, int steps) { return (value << steps) | (value >> (32 - steps)); }

inline uint32_t loadBigEndian(unsigned char const* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One 80-round compression of a 64-byte block. The schedule is kept as a 16-word
// ring; the loop is unrolled whole, so the round functions and ring positions are
// constants and the five-variable rotation costs no moves.
void compressBlock(uint32_t* result, unsigned char const* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  uint32_t a = result[0], b = result[1], c = result[2], d = result[3], e = result[4];
#pragma GCC unroll 80
  for (int i = 0; i < 80; ++i) {
    // Indexes are t-3, t-8, t-14 and t-16 modulo 16: round 16 mixes words 13, 8, 2 and 0, then
    // overwrites word 0, which is no longer needed.
    if (i >= 16) w[i & 15] = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    uint32_t f;
    if (i < 20) {
      f = (d ^ (b & (c ^ d))) + 0x5A827999;
    } else if (i < 40) {
      f = (b ^ c ^ d) + 0x6ED9EBA1;
    } else if (i < 60) {
      // Bitwise majority of b, c and d; the two terms never share a set bit, so adding them
      // carries nothing.
      f = (b & c) + (d & (b ^ c)) + 0x8F1BBCDC;
    } else {
      f = (b ^ c ^ d) + 0xCA62C1D6;
    }
    uint32_t const t = rol(a, 5) + f + e + w[i & 15];
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  }
  result[0] += a;
  result[1] += b;
  result[2] += c;
  result[3] += d;
  result[4] += e;
}

using Compress = void (*)(uint32_t*, unsigned char const*, size_t);

Compress chosen() {
  // A function-local static is initialized once even when threads race here.
  static Compress const s_chosen = shaExtensionsSupported() ? &compressShaExtensions : &compressPortable;
  return s_chosen;
}

// Relaxed access is enough: the flag publishes no other data, and either path gives the same
// state.
std::atomic<bool> s_forcePortable{false};

}  // namespace

void compressPortable(uint32_t* state, unsigned char const* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) compressBlock(state, blocks);
}

void compress(uint32_t* state, unsigned char const* blocks, size_t count) {
  if (s_forcePortable.load(std::memory_order_relaxed)) {
    compressPortable(state, blocks, count);
    return;
  }
  chosen()(state, blocks, count);
}

bool hardwareAvailable() { return shaExtensionsSupported(); }

void forcePortable(bool portable) { s_forcePortable.store(portable, std::memory_order_relaxed); }

}  // namespace sha1
}  // namespace util
