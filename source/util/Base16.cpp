#include "util/BaseN.h"

namespace util {

// Constant-initialised: usable from other files' static initialisers.
BaseN<1, 2> const Base16::sm_impl("0123456789ABCDEF");

std::string Base16::encode(std::string const& bytes) {
  std::string result(bytes.size() * 2, '\0');
  sm_impl.encode(bytes.begin(), bytes.end(), &result[0]);
  return result;
}

std::string Base16::decode(std::string const& text) {
  // Each character carries 4 bits, so the text's size bounds the result.
  std::string result(text.size() / 2, '\0');
  char* const end = sm_impl.decode(text.begin(), text.end(), &result[0]);
  result.resize(static_cast<size_t>(end - result.data()));
  return result;
}

}  // namespace util
