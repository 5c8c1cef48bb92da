#pragma once

#include "lang/Object.h"

namespace lang {

// Whether the machine stores numbers low byte first.
bool littleEndian();

// Converts one code point at a time between its value and the bytes of a text
// encoding. Failures are reported by the result only; nothing is thrown.
class Converter : public Object {
 public:
  ~Converter() override;

  // Decodes one code point from the bytes [begin, end). On success `codePoint`
  // receives it; `consumed` receives the bytes used (also on some failures, so a
  // caller walking a text knows how far to skip).
  virtual bool decode(void const* begin, void const* end, int* consumed, int* codePoint) const = 0;
  // Writes one code point into [begin, end); `written` receives the byte count,
  // 0 on failure (nothing is written then).
  virtual bool encode(void* begin, void* end, int* written, int codePoint) const = 0;
};

// The checks are looser than Unicode's: UTF-8 continuation bytes, overlong forms
// and surrogate values are not rejected when decoding.
class UTFConverter : public Converter {
 public:
  enum EncodingType {
    NONE = 0,
    ASCII7 = 1,
    UTF8 = 2,
    UTF16 = 3,  // machine order; the constructor stores UTF16BE or UTF16LE
    UTF16BE = 4,
    UTF16LE = 5,
    UTF32 = 6,  // machine order; the constructor stores UTF32BE or UTF32LE
    UTF32BE = 7,
    UTF32LE = 8
  };

  explicit UTFConverter(EncodingType type);
  ~UTFConverter() override;

  EncodingType encoding() const { return m_type; }

  bool decode(void const* begin, void const* end, int* consumed, int* codePoint) const override;
  bool encode(void* begin, void* end, int* written, int codePoint) const override;

 private:
  EncodingType m_type;
};

// Per-encoding coders over `size` available bytes (or room). `bigEndian` selects
// high-byte-first order. Encoders refuse negative code points (except UTF-32,
// which writes the 32 bits as they are) and UTF-16 refuses values above 0x10FFFF.
bool decode_ASCII7(unsigned char const* src, int size, int* consumed, int* codePoint);
bool decode_UTF8(unsigned char const* src, int size, int* consumed, int* codePoint);
bool decode_UTF16(unsigned char const* src, int size, int* consumed, int* codePoint, bool bigEndian);
bool decode_UTF32(unsigned char const* src, int size, int* consumed, int* codePoint, bool bigEndian);
bool encode_ASCII7(unsigned char* dst, int size, int* written, int codePoint);
bool encode_UTF8(unsigned char* dst, int size, int* written, int codePoint);
bool encode_UTF16(unsigned char* dst, int size, int* written, int codePoint, bool bigEndian);
bool encode_UTF32(unsigned char* dst, int size, int* written, int codePoint, bool bigEndian);

}  // namespace lang
