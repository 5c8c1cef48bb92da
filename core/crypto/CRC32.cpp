#include "core/crypto/CRC32.h"

#include <cstdint>
#include <cstring>

namespace vnt {

namespace {

// Slicing-by-8 tables, computed at compile time: table 0 is the classic byte-wise
// table (crc32_tab), table k advances a byte that lies k bytes further back.
struct Crc32Tables {
  uint32_t t[8][256];

  constexpr Crc32Tables() : t() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
  }
};

constexpr Crc32Tables kTables;
constexpr uint32_t const (&crc32_tab)[256] = kTables.t[0];

static_assert(crc32_tab[1] == 0x77073096u && crc32_tab[255] == 0x2D02EF8Du, "CRC-32 table");

// Continues a CRC-32 over `length` further bytes; `crc` is a previous result, or
// 0 to start.
unsigned int crc32(unsigned int crc, void const* data, unsigned long length) {
  unsigned char const* p = static_cast<unsigned char const*>(data);
  uint32_t c = ~static_cast<uint32_t>(crc);
  auto const& t = kTables.t;
  // Eight bytes per step, reading them as one little-endian word pair.
  while (length >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= c;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) c = crc32_tab[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace

unsigned int CRC32::get(std::string const& data) { return crc32(0, data.data(), data.size()); }

}  // namespace vnt
