/*
 * Converts single code points to and from bytes in ASCII, UTF-8, UTF-16 and UTF-32. A converter
 * fixes its byte order when built; decode and encode then turn the pointer range into an int size
 * and pass it to the coder for the type. The coders keep no state: they check the size before
 * touching the buffer, and report through the return value and the count of bytes used. A caller
 * walks a text by advancing its pointer by that count.
 */
#include "lang/UTFConverter.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace lang {

namespace {

// Lets callers pass null for a result they do not need.
template <typename T>
void put(T* out, T value) {
  if (out) *out = value;
}

// Byte count between two pointers, kept within int (the coders count in int).
int available(void const* begin, void const* end) {
  // A reversed range counts as empty, so the coders reject it as too short. A range above INT_MAX
  // is cut to that size, which is harmless to coders that touch at most four bytes.
  std::ptrdiff_t n = static_cast<unsigned char const*>(end) - static_cast<unsigned char const*>(begin);
  if (n < 0) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The bytes 0x20 0xAC give 0x20AC in big-endian order and 0xAC20 in little-endian order.
unsigned readUnit16(unsigned char const* p, bool bigEndian) {
  return bigEndian ? (unsigned(p[0]) << 8 | p[1]) : (unsigned(p[1]) << 8 | p[0]);
}

void writeUnit16(unsigned char* p, unsigned unit, bool bigEndian) {
  unsigned char hi = static_cast<unsigned char>(unit >> 8), lo = static_cast<unsigned char>(unit);
  p[0] = bigEndian ? hi : lo;
  p[1] = bigEndian ? lo : hi;
}

}  // namespace

// Looks at the lowest-addressed byte of a 16-bit 1: it holds the 1 only if the low byte is stored
// first.
bool littleEndian() {
  uint16_t const probe = 1;
  return *reinterpret_cast<unsigned char const*>(&probe) == 1;
}

Converter::~Converter() = default;

UTFConverter::UTFConverter(EncodingType type) : m_type(type) {
  // The types without a byte order are replaced by the host's order here, because the switches in
  // decode and encode have cases only for the explicit ones.
  if (type == UTF16) m_type = littleEndian() ? UTF16LE : UTF16BE;
  if (type == UTF32) m_type = littleEndian() ? UTF32LE : UTF32BE;
}

UTFConverter::~UTFConverter() = default;

bool UTFConverter::decode(void const* begin, void const* end, int* consumed, int* codePoint) const {
  unsigned char const* src = static_cast<unsigned char const*>(begin);
  int n = available(begin, end);
  switch (m_type) {
    case ASCII7: return decode_ASCII7(src, n, consumed, codePoint);
    case UTF8: return decode_UTF8(src, n, consumed, codePoint);
    case UTF16BE: return decode_UTF16(src, n, consumed, codePoint, true);
    case UTF16LE: return decode_UTF16(src, n, consumed, codePoint, false);
    case UTF32BE: return decode_UTF32(src, n, consumed, codePoint, true);
    case UTF32LE: return decode_UTF32(src, n, consumed, codePoint, false);
    // A type without a coder fails and leaves both outputs as they were, so the count must not be
    // used then.
    default: return false;
  }
}

bool UTFConverter::encode(void* begin, void* end, int* written, int codePoint) const {
  unsigned char* dst = static_cast<unsigned char*>(begin);
  int n = available(begin, end);
  switch (m_type) {
    case ASCII7: return encode_ASCII7(dst, n, written, codePoint);
    case UTF8: return encode_UTF8(dst, n, written, codePoint);
    case UTF16BE: return encode_UTF16(dst, n, written, codePoint, true);
    case UTF16LE: return encode_UTF16(dst, n, written, codePoint, false);
    case UTF32BE: return encode_UTF32(dst, n, written, codePoint, true);
    case UTF32LE: return encode_UTF32(dst, n, written, codePoint, false);
    default: return false;
  }
}

// As in the other decoders, a failure leaves *codePoint unwritten, and empty input reports 0 bytes
// consumed.
bool decode_ASCII7(unsigned char const* src, int size, int* consumed, int* codePoint) {
  if (size < 1) {
    put(consumed, 0);
    return false;
  }
  put(consumed, 1);
  put(codePoint, static_cast<int>(src[0]));
  return true;
}

// The high bits of the lead byte give the length, its low bits the top of the value, and each
// further byte adds six bits. For E2 82 AC the lead gives length 3 and value 2, then 0x82, then
// 0x20AC.
bool decode_UTF8(unsigned char const* src, int size, int* consumed, int* codePoint) {
  if (size < 1) {
    put(consumed, 0);
    return false;
  }
  unsigned lead = src[0];
  if (lead < 0x80) {
    put(consumed, 1);
    put(codePoint, static_cast<int>(lead));
    return true;
  }
  int length;
  unsigned value;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {  // continuation byte or 0xF8..0xFF
    put(consumed, 1);
    return false;
  }
  // A sequence cut off by the end of the buffer fails but consumes one byte, so a caller that
  // skips bad input still moves forward.
  if (size < length) {
    put(consumed, 1);
    return false;
  }
  for (int i = 1; i < length; ++i) value = (value << 6) | (src[i] & 0x3Fu);
  put(consumed, length);
  put(codePoint, static_cast<int>(value));
  return true;
}

// A unit outside 0xD800..0xDBFF is returned as it stands; one inside starts a pair of four bytes.
// D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
bool decode_UTF16(unsigned char const* src, int size, int* consumed, int* codePoint, bool bigEndian) {
  if (size < 2) {
    put(consumed, 0);
    return false;
  }
  unsigned first = readUnit16(src, bigEndian);
  if ((first & 0xFC00) != 0xD800) {
    put(consumed, 2);
    put(codePoint, static_cast<int>(first));
    return true;
  }
  // A high surrogate at the end of the buffer fails with its own two bytes consumed, unlike a
  // single leftover byte, which consumes nothing.
  if (size < 4) {
    put(consumed, 2);
    return false;
  }
  unsigned second = readUnit16(src + 2, bigEndian);
  put(consumed, 4);
  // The second unit is taken as the low surrogate without a check.
  put(codePoint, static_cast<int>(0x10000 + (first - 0xD800) * 0x400 + (second - 0xDC00)));
  return true;
}

bool decode_UTF32(unsigned char const* src, int size, int* consumed, int* codePoint, bool bigEndian) {
  if (size < 4) {
    put(consumed, 0);
    return false;
  }
  // The bytes are widened to uint32_t before the shift, since shifting a promoted int by 24 could
  // reach its sign bit.
  uint32_t value = bigEndian ? (uint32_t(src[0]) << 24 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 8 | src[3])
                             : (uint32_t(src[3]) << 24 | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0]);
  put(consumed, 4);
  put(codePoint, static_cast<int>(value));
  return true;
}

bool encode_ASCII7(unsigned char* dst, int size, int* written, int codePoint) {
  if (codePoint < 0 || codePoint >= 128 || size < 1) {
    put(written, 0);
    return false;
  }
  dst[0] = static_cast<unsigned char>(codePoint);
  put(written, 1);
  return true;
}

bool encode_UTF8(unsigned char* dst, int size, int* written, int codePoint) {
  // Length 0 marks a value that cannot be encoded: negative, or beyond the 21 bits that four bytes
  // carry. Nothing is written to the buffer unless the whole sequence fits.
  int length = codePoint < 0 ? 0
               : codePoint < 0x80 ? 1
               : codePoint < 0x800 ? 2
               : codePoint < 0x10000 ? 3
               : codePoint < 0x200000 ? 4
                                      : 0;
  if (length == 0 || size < length) {
    put(written, 0);
    return false;
  }
  unsigned v = static_cast<unsigned>(codePoint);
  static unsigned char const leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  if (length == 1) {
    dst[0] = static_cast<unsigned char>(v);
  } else {
    // Fills from the last byte back, taking six bits at a time, so that what is left in v belongs
    // in the lead byte. 0x20AC stores AC, then 82, and the remaining 2 makes the lead E2.
    for (int i = length - 1; i > 0; --i) {
      dst[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
      v >>= 6;
    }
    dst[0] = static_cast<unsigned char>(leads[length] | v);
  }
  put(written, length);
  return true;
}

bool encode_UTF16(unsigned char* dst, int size, int* written, int codePoint, bool bigEndian) {
  // Values beyond the UTF-16 range would come out as units outside the surrogate
  // ranges, i.e. as different characters.
  if (codePoint < 0 || codePoint > 0x10FFFF) {
    put(written, 0);
    return false;
  }
  if (codePoint < 0x10000) {
    if (size < 2) {
      put(written, 0);
      return false;
    }
    writeUnit16(dst, static_cast<unsigned>(codePoint), bigEndian);
    put(written, 2);
    return true;
  }
  if (size < 4) {
    put(written, 0);
    return false;
  }
  // The offset has 20 bits: the upper ten go into the high surrogate, the lower ten into the low
  // one. 0x1F600 leaves 0xF600, which becomes D83D DE00.
  unsigned v = static_cast<unsigned>(codePoint) - 0x10000;
  writeUnit16(dst, 0xD800 + (v >> 10), bigEndian);
  writeUnit16(dst + 2, 0xDC00 + (v & 0x3FF), bigEndian);
  put(written, 4);
  return true;
}

bool encode_UTF32(unsigned char* dst, int size, int* written, int codePoint, bool bigEndian) {
  if (size < 4) {
    put(written, 0);
    return false;
  }
  uint32_t v = static_cast<uint32_t>(codePoint);
  for (int i = 0; i < 4; ++i) {
    unsigned char byte = static_cast<unsigned char>(v >> (8 * i));
    dst[bigEndian ? 3 - i : i] = byte;
  }
  put(written, 4);
  return true;
}

}  // namespace lang
