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

void clearWBuffert(uint32_t* w) { std::memset(w, 0, 16 * sizeof(uint32_t)); }

// One 80-round compression; expands the schedule into words 16..79 of `w`.
void innerHash(uint32_t* result, uint32_t* w) {
  uint32_t a = result[0], b = result[1], c = result[2], d = result[3], e = result[4];
  for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
    uint32_t const t = rol(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = rol(b, 30);
    b = a;
    a = t;
  };
  int i = 0;
  for (; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999, w[i]);
  for (; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, w[i]);
  for (; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
  for (; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, w[i]);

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
  uint32_t w[80];
  unsigned char const* bytes = static_cast<unsigned char const*>(data);

  int remaining = size;
  for (; remaining >= 64; remaining -= 64, bytes += 64) {
    for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(bytes + 4 * i);
    innerHash(result, w);
  }

  clearWBuffert(w);
  for (int i = 0; i < remaining; ++i) w[i >> 2] |= uint32_t(bytes[i]) << ((3 - (i & 3)) << 3);
  w[remaining >> 2] |= uint32_t(0x80) << ((3 - (remaining & 3)) << 3);
  if (remaining > 55) {
    innerHash(result, w);
    clearWBuffert(w);
  }
  uint64_t const bits = uint64_t(size) * 8;
  w[14] = uint32_t(bits >> 32);
  w[15] = uint32_t(bits);
  innerHash(result, w);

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
