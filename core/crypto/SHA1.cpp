#include "core/crypto/SHA1.h"

#include <cstdio>
#include <cstring>

namespace vnt {
namespace crypto {

namespace {

inline uint32_t rol32(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

// The 80 rounds written out, over a 16-word circular schedule. The majority
// function is a sum of two disjoint terms, which shortens the dependency chain.
#define SHA1_BLK0(i) (w[i] = uint32_t(block[4 * (i)]) << 24 | uint32_t(block[4 * (i) + 1]) << 16 | \
                                   uint32_t(block[4 * (i) + 2]) << 8 | uint32_t(block[4 * (i) + 3]))
#define SHA1_BLK(i)                                                                                    \
  (w[(i)&15] = rol32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_R0(v, w, x, y, z, i)                                       \
  z += ((w & (x ^ y)) ^ y) + SHA1_BLK0(i) + 0x5A827999 + rol32(v, 5); \
  w = rol32(w, 30)
#define SHA1_R1(v, w, x, y, z, i)                                      \
  z += ((w & (x ^ y)) ^ y) + SHA1_BLK(i) + 0x5A827999 + rol32(v, 5); \
  w = rol32(w, 30)
#define SHA1_R2(v, w, x, y, z, i)                              \
  z += (w ^ x ^ y) + SHA1_BLK(i) + 0x6ED9EBA1 + rol32(v, 5); \
  w = rol32(w, 30)
#define SHA1_R3(v, w, x, y, z, i)                                            \
  z += (w & x) + (y & (w ^ x)) + SHA1_BLK(i) + 0x8F1BBCDC + rol32(v, 5); \
  w = rol32(w, 30)
#define SHA1_R4(v, w, x, y, z, i)                              \
  z += (w ^ x ^ y) + SHA1_BLK(i) + 0xCA62C1D6 + rol32(v, 5); \
  w = rol32(w, 30)

void CSHA1::Transform(uint32_t* state, unsigned char const* block) {
  // The schedule lives in a local array: stores to a member could alias `block`
  // and `state` and would force reloads after every round.
  uint32_t w[16];
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

  SHA1_R0(a, b, c, d, e, 0); SHA1_R0(e, a, b, c, d, 1); SHA1_R0(d, e, a, b, c, 2); SHA1_R0(c, d, e, a, b, 3);
  SHA1_R0(b, c, d, e, a, 4); SHA1_R0(a, b, c, d, e, 5); SHA1_R0(e, a, b, c, d, 6); SHA1_R0(d, e, a, b, c, 7);
  SHA1_R0(c, d, e, a, b, 8); SHA1_R0(b, c, d, e, a, 9); SHA1_R0(a, b, c, d, e, 10); SHA1_R0(e, a, b, c, d, 11);
  SHA1_R0(d, e, a, b, c, 12); SHA1_R0(c, d, e, a, b, 13); SHA1_R0(b, c, d, e, a, 14); SHA1_R0(a, b, c, d, e, 15);
  SHA1_R1(e, a, b, c, d, 16); SHA1_R1(d, e, a, b, c, 17); SHA1_R1(c, d, e, a, b, 18); SHA1_R1(b, c, d, e, a, 19);
  SHA1_R2(a, b, c, d, e, 20); SHA1_R2(e, a, b, c, d, 21); SHA1_R2(d, e, a, b, c, 22); SHA1_R2(c, d, e, a, b, 23);
  SHA1_R2(b, c, d, e, a, 24); SHA1_R2(a, b, c, d, e, 25); SHA1_R2(e, a, b, c, d, 26); SHA1_R2(d, e, a, b, c, 27);
  SHA1_R2(c, d, e, a, b, 28); SHA1_R2(b, c, d, e, a, 29); SHA1_R2(a, b, c, d, e, 30); SHA1_R2(e, a, b, c, d, 31);
  SHA1_R2(d, e, a, b, c, 32); SHA1_R2(c, d, e, a, b, 33); SHA1_R2(b, c, d, e, a, 34); SHA1_R2(a, b, c, d, e, 35);
  SHA1_R2(e, a, b, c, d, 36); SHA1_R2(d, e, a, b, c, 37); SHA1_R2(c, d, e, a, b, 38); SHA1_R2(b, c, d, e, a, 39);
  SHA1_R3(a, b, c, d, e, 40); SHA1_R3(e, a, b, c, d, 41); SHA1_R3(d, e, a, b, c, 42); SHA1_R3(c, d, e, a, b, 43);
  SHA1_R3(b, c, d, e, a, 44); SHA1_R3(a, b, c, d, e, 45); SHA1_R3(e, a, b, c, d, 46); SHA1_R3(d, e, a, b, c, 47);
  SHA1_R3(c, d, e, a, b, 48); SHA1_R3(b, c, d, e, a, 49); SHA1_R3(a, b, c, d, e, 50); SHA1_R3(e, a, b, c, d, 51);
  SHA1_R3(d, e, a, b, c, 52); SHA1_R3(c, d, e, a, b, 53); SHA1_R3(b, c, d, e, a, 54); SHA1_R3(a, b, c, d, e, 55);
  SHA1_R3(e, a, b, c, d, 56); SHA1_R3(d, e, a, b, c, 57); SHA1_R3(c, d, e, a, b, 58); SHA1_R3(b, c, d, e, a, 59);
  SHA1_R4(a, b, c, d, e, 60); SHA1_R4(e, a, b, c, d, 61); SHA1_R4(d, e, a, b, c, 62); SHA1_R4(c, d, e, a, b, 63);
  SHA1_R4(b, c, d, e, a, 64); SHA1_R4(a, b, c, d, e, 65); SHA1_R4(e, a, b, c, d, 66); SHA1_R4(d, e, a, b, c, 67);
  SHA1_R4(c, d, e, a, b, 68); SHA1_R4(b, c, d, e, a, 69); SHA1_R4(a, b, c, d, e, 70); SHA1_R4(e, a, b, c, d, 71);
  SHA1_R4(d, e, a, b, c, 72); SHA1_R4(c, d, e, a, b, 73); SHA1_R4(b, c, d, e, a, 74); SHA1_R4(a, b, c, d, e, 75);
  SHA1_R4(e, a, b, c, d, 76); SHA1_R4(d, e, a, b, c, 77); SHA1_R4(c, d, e, a, b, 78); SHA1_R4(b, c, d, e, a, 79);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#undef SHA1_BLK0
#undef SHA1_BLK
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

CSHA1::CSHA1() : m_state(), m_count(), m_buffer(), m_digest() { Reset(); }

CSHA1::~CSHA1() { Reset(); }

void CSHA1::Reset() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xEFCDAB89;
  m_state[2] = 0x98BADCFE;
  m_state[3] = 0x10325476;
  m_state[4] = 0xC3D2E1F0;
  m_count[0] = m_count[1] = 0;
}

void CSHA1::Update(unsigned char const* data, unsigned long length) {
  uint32_t const position = (m_count[0] >> 3) & 63;
  uint64_t const bits = (uint64_t(m_count[1]) << 32 | m_count[0]) + uint64_t(length) * 8;
  m_count[0] = uint32_t(bits);
  m_count[1] = uint32_t(bits >> 32);

  if (position + length < 64) {
    if (length) std::memcpy(m_buffer + position, data, length);
    return;
  }
  unsigned long done = 64 - position;
  std::memcpy(m_buffer + position, data, done);
  Transform(m_state, m_buffer);
  for (; done + 64 <= length; done += 64) Transform(m_state, data + done);
  std::memcpy(m_buffer, data + done, length - done);
}

void CSHA1::Final() {
  unsigned char finalCount[8];
  for (int i = 0; i < 8; ++i)
    finalCount[i] = static_cast<unsigned char>(m_count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));

  // 0x80, then zeros up to 56 bytes modulo 64, then the length.
  static unsigned char const padding[64] = {0x80};
  uint32_t const position = (m_count[0] >> 3) & 63;
  Update(padding, position < 56 ? 56 - position : 120 - position);
  Update(finalCount, 8);

  for (int i = 0; i < 20; ++i) m_digest[i] = static_cast<unsigned char>(m_state[i >> 2] >> ((3 - (i & 3)) * 8));

  // Wipe what the message left behind.
  std::memset(m_buffer, 0, sizeof(m_buffer));
  std::memset(m_state, 0, sizeof(m_state));
  std::memset(m_count, 0, sizeof(m_count));
  std::memset(finalCount, 0, sizeof(finalCount));
}

void CSHA1::GetHash(unsigned char* out) const { std::memcpy(out, m_digest, 20); }

void CSHA1::ReportHash(char* report, unsigned char type) const {
  if (!report) return;
  char* end = report + std::strlen(report);
  if (type == REPORT_HEX) {
    end += std::sprintf(end, "%02x", m_digest[0]);
    for (int i = 1; i < 20; ++i) end += std::sprintf(end, " %02x", m_digest[i]);
  } else if (type == REPORT_DIGIT) {
    end += std::sprintf(end, "%u", m_digest[0]);
    for (int i = 1; i < 20; ++i) end += std::sprintf(end, " %u", m_digest[i]);
  } else {
    std::strcpy(report, "Error: Unknown report type!");
  }
}

bool CSHA1::HashFile(char const* fileName) {
  if (!fileName) return false;
  std::FILE* file = std::fopen(fileName, "rb");
  if (!file) return false;
  // Only the bytes actually read are fed: a file that changes size while it is
  // read, or a read error, cannot feed stale buffer contents.
  unsigned char data[8000];
  bool ok = true;
  for (;;) {
    size_t const got = std::fread(data, 1, sizeof(data), file);
    if (got > 0) Update(data, got);
    if (got < sizeof(data)) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  return ok;
}

std::string CSHA1::getSHA1(std::string const& text) {
  CSHA1 sha;
  sha.Update(reinterpret_cast<unsigned char const*>(text.data()), text.size());
  sha.Final();
  std::string digest(20, '\0');
  sha.GetHash(reinterpret_cast<unsigned char*>(&digest[0]));
  return digest;
}

}  // namespace crypto
}  // namespace vnt
