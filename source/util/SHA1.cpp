#include "util/SHA1.h"

#include <cstdint>
#include <cstring>

#include "lang/Assert.h"
#include "util/BaseN.h"

namespace util {

namespace {

inline uint32_t rol(uint32_t value, int steps) { return (value << steps) | (value >> (32 - steps)); }

inline uint32_t loadBigEndian(unsigned char const* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One 80-round compression of a 64-byte block into `result`. The schedule is
// kept as a 16-word ring; the loop is unrolled whole, so the round functions and
// ring positions are constants and the five-variable rotation costs no moves.
void innerHash(uint32_t* result, unsigned char const* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  uint32_t a = result[0], b = result[1], c = result[2], d = result[3], e = result[4];
#pragma GCC unroll 80
  for (int i = 0; i < 80; ++i) {
    if (i >= 16) w[i & 15] = rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    uint32_t f;
    if (i < 20) {
      f = (d ^ (b & (c ^ d))) + 0x5A827999;
    } else if (i < 40) {
      f = (b ^ c ^ d) + 0x6ED9EBA1;
    } else if (i < 60) {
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

}  // namespace

std::string SHA1::hash(void const* data, int size) {
  LANG_ASSERT(size >= 0 && (data || size == 0));
  uint32_t result[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  unsigned char const* bytes = static_cast<unsigned char const*>(data);

  int remaining = size;
  for (; remaining >= 64; remaining -= 64, bytes += 64) innerHash(result, bytes);

  // The tail: the remaining 0 to 63 bytes, 0x80, zeros, and the length in bits as
  // a big-endian 64-bit number, in one block or two (from 56 bytes left).
  unsigned char tail[128] = {};
  if (remaining > 0) std::memcpy(tail, bytes, size_t(remaining));
  tail[remaining] = 0x80;
  int const tailSize = remaining > 55 ? 128 : 64;
  uint64_t const bits = uint64_t(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  innerHash(result, tail);
  if (tailSize == 128) innerHash(result, tail + 64);

  std::string digest(20, '\0');
  for (int i = 0; i < 20; ++i) digest[size_t(i)] = static_cast<char>(result[i >> 2] >> ((3 - (i & 3)) << 3));
  return Base16::encode(digest);
}

std::string SHA1::hash(std::string const& data) { return hash(data.data(), static_cast<int>(data.size())); }

std::string SHA1::hash(std::vector<unsigned char> const& data) {
  return hash(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
}

std::string SHA1::hash(std::vector<char> const& data) {
  return hash(data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
}

}  // namespace util
