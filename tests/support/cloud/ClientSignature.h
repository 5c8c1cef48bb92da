#pragma once

#include <string>

namespace testcloud {

// The identity service's side of the device login signature, computed with
// OpenSSL independently of the SDK: SHA-1 `iterations` times in all over
// secret || salt bytes and then each digest gives the key; the signature is the
// upper-case hex HMAC-SHA1 of the client id under it. "" when the salt is not 40
// hex digits.
std::string expectedClientSignature(std::string const& clientSecret, std::string const& clientId,
                                    std::string const& saltHex, int iterations);

}  // namespace testcloud
