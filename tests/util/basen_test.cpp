/*
 * Checks the hex and base-64 codecs against fixed tables, by decoding what they encoded and, for
 * base 64, against libcrypto's encoder. One helper builds raw byte strings from integers, and
 * another turns a thrown lang::Exception into its message, so that refused characters compare as
 * plain text. The last test drives the BaseN template directly, with its own alphabet and output
 * iterators.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "Hex.h"
#include "lang/Exception.h"
#include "util/BaseN.h"

using codecs_test::patternBytes;

namespace {

// Appends value by value, so a 0x00 is kept where a conversion from a C string would end.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A decoder that accepts the text yields "no exception", which matches no expected message, so a
// missing throw fails the comparison. Exceptions of other types pass through to the test.
std::string decodeError(std::string (*decode)(std::string const&), std::string const& text) {
  try {
    decode(text);
  } catch (lang::Exception const& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace

TEST(Base16, EncodesUpperCaseAndDecodesLeniently) {
  EXPECT_EQ(util::Base16::encode(bytes({0x00, 0xAB, 0xFF})), "00ABFF");
  EXPECT_EQ(util::Base16::encode(""), "");
  EXPECT_EQ(util::Base16::decode("00ABFF"), bytes({0x00, 0xAB, 0xFF}));
  EXPECT_EQ(util::Base16::decode("00ABF"), bytes({0x00, 0xAB}));  // an odd last digit is dropped
  EXPECT_EQ(util::Base16::decode("00 AB\r\nFF"), bytes({0x00, 0xAB, 0xFF}));
  EXPECT_EQ(util::Base16::decode(""), "");

  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(util::Base16::decode(util::Base16::encode(all)), all);
}

TEST(Base16, LowerCaseDigitsAreBadCharacters) {
  EXPECT_EQ(decodeError(util::Base16::decode, "00abff"), "BaseN::decode: Bad character in input: 97");
  EXPECT_EQ(decodeError(util::Base16::decode, "0G"), "BaseN::decode: Bad character in input: 71");
  // The byte must be reported as 255; widened as a signed char it would read -1.
  EXPECT_EQ(decodeError(util::Base16::decode, std::string("\xFF")), "BaseN::decode: Bad character in input: 255");
}

// RFC 4648 section 10 vectors, and the URL-safe characters for 62 and 63.
TEST(Base64, EncodesRfc4648VectorsWithTheUrlSafeAlphabet) {
  // 0xFB 0xFF splits into the six-bit groups 62, 63 and 60, the last filled up with two zero bits,
  // hence "-_8" and one '='.
  struct Row {
    std::string plain;
    char const* text;
  } const rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {bytes({0xFB, 0xFF}), "-_8="},
      {bytes({0xFB, 0xEF, 0xBE}), "----"},
      {bytes({0xFF, 0xFF, 0xFF}), "____"},
      {bytes({0x00}), "AA=="},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(util::Base64::encode(r.plain), r.text);
    EXPECT_EQ(util::Base64::decode(r.text), r.plain);
  }
}

TEST(Base64, DecodesLeniently) {
  struct Row {
    char const* text;
    std::string plain;
  } const rows[] = {
      {"Zm\n9 v", "foo"},      // line breaks and spaces are skipped
      {" Z\r\nm 9v\n", "foo"},
      {"Zg==Zm9v", "ffoo"},    // '=' ends only its own group
      {"Zg=Zm9v", "ffoo"},
      {"Zg", "f"},             // padding is optional
      {"Zm8", "fo"},
      {"Z", ""},               // six bits make no byte
      {"Zh==", "f"},           // spare bits are dropped
      {"====", ""},
      {"Zm9vYmFy====", "foobar"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(util::Base64::decode(r.text), r.plain);
  }
  // 'Z' and 'h' are 25 and 33, twelve bits of which 0x66 takes eight; the four left over, 0001,
  // are lost, so encoding again gives 'g' (32).
  EXPECT_EQ(util::Base64::encode(util::Base64::decode("Zh==")), "Zg==");
}

TEST(Base64, CharactersOutsideTheAlphabetThrow) {
  struct Row {
    std::string text;
    int value;
  } const rows[] = {{"Zm9\tv", 9}, {"Zm9+", 43}, {"Zm9/", 47}, {"Zm.v", 46}, {std::string("Zm9\x80", 4), 128}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(decodeError(util::Base64::decode, r.text),
              "BaseN::decode: Bad character in input: " + std::to_string(r.value));
  }
}

TEST(Base64, AgreesWithOpenSslOnRandomInputsOfManyLengths) {
  for (size_t length = 0; length < 300; length += (length < 70 ? 1 : 37)) {
    SCOPED_TRACE(length);
    auto const raw = patternBytes(length, unsigned(length));
    std::string const plain(raw.begin(), raw.end());
    // EVP_EncodeBlock also writes a terminating NUL, so 4 input bytes need 9 bytes here; it
    // returns 8, and the resize cuts the NUL off.
    std::string expected(4 * ((length + 2) / 3) + 1, '\0');
    int const n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&expected[0]), raw.data(), static_cast<int>(length));
    expected.resize(size_t(n));
    // libcrypto uses the standard alphabet, which differs in the characters for 62 and 63.
    for (char& c : expected) c = c == '+' ? '-' : c == '/' ? '_' : c;
    ASSERT_EQ(util::Base64::encode(plain), expected);
    ASSERT_EQ(util::Base64::decode(expected), plain);
  }
}

TEST(BaseN, TemplateRunsOverAnyIteratorsAndAlphabet) {
  // Base16 refuses these lower-case digits, so a pass shows that the alphabet comes from the
  // constructor.
  util::BaseN<1, 2> const lower("0123456789abcdef");
  std::string const in = bytes({0xDE, 0xAD});
  std::string text;
  lower.encode(in.begin(), in.end(), std::back_inserter(text));
  EXPECT_EQ(text, "dead");
  std::string back;
  lower.decode(text.begin(), text.end(), std::back_inserter(back));
  EXPECT_EQ(back, in);
}
