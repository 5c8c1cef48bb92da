/*
 * Checks the text that JSON::toString() produces: compact and readable layout, string escapes and
 * number format. Layouts run as parameterized cases and the rest as tables or loops. Number text
 * is held against lang::snprintf with %.16g as the reference, over fixed, random and boundary
 * values, so a change to the number writer must keep that format to the last digit. A final test
 * parses readable text back and compares the values.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "lang/Printf.h"
#include "util/JSON.h"

namespace {

using util::JSON;

JSON layoutExample() {
  JSON value;
  value["list"][0ul] = 1;
  value["list"][1ul] = true;
  value["list"][2ul] = JSON();
  value["name"] = "x";
  // An empty map makes this member an empty Object; a default JSON would be Null and print as
  // null.
  value["obj"] = std::map<std::string, JSON>();
  return value;
}

struct Written {
  char const* name;
  JSON value;
  std::string compact;
  std::string readable;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name for a parameter in
// place of its raw bytes.
void PrintTo(Written const& c, std::ostream* os) { *os << c.name; }

class WriterLayouts : public testing::TestWithParam<Written> {};

TEST_P(WriterLayouts, WritesCompactAndReadableText) {
  EXPECT_EQ(GetParam().compact, GetParam().value.toString(false));
  EXPECT_EQ(GetParam().readable, GetParam().value.toString(true));
}

// In readable form an empty container still gets an inner line holding only the indentation of its
// contents, so {} becomes a brace, a line with one tab, and a brace. The lambda at the end turns
// each name into part of the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Json, WriterLayouts,
    testing::Values(Written{"Null", JSON(), "null", "null"}, Written{"True", JSON(true), "true", "true"},
                    Written{"RootString", JSON("a"), "\"a\"", "\"a\""},
                    Written{"EmptyObject", JSON(std::map<std::string, JSON>()), "{}", "{\n\t\n}"},
                    Written{"EmptyArray", JSON(std::vector<JSON>()), "[]", "[\n\t\n]"},
                    Written{"EmptyKey", JSON().parse("{\"\":1}"), "{\"\":1}", "{\n\t\"\": 1\n}"},
                    Written{"Example", layoutExample(), "{\"list\":[1,true,null],\"name\":\"x\",\"obj\":{}}",
                            "{\n"
                            "\t\"list\": [\n"
                            "\t\t1,\n"
                            "\t\ttrue,\n"
                            "\t\tnull\n"
                            "\t],\n"
                            "\t\"name\": \"x\",\n"
                            "\t\"obj\": {\n"
                            "\t\t\n"
                            "\t}\n"
                            "}"}),
    [](testing::TestParamInfo<Written> const& info) { return std::string(info.param.name); });

TEST(JsonWriter, EscapesEverythingOutsidePrintableAscii) {
  // Characters outside printable ASCII become UTF-16 escapes with uppercase hex digits. U+1F600
  // needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give D83D and
  // lower ten bits 0x200 give DE00. The slash is escaped as well, and keys go through the same
  // rules as values.
  struct Case {
    std::string text;
    std::string written;
  } const cases[] = {
      {"plain text", "\"plain text\""},
      {"a/b", "\"a\\/b\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"\x01\x0B\x1F", "\"\\u0001\\u000B\\u001F\""},
      {"\x7F", "\"\\u007F\""},
      {"\xC3\xA9", "\"\\u00E9\""},
      {"\xE2\x82\xAC", "\"\\u20AC\""},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
      {"x\xC3\xA9/\n", "\"x\\u00E9\\/\\n\""},
      // Undecodable bytes are dropped by the UTF-16 conversion.
      {"a\xFF" "b", "\"ab\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.written, JSON(c.text).toString(false)) << c.text;
    JSON keyed;
    keyed[c.text] = 1;
    EXPECT_EQ("{" + c.written + ":1}", keyed.toString(false)) << "key " << c.text;
  }
}

TEST(JsonWriter, WritesNumbersAsSixteenDigitDoubles) {
  // Text comes from the double, not the integer, so 2^53 + 1 is written as 9007199254740992. 10^15
  // has 16 digits and stays plain, while 10^16 needs 17 and takes the exponent form. NaN and the
  // infinities have no JSON number and become null.
  struct Case {
    JSON value;
    char const* written;
  } const cases[] = {
      {JSON(1), "1"},
      {JSON(2.5), "2.5"},
      {JSON(0.1), "0.1"},
      {JSON(1e21), "1e+21"},
      {JSON(1e-7), "1e-07"},
      {JSON(1234567890123456789LL), "1.234567890123457e+18"},
      {JSON(-0.0), "-0"},
      {JSON(9007199254740993LL), "9007199254740992"},
      {JSON(1000000000000000LL), "1000000000000000"},
      {JSON(10000000000000000LL), "1e+16"},
      {JSON(std::numeric_limits<double>::max()), "1.797693134862316e+308"},
      {JSON(std::numeric_limits<double>::denorm_min()), "4.940656458412465e-324"},
      {JSON(std::numeric_limits<double>::quiet_NaN()), "null"},
      {JSON(std::numeric_limits<double>::infinity()), "null"},
      {JSON(-std::numeric_limits<double>::infinity()), "null"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.written, c.value.toString(false));
}

TEST(JsonWriter, NumberTextMatchesPrintfG16) {
  std::mt19937_64 random(12345);
  std::uniform_int_distribution<int> decimalExponent(-30, 30);
  std::uniform_int_distribution<int> binaryExponent(-90, 60);
  int const count = 60000;
  for (int i = 0; i < count; ++i) {
    uint64_t const bits = random();
    double value;
    switch (i % 4) {
      case 0: std::memcpy(&value, &bits, sizeof value); break;  // any bit pattern
      case 1:
        // The mask keeps the shift between 0 and 63, below the width of the type, and spreads the
        // values over many magnitudes.
        value = static_cast<double>(static_cast<int64_t>(bits) >> (bits & 63)) * std::pow(10.0, decimalExponent(random));
        break;
      // Dropping 11 bits leaves 53, which a double holds exactly, so the value is a random
      // significand scaled by a power of two.
      case 2: value = std::ldexp(static_cast<double>(bits >> 11), binaryExponent(random) - 53); break;
      // Takes the double next to a whole number on the side of zero, where rounding to 16 digits
      // may carry.
      default: value = std::nextafter(std::round(static_cast<double>(bits >> (bits & 63))), 0.0); break;
    }
    // Random bit patterns include NaN and infinities, which are written as null and not as printf
    // would write them.
    if (!std::isfinite(value)) continue;
    char expected[64];
    lang::snprintf(expected, sizeof expected, "%.16g", value);
    ASSERT_EQ(expected, JSON(value).toString(false));
  }
  // Whole numbers of every length around 10^15, where the digits take over from
  // the exponent form, and their neighbours.
  for (double power = 1; power <= 1e17; power *= 10) {
    for (double value : {power - 1, power, power + 1, -power, -power + 1, power * 0.5, power + 0.5}) {
      char expected[64];
      lang::snprintf(expected, sizeof expected, "%.16g", value);
      ASSERT_EQ(expected, JSON(value).toString(false)) << expected;
    }
  }
}

TEST(JsonWriter, NumberTextRoundsLikePrintfAtTiesAndBoundaries) {
  // 1234567890123456.5 lies exactly halfway between two 16-digit numbers, so it tests the tie
  // rule. 9999999999999999.0 is already 1e16 once stored as a double. 0.0001 is the last power of
  // ten written plainly; 1e-5 takes the exponent form.
  double const values[] = {1234567890123456.5, 1234567890123457.5, 999999999999999.95, 9999999999999999.0,
                           9999999999999998.0, 0.1, 0.3, 2.0 / 3.0, 1e-5, 9.99999999999999e-6, 0.0001, 0.00001234,
                           1e15 + 0.5, 1e16, 1e-4, 123456.789, 5e-324, 1.5e300, -2.5e-7, 0.5, 100, 1e15, 4503599627370495.5};
  for (double value : values) {
    for (double sign : {1.0, -1.0}) {
      char expected[64];
      lang::snprintf(expected, sizeof expected, "%.16g", sign * value);
      EXPECT_EQ(expected, JSON(sign * value).toString(false));
    }
  }
}

TEST(JsonWriter, ReadableTextParsesToTheSameValue) {
  JSON value;
  value.parse("{\"a\":[1,[2,{}],{\"b\":null}],\"c\":{\"d\":\"e\"}}");
  EXPECT_TRUE(JSON().parse(value.toString(true)) == value);
}

}  // namespace
