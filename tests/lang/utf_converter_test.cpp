/*
 * Drives UTFConverter one code point at a time through tables of encoding, input and expected
 * outcome, for decoding and then for encoding. Results start at marker values and buffers are
 * pre-filled, so a row also shows what a call leaves untouched. The last test covers the selectors
 * that stand for the machine's byte order and values that select no encoding.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lang/UTFConverter.h"

namespace {

using Bytes = std::vector<unsigned char>;
using lang::UTFConverter;

struct DecodeCase {
  UTFConverter::EncodingType type;
  Bytes bytes;
  bool ok;
  // Checked on failure too: a bad or cut-off UTF-8 sequence consumes 1 byte, a lone UTF-16 high
  // surrogate 2, and input too short for one unit 0.
  int consumed;
  int codePoint;  // checked on success only
};

TEST(UTFConverter, DecodesOneCodePointWithLaxChecks) {
  // The lax rows follow from plain bit assembly: C3 41 gives (3 << 6) | 1 = 0xC1, and F4 90 80 80
  // gives 0x100000 + 0x10000 = 0x110000, past the last Unicode value. The surrogate pair D83D DE00
  // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  std::vector<DecodeCase> const cases = {
      {UTFConverter::UTF8, {0x41}, true, 1, 0x41},
      {UTFConverter::UTF8, {0xC3, 0xA9}, true, 2, 0xE9},
      {UTFConverter::UTF8, {0xC3, 0x41}, true, 2, 0xC1},  // continuation not checked
      {UTFConverter::UTF8, {0xE2, 0x82, 0xAC}, true, 3, 0x20AC},
      {UTFConverter::UTF8, {0xE2, 0x82}, false, 1, 0},
      {UTFConverter::UTF8, {0x80}, false, 1, 0},
      {UTFConverter::UTF8, {0xF8, 0x88, 0x80, 0x80, 0x80}, false, 1, 0},
      {UTFConverter::UTF8, {0xF4, 0x90, 0x80, 0x80}, true, 4, 0x110000},
      {UTFConverter::UTF8, {0xED, 0xA0, 0x80}, true, 3, 0xD800},  // surrogate accepted
      {UTFConverter::UTF8, {0xC0, 0x80}, true, 2, 0},              // overlong accepted
      {UTFConverter::UTF8, {}, false, 0, 0},
      {UTFConverter::UTF16LE, {0x3D, 0xD8, 0x00, 0xDE}, true, 4, 0x1F600},
      {UTFConverter::UTF16BE, {0xD8, 0x3D, 0xDE, 0x00}, true, 4, 0x1F600},
      {UTFConverter::UTF16LE, {0x3D, 0xD8}, false, 2, 0},
      {UTFConverter::UTF16LE, {0x00, 0xDC}, true, 2, 0xDC00},
      {UTFConverter::UTF16LE, {0x41}, false, 0, 0},
      {UTFConverter::UTF16, {0x41, 0x00}, true, 2, 0x41},  // machine order is little-endian here
      {UTFConverter::UTF32BE, {0x00, 0x01, 0xF6, 0x00}, true, 4, 0x1F600},
      {UTFConverter::UTF32LE, {0x00, 0xF6, 0x01, 0x00}, true, 4, 0x1F600},
      {UTFConverter::UTF32LE, {0x00, 0xF6, 0x01}, false, 0, 0},
      {UTFConverter::ASCII7, {0xE9}, true, 1, 0xE9},
      {UTFConverter::ASCII7, {}, false, 0, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    DecodeCase const& c = cases[i];
    UTFConverter conv(c.type);
    int consumed = -1, codePoint = -1;
    // An empty row passes two equal pointers, possibly null, so nothing may be read through them.
    bool ok = conv.decode(c.bytes.data(), c.bytes.data() + c.bytes.size(), &consumed, &codePoint);
    EXPECT_EQ(c.ok, ok) << "case " << i;
    EXPECT_EQ(c.consumed, consumed) << "case " << i;
    if (c.ok) {
      EXPECT_EQ(c.codePoint, codePoint) << "case " << i;
    } else {
      // A failed decode still reports its consumed count but must leave the code point alone.
      EXPECT_EQ(-1, codePoint) << "case " << i;
    }
  }
}

struct EncodeCase {
  UTFConverter::EncodingType type;
  int codePoint;
  // Size of the range offered to the encoder, which may be too small for the code point.
  int room;
  Bytes bytes;  // empty: the encode fails
};

TEST(UTFConverter, EncodesOneCodePointOrWritesNothing) {
  // The limits differ by encoding: four UTF-8 bytes carry 21 bits, so 0x1FFFFF fits and 0x200000
  // fails, while UTF-16 already refuses 0x110000. ASCII7 refuses 0xE9 here although decoding lets
  // it through.
  std::vector<EncodeCase> const cases = {
      {UTFConverter::UTF8, 0x41, 4, {0x41}},
      {UTFConverter::UTF8, 0xE9, 4, {0xC3, 0xA9}},
      {UTFConverter::UTF8, 0x20AC, 4, {0xE2, 0x82, 0xAC}},
      {UTFConverter::UTF8, 0x10FFFF, 4, {0xF4, 0x8F, 0xBF, 0xBF}},
      {UTFConverter::UTF8, 0x1FFFFF, 4, {0xF7, 0xBF, 0xBF, 0xBF}},
      {UTFConverter::UTF8, 0x200000, 4, {}},
      {UTFConverter::UTF8, 0x800, 2, {}},
      {UTFConverter::UTF8, -1, 4, {}},
      {UTFConverter::UTF16BE, 0x1F600, 4, {0xD8, 0x3D, 0xDE, 0x00}},
      {UTFConverter::UTF16LE, 0x1F600, 4, {0x3D, 0xD8, 0x00, 0xDE}},
      {UTFConverter::UTF16BE, 0x1F600, 3, {}},
      {UTFConverter::UTF16LE, 0xE9, 2, {0xE9, 0x00}},
      {UTFConverter::UTF16LE, 0xE9, 1, {}},
      {UTFConverter::UTF16LE, 0x110000, 4, {}},
      {UTFConverter::UTF32BE, 0x1F600, 4, {0x00, 0x01, 0xF6, 0x00}},
      {UTFConverter::UTF32LE, 0x1F600, 4, {0x00, 0xF6, 0x01, 0x00}},
      {UTFConverter::UTF32LE, 0x41, 3, {}},
      {UTFConverter::ASCII7, 0x41, 1, {0x41}},
      {UTFConverter::ASCII7, 0xE9, 1, {}},
      {UTFConverter::ASCII7, 0x41, 0, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EncodeCase const& c = cases[i];
    UTFConverter conv(c.type);
    // Larger than any row's room, so a write past the offered range lands on filler instead of
    // outside the array.
    unsigned char out[8];
    std::fill(out, out + 8, 0xAA);
    int written = -1;
    bool ok = conv.encode(out, out + c.room, &written, c.codePoint);
    EXPECT_EQ(!c.bytes.empty(), ok) << "case " << i;
    // For a failing row the expected size is 0, so the encoder has to store 0 over the -1.
    EXPECT_EQ(static_cast<int>(c.bytes.size()), written) << "case " << i;
    EXPECT_EQ(c.bytes, Bytes(out, out + c.bytes.size())) << "case " << i;
    // On failure this is the first byte: 0x1F600 in UTF-16 with room for 3 must not leave half a
    // pair behind.
    EXPECT_EQ(0xAA, out[c.bytes.size()]) << "case " << i;  // nothing beyond
  }
}

TEST(UTFConverter, NativeSelectorsAndNoEncodingFailEverything) {
  // The expectations for UTF16 and UTF32 hold only on a little-endian machine.
  EXPECT_TRUE(lang::littleEndian());
  EXPECT_EQ(UTFConverter::UTF16LE, UTFConverter(UTFConverter::UTF16).encoding());
  EXPECT_EQ(UTFConverter::UTF32LE, UTFConverter(UTFConverter::UTF32).encoding());
  // Neither value selects an encoding. Unlike a failed row in the tables above, these calls do not
  // even touch the count.
  for (int type : {0, 9}) {
    UTFConverter conv(static_cast<UTFConverter::EncodingType>(type));
    // Decodes as 0x41 in UTF-8 and in both little-endian forms, so a refusal can only come from
    // the type.
    unsigned char bytes[4] = {0x41, 0, 0, 0};
    int count = 77, codePoint = 77;
    EXPECT_FALSE(conv.decode(bytes, bytes + 4, &count, &codePoint));
    EXPECT_FALSE(conv.encode(bytes, bytes + 4, &count, 0x41));
    EXPECT_EQ(77, count);
    EXPECT_EQ(77, codePoint);
    EXPECT_EQ(0x41, bytes[0]);
  }
}

}  // namespace
