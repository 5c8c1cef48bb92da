/*
 * Hashes a byte stream into a 20-byte SHA-1 digest. Update keeps the incomplete block in m_buffer
 * and the message length in m_count, and has complete blocks compressed into m_state. Final pads
 * through Update itself, stores the digest and zeroes the working values, so a Reset must come
 * before the next message. HashFile only feeds Update, while getSHA1 runs the whole sequence on a
 * context of its own.
 */
#include "core/crypto/SHA1.h"

#include <cstdio>
#include <cstring>

#include "source/util/Sha1Compress.h"

namespace vnt {
namespace crypto {

// The compression is shared with util::SHA1, which picks the CPU's SHA
// instructions where they exist.
void CSHA1::Transform(uint32_t* state, unsigned char const* block) { util::sha1::compress(state, block, 1); }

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
  // The bit count also gives the fill of m_buffer: after 100 bytes (800 bits) the position is 36.
  uint32_t const position = (m_count[0] >> 3) & 63;
  uint64_t const bits = (uint64_t(m_count[1]) << 32 | m_count[0]) + uint64_t(length) * 8;
  m_count[0] = uint32_t(bits);
  m_count[1] = uint32_t(bits >> 32);

  if (position + length < 64) {
    if (length) std::memcpy(m_buffer + position, data, length);
    return;
  }
  // At least one block is complete here. With 36 bytes held and 200 arriving, 28 fill the buffer,
  // 128 are compressed straight from `data` and 44 are kept.
  unsigned long done = 64 - position;
  std::memcpy(m_buffer + position, data, done);
  Transform(m_state, m_buffer);
  size_t const whole = (length - done) / 64;
  util::sha1::compress(m_state, data + done, whole);
  done += whole * 64;
  std::memcpy(m_buffer, data + done, length - done);
}

void CSHA1::Final() {
  unsigned char finalCount[8];
  // The length must be saved before padding, because Update counts the padding too. It is stored
  // big-endian, high word first.
  for (int i = 0; i < 8; ++i)
    finalCount[i] = static_cast<unsigned char>(m_count[i < 4 ? 1 : 0] >> ((3 - (i & 3)) * 8));

  // 0x80, then zeros up to 56 bytes modulo 64, then the length.
  static unsigned char const padding[64] = {0x80};
  uint32_t const position = (m_count[0] >> 3) & 63;
  // From position 56 on, the length no longer fits in this block, so the padding runs into
  // another: position 3 takes 53 bytes, position 60 takes 60.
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
    // A short read means end of file or an error, and ferror tells them apart.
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
