/*
 * Turns 16 random bytes into UUID text, and forwards UUID generation to the platform object made
 * at construction.
 */
#include "source/pf/UUIDImpl.h"

namespace pf {

namespace detail {

std::string randomUUIDText(unsigned char const (&random)[16]) {
  static char const digits[] = "0123456789ABCDEF";
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = random[i];
  // The high half of byte 6 is replaced: 0xFF becomes 0x4F, so the third group starts with 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes precede these bytes: 32 digits and 4 dashes fill the 36 reserved characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace detail

UUID::UUID() : m_impl(Impl::create()) {}
UUID::~UUID() = default;

bool UUID::isSupported() { return Impl::isSupported(); }

std::string UUID::generateUUID() { return m_impl->generateUUID(); }

}  // namespace pf
