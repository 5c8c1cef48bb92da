/*
 * Signs a client id with a key derived from the client secret and a salt. A fresh salt is made as
 * hex text, decoded to bytes and hashed with the secret over repeated SHA-1 rounds; the result
 * keys an HMAC-SHA1 over the id. The same secret, id and salt give the same signature.
 */
#include "vnt/StringProtector.h"

#include "core/crypto/HMAC_SHA1.h"
#include "core/crypto/SHA1.h"
#include "lang/Assert.h"
#include "pf/UUID.h"
#include "util/BaseN.h"
#include "util/SHA1.h"
#include "vnt/BuildSettings.h"

namespace vnt {

namespace {

// A SHA-1 digest has 20 bytes; at two hex digits a byte its text has 40 characters.
enum { DIGEST_LENGTH = 20, SALT_TEXT_LENGTH = 40 };

int const ITERATIONS = VNT_CLIENT_SIGNATURE_ITERATIONS;
static_assert(VNT_CLIENT_SIGNATURE_ITERATIONS > 0, "the signature needs at least one SHA-1 round");

// The key: SHA-1 of secret || salt, then of each digest, ITERATIONS rounds in all.
void runSHA1ICTimes(std::string const& clientSecret, std::string const& saltBytes, unsigned char* key) {
  std::string const input = clientSecret + saltBytes;
  crypto::CSHA1 sha;
  sha.Reset();
  sha.Update(reinterpret_cast<unsigned char const*>(input.data()), static_cast<unsigned long>(input.size()));
  sha.Final();
  sha.GetHash(key);
  // Starts at 1 because the hash above was the first round: with ITERATIONS at 1 the loop is
  // skipped.
  for (int i = 1; i < ITERATIONS; ++i) {
    sha.Reset();
    sha.Update(key, DIGEST_LENGTH);
    sha.Final();
    sha.GetHash(key);
  }
}

}  // namespace

std::string StringProtector::createRandomSaltBase16() {
  std::string const salt = util::SHA1::hash(pf::UUID().generateUUID());
  LANG_ASSERT(salt.size() == SALT_TEXT_LENGTH);
  return salt;
}

std::string StringProtector::createSignatureWithSalt(std::string const& clientSecret, std::string const& clientId,
                                                     std::string const& saltBase16) {
  unsigned char key[DIGEST_LENGTH];
  // The key depends on the decoded salt bytes, not on their hex text.
  runSHA1ICTimes(clientSecret, util::Base16::decode(saltBase16), key);
  unsigned char proof[DIGEST_LENGTH];
  crypto::CHMAC_SHA1 hmac;
  hmac.HMAC_SHA1(reinterpret_cast<unsigned char const*>(clientId.data()), static_cast<int>(clientId.size()), key,
                 DIGEST_LENGTH, proof);
  return util::Base16::encode(std::string(reinterpret_cast<char const*>(proof), DIGEST_LENGTH));
}

std::pair<std::string, std::string> StringProtector::createSignature(std::string const& clientSecret,
                                                                     std::string const& clientId) {
  // The salt goes back with the signature, since the signature cannot be recomputed without it.
  std::string const salt = createRandomSaltBase16();
  return std::make_pair(createSignatureWithSalt(clientSecret, clientId, salt), salt);
}

}  // namespace vnt
