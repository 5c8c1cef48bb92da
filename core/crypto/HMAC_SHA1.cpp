/*
 * Computes HMAC-SHA1 by running the one inherited SHA-1 context through two or three hashes in
 * sequence: the key if it is too long, the inner hash, then the outer one. Each digest is copied
 * out before the next Final overwrites it.
 */
#include "core/crypto/HMAC_SHA1.h"

#include <cstring>

#include "lang/Assert.h"

namespace vnt {
namespace crypto {

CHMAC_SHA1::CHMAC_SHA1() : m_ipad(), m_opad(), m_key(), m_innerDigest() {}

CHMAC_SHA1::~CHMAC_SHA1() = default;

void CHMAC_SHA1::HMAC_SHA1(unsigned char const* text, int textLength, unsigned char const* key, int keyLength,
                           unsigned char* digest) {
  LANG_ASSERT(textLength >= 0 && keyLength >= 0);
  // The zero fill pads short keys: a 20-byte key leaves bytes 20 to 63 zero, so there the pads
  // stay 0x36 and 0x5C.
  std::memset(m_key, 0, sizeof(m_key));
  std::memset(m_ipad, 0x36, sizeof(m_ipad));
  std::memset(m_opad, 0x5C, sizeof(m_opad));

  // A key longer than the block is replaced by its digest.
  if (keyLength > SHA1_BLOCK_SIZE) {
    Reset();
    Update(key, static_cast<unsigned long>(keyLength));
    Final();
    GetHash(m_key);
  } else if (keyLength > 0) {
    std::memcpy(m_key, key, static_cast<size_t>(keyLength));
  }

  for (int i = 0; i < SHA1_BLOCK_SIZE; ++i) {
    m_ipad[i] ^= m_key[i];
    m_opad[i] ^= m_key[i];
  }

  Reset();
  Update(m_ipad, SHA1_BLOCK_SIZE);
  if (textLength > 0) Update(text, static_cast<unsigned long>(textLength));
  Final();
  GetHash(m_innerDigest);

  Reset();
  Update(m_opad, SHA1_BLOCK_SIZE);
  Update(m_innerDigest, SHA1_DIGEST_LENGTH);
  Final();
  GetHash(digest);
}

}  // namespace crypto
}  // namespace vnt
