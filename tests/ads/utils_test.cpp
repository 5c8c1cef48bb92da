// The ad utilities.

#include <gtest/gtest.h>

#include "ads/Utils.h"
#include "ads/linux/VntAdsUtils.h"

namespace {

using vnt::ads::utils::getDisplayScale;
using vnt::ads::utils::startsWith;
using vnt::ads::utils::stringToInt;

// The text must be used up to its end and fit an int: "12abc" and "15 " give 0, and so does
// 2147483648, one past the greatest int. A result of 0 therefore does not tell "0" from refused
// text.
TEST(AdsUtilsTest, StringToIntTakesOnlyAWholeIntWithOptionalLeadingBlanksAndSign) {
  struct Case {
    char const* text;
    int value;
  };
  // The least int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int.
  for (Case const& c : {Case{"42", 42}, Case{"-7", -7}, Case{"+7", 7}, Case{" 15", 15}, Case{"\t15", 15},
                        Case{"15 ", 0}, Case{"3.5", 0}, Case{"", 0}, Case{" ", 0}, Case{"-", 0}, Case{"abc", 0},
                        Case{"12abc", 0}, Case{"0x10", 0}, Case{"2147483647", 2147483647},
                        Case{"-2147483648", -2147483647 - 1}, Case{"2147483648", 0}, Case{"-2147483649", 0},
                        Case{"99999999999999999999", 0}, Case{"1 2", 0}}) {
    EXPECT_EQ(stringToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

// An empty prefix matches even an empty text, a prefix longer than the text does not match, and
// case counts.
TEST(AdsUtilsTest, StartsWithComparesBytes) {
  struct Case {
    char const* text;
    char const* prefix;
    bool result;
  };
  for (Case const& c : {Case{"abc", "", true}, Case{"", "", true}, Case{"abc", "ab", true}, Case{"abc", "abc", true},
                        Case{"abc", "AB", false}, Case{"ab", "abc", false}, Case{"Set-Cookie: x", "Set-Cookie", true},
                        Case{"set-cookie: x", "Set-Cookie", false}}) {
    EXPECT_EQ(startsWith(c.text, c.prefix), c.result) << '"' << c.text << "\" \"" << c.prefix << '"';
  }
}

TEST(AdsUtilsTest, DisplayScaleIsTheDensityOver160) {
  // An unknown density (0) scales as the reference 96 does: a view is never made 0 wide.
  for (int ppi : {160, 320, 240, 0}) {
    vnt::ads::VntAdsUtils::Environment environment;
    environment.devicePPI = [ppi] { return ppi; };
    vnt::ads::VntAdsUtils::setEnvironment(environment);
    // 320 gives 2, 240 gives 1.5, and 0 falls back to 96 / 160 = 0.6.
    EXPECT_FLOAT_EQ(getDisplayScale(), (ppi > 0 ? ppi : 96) / 160.0f) << ppi;
  }
  // The environment is set through a static call and outlasts the test, so a default one replaces
  // the last density.
  vnt::ads::VntAdsUtils::setEnvironment(vnt::ads::VntAdsUtils::Environment());
}

}  // namespace
