/*
 * Encrypts the submission text under a key derived from the access token, anew on each getBody
 * call, and supplies the headers that go with it.
 */
#include "leaderboard/ScoresBody.h"

#include <algorithm>
#include <vector>

#include "util/AES.h"
#include "util/BaseN.h"
#include "util/SHA1.h"

namespace vnt {

namespace {

size_t const KEY_BYTES = 16;

}  // namespace

ScoresBody::~ScoresBody() = default;

std::set<std::string> ScoresBody::getHeaders() const { return {"Content-type: application/json", "EM: 1"}; }

std::string ScoresBody::getBody() const {
  // The hash is hexadecimal text; decoding gives 20 raw bytes, of which the first 16 become the
  // key.
  std::string const digest = util::Base16::decode(util::SHA1::hash(m_token));
  std::vector<unsigned char> key(digest.begin(), digest.begin() + KEY_BYTES);
  util::AES aes(key, util::AES::KEY_LENGTH_128, util::AES::PAD_MODE_PKCS7);
  std::fill(key.begin(), key.end(), 0);
  std::vector<unsigned char> cipher;
  // Padding adds 1 to 16 bytes: 16 bytes of text give 32 of cipher, an empty text 16.
  aes.encrypt(reinterpret_cast<unsigned char const*>(m_text.data()),
              reinterpret_cast<unsigned char const*>(m_text.data() + m_text.size()), cipher);
  return util::Base64::encode(std::string(cipher.begin(), cipher.end()));
}

}  // namespace vnt
