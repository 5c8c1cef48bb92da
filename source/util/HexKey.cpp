/*
 * Turns pairs of hexadecimal digits of either case into bytes, the first digit giving the high
 * four bits: "1fA0" becomes 0x1f, 0xa0.
 */
#include "source/util/HexKey.h"

#include <cstring>

namespace util {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::vector<unsigned char> keyFromHex(char const* hex) {
  // An odd last digit is dropped.
  std::vector<unsigned char> key(std::strlen(hex) / 2);
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<unsigned char>(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
  return key;
}

}  // namespace util
