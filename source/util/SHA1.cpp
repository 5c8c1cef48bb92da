/*
 * Computes a SHA-1 digest and returns it as Base16 text of the 20 bytes. Whole 64-byte blocks are
 * compressed straight from the caller's memory; only the padded tail is copied. The vector and
 * string overloads all end in the pointer version.
 */
#include "util/SHA1.h"

#include <cstdint>
#include <cstring>

#include "lang/Assert.h"
#include "source/util/Sha1Compress.h"
#include "util/BaseN.h"

namespace util {

std::string SHA1::hash(void const* data, int size) {
  LANG_ASSERT(size >= 0 && (data || size == 0));
  uint32_t result[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  unsigned char const* bytes = static_cast<unsigned char const*>(data);

  size_t const whole = size_t(size) / 64;
  sha1::compress(result, bytes, whole);
  bytes += whole * 64;
  int const remaining = size - int(whole * 64);

  // The tail: the remaining 0 to 63 bytes, 0x80, zeros, and the length in bits as
  // a big-endian 64-bit number, in one block or two (from 56 bytes left).
  unsigned char tail[128] = {};
  // memcpy must not get a null pointer even for zero bytes, and empty input may bring one.
  if (remaining > 0) std::memcpy(tail, bytes, size_t(remaining));
  tail[remaining] = 0x80;
  int const tailSize = remaining > 55 ? 128 : 64;
  // Widened before multiplying: as an int, the product would overflow from 268435456 bytes on.
  uint64_t const bits = uint64_t(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  sha1::compress(result, tail, size_t(tailSize / 64));

  std::string digest(20, '\0');
  // Takes each word's highest byte first: i = 5 reads word 1 shifted right by 16.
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
