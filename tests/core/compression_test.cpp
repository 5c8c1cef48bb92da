/*
 * Checks the compressed format from both sides: what compress writes must be read back by
 * uncompress and by liblzma as an independent decoder, and malformed values must end in an
 * exception. A value is a header of five property bytes and eight length bytes, followed by the
 * stream. The refusal test starts from one good value and spoils its header, length or stream.
 * Test data is generated the same way on each run, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/Compression.h"
#include "support/LzmaAlone.h"
#include "vnt/Exception.h"

namespace {

using vnt::Compression;

std::string hex(std::string const& bytes) {
  static char const digits[] = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned char because a negative char would index before the table. 0x5D picks digits
  // 5 and 13, giving "5D".
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string randomBytes(size_t size) {
  // The seed is fixed and the standard defines the generator's sequence, so the bytes are the same
  // on each run.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string repetitive(size_t size) {
  std::string const line = "score=1200;level=7;name=Player One;\n";
  std::string text;
  while (text.size() < size) text += line;
  // The loop stops at or past the size, so the last line may be cut short here.
  text.resize(size);
  return text;
}

TEST(CompressionTest, HeaderHoldsEncoderPropertiesThenLittleEndianLength) {
  // 300 is 0x012C, stored lowest byte first as 2C 01. Only the length differs between the rows.
  struct Row {
    size_t size;
    char const* header;
  } const rows[] = {
      {0, "5D 00 40 00 00 00 00 00 00 00 00 00 00"},
      {300, "5D 00 40 00 00 2C 01 00 00 00 00 00 00"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.size);
    std::string const compressed = Compression::compress(std::string(row.size, 'x'));
    ASSERT_GT(compressed.size(), vnt::compress_header_size);
    EXPECT_EQ(row.header, hex(compressed.substr(0, vnt::compress_header_size)));
  }
}

TEST(CompressionTest, RoundTripsAndLiblzmaDecodesTheSameBytes) {
  struct Row {
    char const* name;
    std::string data;
  } const rows[] = {
      {"empty", ""},
      {"one byte", "A"},
      {"1 MiB repetitive", repetitive(1 << 20)},
      {"1 MiB random", randomBytes(1 << 20)},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::string const compressed = Compression::compress(row.data);
    EXPECT_EQ(row.data, Compression::uncompress(compressed));
    std::string viaLiblzma;
    ASSERT_TRUE(testsupport::lzmaAloneDecode(compressed, viaLiblzma));
    EXPECT_EQ(row.data, viaLiblzma);
  }
  // A round trip alone would also pass if the data were merely stored. This requires 1 MiB to
  // shrink below a sixteenth.
  EXPECT_LT(Compression::compress(repetitive(1 << 20)).size(), 64u * 1024);
}

TEST(CompressionTest, RefusesAnythingButAWholeWellFormedValue) {
  std::string const good = Compression::compress(repetitive(5000));
  auto withLength = [&good](unsigned long long length) {
    std::string bytes = good;
    // Replaces only the length, at offset 5 after the properties. 4999 is 0x1387, so byte 5
    // becomes 87 and byte 6 becomes 13.
    for (int i = 0; i < 8; ++i) bytes[5 + i] = static_cast<char>(length >> (8 * i));
    return bytes;
  };
  std::string flipped = good;
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  flipped[flipped.size() / 2] ^= 0x55;
  std::string badProperties = good;
  badProperties[0] = static_cast<char>(0xFF);

  struct Row {
    char const* name;
    std::string bytes;
  } const rows[] = {
      {"empty", ""},
      {"shorter than the header", good.substr(0, 12)},
      {"header only", good.substr(0, vnt::compress_header_size)},
      {"declared length over 64 MiB", withLength((64ull << 20) + 1)},
      {"declared length far over the limit", withLength(~0ull)},
      {"declared length at the limit, stream too short", withLength(64ull << 20)},
      {"declared length one short", withLength(4999)},
      {"declared length one long", withLength(5001)},
      {"stream cut short", good.substr(0, good.size() - 4)},
      {"damaged stream", flipped},
      {"impossible properties", badProperties},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(Compression::uncompress(row.bytes), vnt::Exception);
  }
}

// What no reader would uncompress is never written.
TEST(CompressionTest, RefusesToCompressMoreThanReadersUncompress) {
  // One byte over the limit: 64 MiB is 67108864, hence the 67108865 in the message.
  std::string const over(static_cast<size_t>(vnt::compress_max_size) + 1, 'x');
  try {
    Compression::compress(over);
    ADD_FAILURE() << "compressed";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Compression::compress: length 67108865 over the limit", e.what());
  }
}

}  // namespace
