#pragma once

#include <string>

namespace vnt {

// CRC-32 of IEEE 802.3, zlib and PNG (reflected polynomial 0xEDB88320, initial
// value and final XOR 0xFFFFFFFF). Stateless: safe on any thread.
class CRC32 {
 public:
  static unsigned int get(std::string const& data);
};

}  // namespace vnt
