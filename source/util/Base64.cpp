#include "util/BaseN.h"

namespace util {

// Constant-initialised: usable from other files' static initialisers.
BaseN<3, 4> const Base64::sm_impl("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

std::string Base64::encode(std::string const& bytes) {
  std::string result((bytes.size() + 2) / 3 * 4, '\0');
  sm_impl.encode(bytes.begin(), bytes.end(), &result[0]);
  return result;
}

std::string Base64::decode(std::string const& text) {
  // Each character carries 6 bits, so 6/8 of the text's size bounds the result.
  std::string result(text.size() * 6 / 8, '\0');
  char* const end = sm_impl.decode(text.begin(), text.end(), &result[0]);
  result.resize(static_cast<size_t>(end - result.data()));
  return result;
}

}  // namespace util
