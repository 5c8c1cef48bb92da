/*
 * Recomputes the signature expected for a client from its secret, id and salt, so that it can be
 * compared with the one received. The salt is decoded first, then hashed with the secret into a
 * key, and that key signs the id. Unusable input ends in an empty string before anything is
 * hashed.
 */
#include "support/cloud/ClientSignature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdio>

namespace testcloud {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the client sends upper-case hex only
}

}  // namespace

std::string expectedClientSignature(std::string const& clientSecret, std::string const& clientId,
                                    std::string const& saltHex, int iterations) {
  if (saltHex.size() != 2 * SHA_DIGEST_LENGTH || iterations < 1) return std::string();
  std::string salt;
  for (size_t i = 0; i < saltHex.size(); i += 2) {
    int const high = hexDigit(saltHex[i]);
    int const low = hexDigit(saltHex[i + 1]);
    if (high < 0 || low < 0) return std::string();
    // Two digits make one byte: "1F" is 1 * 16 + 15 = 31.
    salt += static_cast<char>(high * 16 + low);
  }

  std::string const input = clientSecret + salt;
  unsigned char key[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<unsigned char const*>(input.data()), input.size(), key);
  // Starts at 1 because the digest above was the first round; iterations = 3 adds two more.
  for (int i = 1; i < iterations; ++i) SHA1(key, sizeof key, key);

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha1(), key, sizeof key, reinterpret_cast<unsigned char const*>(clientId.data()), clientId.size(), mac,
       &macLength);

  std::string hex;
  for (unsigned int i = 0; i < macLength; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", mac[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace testcloud
