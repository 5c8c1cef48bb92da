#pragma once

#include <string>
#include <vector>

namespace util {

// One-shot SHA-1 (FIPS 180-4). Every result is the 20-byte digest as 40
// upper-case hexadecimal characters. Stateless: safe on any thread.
class SHA1 {
 public:
  static std::string hash(void const* data, int size);
  static std::string hash(std::string const& data);
  static std::string hash(std::vector<unsigned char> const& data);
  static std::string hash(std::vector<char> const& data);
};

}  // namespace util
