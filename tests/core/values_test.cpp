/*
 * Checks the small value types and text helpers: percent-encoding and query building, number and
 * language texts, the tagged Variant, the version constants and the exceptions. The expected
 * values are literals and the tests share no state. The encoder is tested twice, by chosen
 * examples and by a sweep over the byte values against its published set of unreserved characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "vnt/Exception.h"
#include "vnt/Utils.h"
#include "vnt/Variant.h"
#include "vnt/Version.h"

namespace {

TEST(Utils, URLEncodeKeepsOnlyUnreservedCharacters) {
  struct Case {
    // A std::string and not a C string, so that the row with a zero byte inside keeps its three
    // bytes; as a C string it would end after "a".
    std::string text;
    std::string encoded;
  } const cases[] = {
      {"a b&c=d", "a%20b%26c%3Dd"},
      {"~-._", "~-._"},
      {"\t", "%09"},
      {"\n", "%0A"},
      {"", ""},
      {"\xC3\xA9", "%C3%A9"},  // é in UTF-8
      {std::string("a\0b", 3), "a%00b"},
      {"+/?#", "%2B%2F%3F%23"},
      {"AZaz09", "AZaz09"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.encoded, vnt::Utils::URLEncode(c.text)) << c.text;
}

TEST(Utils, UnreservedSetIsTheRfcOne) {
  EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~", vnt::Utils::RFC_unreserved_chars);
  // Walks the 256 byte values and demands that a byte stays as it is exactly when it belongs to
  // the unreserved set. Where char is signed, values from 128 up are negative, so the sweep also
  // covers an encoder that forgets to convert to unsigned. The counter is an int because an
  // unsigned char would wrap before reaching 256.
  for (int c = 0; c < 256; ++c) {
    std::string const one(1, static_cast<char>(c));
    bool const unreserved = vnt::Utils::RFC_unreserved_chars.find(one) != std::string::npos;
    EXPECT_EQ(unreserved, vnt::Utils::URLEncode(one) == one) << c;
  }
}

// The first argument is the query so far, and the separator is added only when that text is not
// empty: "" gives "q=x%20y", and the next call appends "&n=1". An empty key and value still
// produce the "=".
TEST(Utils, PairsFoldIntoAQuery) {
  std::string text;
  text = vnt::Utils::urlEncodePairs(text, {"q", "x y"});
  text = vnt::Utils::urlEncodePairs(text, {"n", "1"});
  EXPECT_EQ("q=x%20y&n=1", text);
  EXPECT_EQ("=", vnt::Utils::urlEncodePairs("", {"", ""}));
}

TEST(Utils, NumberAndBooleanTexts) {
  EXPECT_EQ("0", vnt::Utils::uint64_to_string(0));
  EXPECT_EQ("18446744073709551615", vnt::Utils::uint64_to_string(18446744073709551615ull));
  EXPECT_EQ("1000", vnt::Utils::uint64_to_string(1000));
  EXPECT_EQ("true", vnt::Utils::boolean_to_string(true));
  EXPECT_EQ("false", vnt::Utils::boolean_to_string(false));
  EXPECT_EQ("0", vnt::Utils::getOffsetFromUTC());
}

TEST(Utils, PreferredLanguageFallsBackToThePlatforms) {
  EXPECT_EQ("de_DE", vnt::Utils::getPreferredLanguage("de_DE"));
  EXPECT_EQ("en_EN", vnt::Utils::getPreferredLanguage(""));
}

TEST(Variant, EachKindReadsBackOnlyAsItself) {
  using vnt::Variant;
  EXPECT_EQ(Variant::VARIANT_NONE, Variant().getVariantType());
  EXPECT_EQ(Variant::VARIANT_STRING, Variant("x").getVariantType());
  EXPECT_EQ(Variant::VARIANT_STRING, Variant(std::string("x")).getVariantType());
  EXPECT_EQ(Variant::VARIANT_BOOL, Variant(true).getVariantType());
  EXPECT_EQ(Variant::VARIANT_INTEGER, Variant(5).getVariantType());
  EXPECT_EQ(Variant::VARIANT_INTEGER, Variant(5LL).getVariantType());
  EXPECT_EQ(Variant::VARIANT_DOUBLE, Variant(2.5).getVariantType());

  EXPECT_EQ("x", Variant("x").stringValue());
  EXPECT_TRUE(Variant(true).boolValue());
  EXPECT_EQ(5, Variant(5).intValue());
  EXPECT_EQ(5, Variant(5LL).intValue());
  EXPECT_EQ(-1, Variant(-1).intValue());  // sign-extended
  // 2^53 + 1 is the first positive integer a double cannot hold, so this fails if integers are
  // ever stored or passed as doubles.
  EXPECT_EQ(9007199254740993LL, Variant(9007199254740993LL).intValue());
  EXPECT_DOUBLE_EQ(2.5, Variant(2.5).doubleValue());

  // Runs a read that must throw and checks both the message and the default status -1. The
  // parameter is auto so that each lambda can be passed directly.
  auto expectInvalid = [](auto read) {
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (vnt::Exception const& e) {
      EXPECT_STREQ("Invalid type for Variant", e.what());
      EXPECT_EQ(-1, e.getStatus());
    }
  };
  // Kinds are not converted, not even an integer to a double or the text "1" to a number; a reader
  // must ask for the kind that was stored.
  expectInvalid([] { Variant(5).doubleValue(); });
  expectInvalid([] { Variant().stringValue(); });
  expectInvalid([] { Variant(true).intValue(); });
  expectInvalid([] { Variant(1.0).boolValue(); });
  expectInvalid([] { Variant("1").intValue(); });
  // VARIANT_NONE is compared like the other kinds and does not mean "any kind".
  expectInvalid([] { Variant(5).validateType(Variant::VARIANT_NONE); });
}

TEST(Variant, CopiesKeepKindAndValue) {
  vnt::Variant a("text");
  vnt::Variant b(7);
  // The target held an integer before, so the assignment has to replace the kind along with the
  // value; the move to a double further down checks the same from a string.
  b = a;
  EXPECT_EQ("text", b.stringValue());
  vnt::Variant c(b);
  EXPECT_EQ(vnt::Variant::VARIANT_STRING, c.getVariantType());
  c = vnt::Variant(3.0);
  EXPECT_DOUBLE_EQ(3.0, c.doubleValue());
}

TEST(Version, ConstantsCarryNumbersAndText) {
  EXPECT_STREQ("2.0.0.0", vnt::sdkVersion.toString());
  EXPECT_EQ(2, vnt::sdkVersion.major);
  EXPECT_STREQ("1.4.35.0", vnt::engineVersion.toString());
  EXPECT_EQ(1, vnt::engineVersion.major);
  EXPECT_EQ(4, vnt::engineVersion.minor);
  EXPECT_EQ(35, vnt::engineVersion.revision);
  EXPECT_EQ(0, vnt::engineVersion.hotfix);
  vnt::Version v;
  EXPECT_EQ(0, v.major + v.minor + v.revision + v.hotfix);
  EXPECT_STREQ("", v.toString());
}

TEST(Exception, CarriesMessageAndStatus) {
  vnt::Exception plain("gone");
  EXPECT_EQ(-1, plain.getStatus());
  EXPECT_STREQ("gone", plain.what());
  vnt::Exception withStatus("not found", 404);
  EXPECT_EQ(404, withStatus.getStatus());
  EXPECT_STREQ("not found", withStatus.what());
  vnt::VelkoLoginRequiredException login("login");
  EXPECT_EQ(-1, login.getStatus());
  // Reading through the base reference shows that a handler for std::runtime_error also gets the
  // message of the derived type.
  std::runtime_error const& base = login;
  EXPECT_STREQ("login", base.what());
  vnt::LoginInProgressException busy("busy");
  EXPECT_EQ(-1, static_cast<vnt::Exception const&>(busy).getStatus());
}

}  // namespace
