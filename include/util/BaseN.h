#pragma once

#include <iterator>
#include <string>
#include <type_traits>

namespace util {

namespace detail {
[[noreturn]] void throwBadBaseNCharacter(unsigned char c);
[[noreturn]] void failBadBaseNAlphabet();
}  // namespace detail

// Radix codec that writes groups of `in` bytes as `out` characters of an
// alphabet of 2^b characters (b = 8 * in / out bits per character), padding a short
// last group with '='.
//
// Decoding is lenient: '=' ends the current group (so padding is optional and text
// may follow it), space, CR and LF are skipped, leftover bits are dropped; any other
// character outside the alphabet throws lang::Exception.
//
// Instances are immutable after construction and may be shared by all threads.
template <int in, int out>
class BaseN {
 public:
  static constexpr int sm_encodedBlockSize = 8 * in / out;
  static constexpr char sm_padChar = '=';

  // `alphabet` must hold exactly 2^b characters below 128 and outlive the codec.
  constexpr explicit BaseN(char const* alphabet) : m_alphabet(alphabet), m_decode() {
    int size = 0;
    while (alphabet[size]) ++size;
    if (size != (1 << sm_encodedBlockSize)) detail::failBadBaseNAlphabet();
    for (int i = 0; i < 256; ++i) m_decode[i] = -1;
    for (int i = 0; i < size; ++i) {
      unsigned char const c = static_cast<unsigned char>(alphabet[i]);
      if (c >= 128) detail::failBadBaseNAlphabet();
      m_decode[c] = i;
    }
  }

  // Bytes of [begin, end) to characters at `dest`; returns the advanced iterator.
  template <class InIt, class OutIt>
  OutIt encode(InIt begin, InIt end, OutIt dest) const {
    if constexpr (isRandomAccess<InIt>()) {
      // Whole groups at once; the group-by-group path below gives the same text.
      // The alphabet pointer is held in a local: stores through a char iterator
      // could otherwise alias the member and force a reload per character.
      char const* const alphabet = m_alphabet;
      while (end - begin >= in) {
        unsigned long long value = 0;
        for (int i = 0; i < in; ++i) value = (value << 8) | static_cast<unsigned char>(begin[i]);
        begin += in;
        for (int i = out - 1; i >= 0; --i) *dest++ = alphabet[(value >> (i * sm_encodedBlockSize)) & kDigitMask];
      }
    }
    while (begin != end) {
      Unit unit = getDecodedUnit(begin, end);
      dest = encodeUnit(unit, dest);
    }
    return dest;
  }

  // Characters of [begin, end) to bytes at `dest`; returns the advanced iterator.
  template <class InIt, class OutIt>
  OutIt decode(InIt begin, InIt end, OutIt dest) const {
    if constexpr (isRandomAccess<InIt>()) {
      // Groups of `out` alphabet characters at once; a group holding anything else
      // (padding, white space, a bad character) takes the group-by-group path.
      while (end - begin >= out) {
        unsigned long long value = 0;
        int invalid = 0;
        for (int i = 0; i < out; ++i) {
          int const digit = m_decode[static_cast<unsigned char>(begin[i])];
          invalid |= digit;
          value = (value << sm_encodedBlockSize) | static_cast<unsigned long long>(digit & kDigitMask);
        }
        if (invalid < 0) {
          Unit unit = getEncodedUnit(begin, end);
          dest = decodeUnit(unit, dest);
          continue;
        }
        begin += out;
        for (int i = in - 1; i >= 0; --i) *dest++ = static_cast<char>(value >> (8 * i));
      }
    }
    while (begin != end) {
      Unit unit = getEncodedUnit(begin, end);
      dest = decodeUnit(unit, dest);
    }
    return dest;
  }

  // Accumulator of one group, its bits right-aligned.
  struct Unit {
    int m_bits = 0;
    unsigned long long m_value = 0;

    void add(unsigned long long value, int bits) {
      m_value = (m_value << bits) | value;
      m_bits += bits;
    }
    int decodedBlocks() const { return m_bits / 8; }
    unsigned char getDecodedBlock(int i) const {
      return static_cast<unsigned char>(m_value >> (m_bits - 8 * (i + 1)));
    }
    int encodedBlocks() const { return (m_bits + sm_encodedBlockSize - 1) / sm_encodedBlockSize; }
    int getEncodedBlock(int i) const {
      int const padded = encodedBlocks() * sm_encodedBlockSize;
      unsigned long long const value = m_value << (padded - m_bits);
      return static_cast<int>((value >> (padded - sm_encodedBlockSize * (i + 1))) &
                              ((1u << sm_encodedBlockSize) - 1));
    }
  };

 private:
  static constexpr unsigned kDigitMask = (1u << sm_encodedBlockSize) - 1;

  template <class It>
  static constexpr bool isRandomAccess() {
    return std::is_base_of<std::random_access_iterator_tag,
                           typename std::iterator_traits<It>::iterator_category>::value;
  }

  template <class InIt>
  Unit getDecodedUnit(InIt& begin, InIt end) const {
    Unit unit;
    for (int i = 0; i < in && begin != end; ++i, ++begin) unit.add(static_cast<unsigned char>(*begin), 8);
    return unit;
  }

  template <class OutIt>
  OutIt encodeUnit(Unit const& unit, OutIt dest) const {
    int const blocks = unit.encodedBlocks();
    for (int i = 0; i < blocks; ++i) *dest++ = m_alphabet[unit.getEncodedBlock(i)];
    for (int i = blocks; i < out; ++i) *dest++ = sm_padChar;
    return dest;
  }

  template <class InIt>
  Unit getEncodedUnit(InIt& begin, InIt end) const {
    Unit unit;
    int taken = 0;
    while (taken < out && begin != end) {
      unsigned char const c = static_cast<unsigned char>(*begin++);
      if (c == sm_padChar) break;
      if (c == ' ' || c == '\r' || c == '\n') continue;
      int const value = m_decode[c];
      if (value < 0) detail::throwBadBaseNCharacter(c);
      unit.add(static_cast<unsigned long long>(value), sm_encodedBlockSize);
      ++taken;
    }
    return unit;
  }

  template <class OutIt>
  OutIt decodeUnit(Unit const& unit, OutIt dest) const {
    int const blocks = unit.decodedBlocks();
    for (int i = 0; i < blocks; ++i) *dest++ = static_cast<char>(unit.getDecodedBlock(i));
    return dest;
  }

  char const* m_alphabet;
  int m_decode[256];
};

// Upper-case hexadecimal, two characters per byte, never padded.
class Base16 {
 public:
  static std::string encode(std::string const& bytes);
  static std::string decode(std::string const& text);

  static BaseN<1, 2> const sm_impl;
};

// RFC 4648 Base64 with the URL- and file-name-safe alphabet ('-' and '_') and
// '=' padding; no line breaks.
class Base64 {
 public:
  static std::string encode(std::string const& bytes);
  static std::string decode(std::string const& text);

  static BaseN<3, 4> const sm_impl;
};

}  // namespace util
