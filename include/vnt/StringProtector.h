#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <utility>

namespace vnt {

// The client signature of the device login. The key is SHA-1 applied
// VNT_CLIENT_SIGNATURE_ITERATIONS times in all, first to the client secret's bytes
// followed by the 20 salt bytes, then to each digest; the signature is the
// upper-case hex of HMAC-SHA1 under that key over the client id. The identity
// service repeats it with its own copy of the secret. The secret is used for
// nothing else: never sent, logged or stored.
class StringProtector {
 public:
  // (signature, salt): a fresh salt on every call; both 40 upper-case hex digits.
  static std::pair<std::string, std::string> createSignature(std::string const& clientSecret,
                                                             std::string const& clientId);

  // The salt: the upper-case hex SHA-1 of a new UUID text.
  static std::string createRandomSaltBase16();
  // The signature for a given salt (40 hex digits).
  static std::string createSignatureWithSalt(std::string const& clientSecret, std::string const& clientId,
                                             std::string const& saltBase16);
};

}  // namespace vnt
