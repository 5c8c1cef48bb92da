#pragma once

#include "core/crypto/SHA1.h"

namespace vnt {
namespace crypto {

// HMAC-SHA1 (RFC 2104) on the inherited SHA-1 context. Each call starts afresh;
// one thread at a time.
class CHMAC_SHA1 : public CSHA1 {
 public:
  CHMAC_SHA1();
  ~CHMAC_SHA1();

  // Writes the 20-byte code of `text` under `key` to `digest`. Message first, key
  // second; both lengths must not be negative. Messages of any length are hashed
  // as they are fed, without a copy.
  void HMAC_SHA1(unsigned char const* text, int textLength, unsigned char const* key, int keyLength,
                 unsigned char* digest);

 private:
  enum { SHA1_BLOCK_SIZE = 64, SHA1_DIGEST_LENGTH = 20 };

  unsigned char m_ipad[SHA1_BLOCK_SIZE];
  unsigned char m_opad[SHA1_BLOCK_SIZE];
  unsigned char m_key[SHA1_BLOCK_SIZE];
  unsigned char m_innerDigest[SHA1_DIGEST_LENGTH];
};

}  // namespace crypto
}  // namespace vnt
