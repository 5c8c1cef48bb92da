#pragma once

#include <vector>

namespace util {

// The bytes of a key written as hexadecimal digits (the build settings' form);
// the build checks the digits, so any other character reads as 0.
std::vector<unsigned char> keyFromHex(char const* hex);

}  // namespace util
