#pragma once

#include <string>

namespace vnt {

// CRC-32 of IEEE 802.3, zlib and PNG (reflected polynomial 0xEDB88320, initial
// value and final XOR 0xFFFFFFFF). Stateless: safe on any thread.
class CRC32 {
 public:
  static unsigned int get(std::string const& data);
};

namespace crc32 {

// For tests: whether carry-less multiplication is used here, and a switch that
// makes CRC32 use the table code only (true) or the path chosen at start (false).
bool hardwareAvailable();
void forcePortable(bool portable);

}  // namespace crc32

}  // namespace vnt
