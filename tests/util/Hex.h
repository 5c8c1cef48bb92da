/*
 * Turns hex text into bytes and back for the cipher tests, and makes repeatable test data from a
 * size and a seed.
 */
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace codecs_test {

// A trailing odd digit is dropped: "abc" gives the single byte 0xab.
inline std::vector<unsigned char> fromHex(std::string const& hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// Writes lower-case digits, high half first, so expected texts must be lower case too.
inline std::string toHex(unsigned char const* data, size_t size) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

inline std::string toHex(std::vector<unsigned char> const& bytes) { return toHex(bytes.data(), bytes.size()); }

// Deterministic pseudo-random bytes for differential tests.
inline std::vector<unsigned char> patternBytes(size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  // Adding 1 keeps seed 0 from giving a zero state, which xorshift could never leave.
  unsigned long long x = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

}  // namespace codecs_test
