#pragma once

#include <string>

#include "vnt/Tokens.h"

namespace util {
class JSON;
}

namespace vnt {

// The member "expiresIn" of `object` in seconds; a number beyond int saturates
// rather than reading by its low 32 bits.
int readExpiresIn(util::JSON const& object);

// Reads the access reply of the device login and of the token refresh:
// "accessToken" and "refreshToken" (required strings), "segment" (optional
// string), "expiresIn" (seconds from now; 0 or less: no expiry known).
class JsonAccessParser {
 public:
  // Throws vnt::Exception "JSON parse error when parsing access response" for a
  // reply that does not read, and "Server responded with empty access token"
  // when either token is empty.
  Tokens parse(std::string const& text) const;
};

}  // namespace vnt
