/*
 * Pins down the exact results of the string helpers, from number text, trimming and splitting
 * through conversion between Unicode forms to number scanning and printf into strings, and of
 * Math::round at the end. Most tests walk a table of inputs and expected outputs and print the
 * failing case. Bytes and code units are written as hex numbers, so the results don't depend on
 * the encoding of the source.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lang/String.h"

namespace {

namespace str = lang::string;
using str::UTF16String;
using str::UTF32String;

TEST(String, NumberTextHasFixedCForms) {
  EXPECT_EQ("-7", str::to_string(-7));
  EXPECT_EQ("-7", str::to_string(-7L));
  // The smallest value has no positive counterpart in its type, so simply negating it to print the
  // digits would overflow.
  EXPECT_EQ("-9223372036854775808", str::to_string(LLONG_MIN));
  EXPECT_EQ("4294967295", str::to_string(UINT_MAX));
  EXPECT_EQ("18446744073709551615", str::to_string(ULLONG_MAX));
  EXPECT_EQ("18446744073709551615", str::to_string(static_cast<unsigned long>(ULONG_MAX)));
  EXPECT_EQ("0.100000", str::to_string(0.1f));
  EXPECT_EQ("1.500000", str::to_string(1.5));
  // Floating values get six decimals and no exponent, however large they are.
  EXPECT_EQ("100000000000000000000.000000", str::to_string(1e20));
  EXPECT_EQ("-2.250000", str::to_string(-2.25L));
}

TEST(String, CaseFoldingTouchesAsciiLettersOnly) {
  // C3 89 is one accented capital letter in UTF-8 and FF is not valid UTF-8 at all. Both must come
  // through byte for byte.
  std::string const mixed = "AbC-z\xC3\x89\xFF";
  EXPECT_EQ("abc-z\xC3\x89\xFF", str::tolower(mixed));
  EXPECT_EQ("ABC-Z\xC3\x89\xFF", str::toupper(mixed));
}

TEST(String, TrimRemovesSpaceTabAndLineEndsOnly) {
  struct Case {
    char const* in;
    char const* out;
  };
  // Vertical tab and form feed stay, although isspace() would count them as white space.
  std::vector<Case> const cases = {
      {" \t\r\n x y \n", "x y"}, {" \t\r\n", ""}, {"", ""}, {"\vx\v", "\vx\v"}, {"\fx ", "\fx"}, {"abc", "abc"},
  };
  for (auto const& c : cases) EXPECT_EQ(c.out, str::trim(c.in)) << '"' << c.in << '"';
}

TEST(String, SplitKeepsEmptyPieces) {
  struct Case {
    char const* text;
    char const* delimiter;
    std::vector<std::string> pieces;
  };
  // n delimiters give n + 1 pieces: the three commas of "a,,b," make four, the last one empty. In
  // "a---b" the search goes on after the first two dashes, which leaves "-b".
  std::vector<Case> const cases = {
      {"a,,b,", ",", {"a", "", "b", ""}},
      {"", ",", {""}},
      {"a--b", "--", {"a", "b"}},
      {"a---b", "--", {"a", "-b"}},  // occurrences do not overlap
      {"abc", "x", {"abc"}},
      {",a", ",", {"", "a"}},
      {"a,b", "", {"a,b"}},  // empty delimiter: the whole text
      {"", "", {""}},
  };
  for (auto const& c : cases) EXPECT_EQ(c.pieces, str::split(c.text, c.delimiter)) << c.text << " / " << c.delimiter;
}

TEST(String, UTF8ToOtherFormsSkipsUndecodableBytes) {
  struct Case {
    std::string utf8;
    UTF16String utf16;
    UTF32String utf32;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow, and the
  // letter b is one. For 1F600, subtracting 10000 leaves F600; its upper ten bits, 3D, give D83D
  // and its lower ten, 200, give DE00.
  std::vector<Case> const cases = {
      {"a\xFF"
       "b",
       {0x61, 0x62},
       {0x61, 0x62}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, {0x1F600}},
      {"\xC3\xA9t\xC3\xA9", {0xE9, 0x74, 0xE9}, {0xE9, 0x74, 0xE9}},
      {"x\xE2\x82", {0x78}, {0x78}},  // cut sequence: lead skipped, then 0x82 as a bad lead
      {"\x80z", {0x7A}, {0x7A}},
      {"\xF4\x90\x80\x80!", {0x21}, {0x110000, 0x21}},  // beyond UTF-16: dropped there only
      {"", {}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Case const& c = cases[i];
    EXPECT_EQ(c.utf16, str::toUTF16string(c.utf8)) << "case " << i;
    EXPECT_EQ(c.utf32, str::toUTF32string(c.utf8)) << "case " << i;
    // The wide string is expected to hold one element per code point, just like the UTF-32 form,
    // so wchar_t must be wide enough for 0x110000.
    EXPECT_EQ(std::wstring(c.utf32.begin(), c.utf32.end()), str::towstring(c.utf8)) << "case " << i;
  }
}

TEST(String, UTF16ToOtherFormsDropsBrokenSurrogates) {
  struct Case {
    UTF16String utf16;
    std::string utf8;
    UTF32String utf32;
  };
  // The two halves are treated differently: a high surrogate without its partner disappears, while
  // a lone low one passes as an ordinary value and becomes the three bytes ED B0 80.
  std::vector<Case> const cases = {
      {{0x61, 0xD83D, 0xDE00, 0x62}, "a\xF0\x9F\x98\x80"
                                     "b",
       {0x61, 0x1F600, 0x62}},
      {{0x61, 0xD83D}, "a", {0x61}},               // lone high surrogate at the end
      {{0xDC00, 0x41}, "\xED\xB0\x80"
                       "A",
       {0xDC00, 0x41}},                            // lone low surrogate kept as its value
      {{0xE9}, "\xC3\xA9", {0xE9}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Case const& c = cases[i];
    EXPECT_EQ(c.utf8, str::toUTF8string(c.utf16)) << "case " << i;
    EXPECT_EQ(c.utf32, str::toUTF32string(c.utf16)) << "case " << i;
    EXPECT_EQ(std::wstring(c.utf32.begin(), c.utf32.end()), str::towstring(c.utf16)) << "case " << i;
  }
}

TEST(String, CodePointStringsEncodeOrDropEachElement) {
  UTF32String const points = {0x41, 0xE9, 0x1F600, 0x1FFFFF, 0x200000, 0x80000000u};
  // UTF-8 holds up to 0x1FFFFF; negative (0x80000000 and up) and larger values go.
  EXPECT_EQ("A\xC3\xA9\xF0\x9F\x98\x80\xF7\xBF\xBF\xBF", str::toUTF8string(points));
  // UTF-16 ends at 0x10FFFF, so 0x1FFFFF is dropped here although UTF-8 kept it in four bytes.
  EXPECT_EQ((UTF16String{0x41, 0xE9, 0xD83D, 0xDE00}), str::toUTF16string(points));
  std::wstring const wide = str::towstring(points);
  // Going to wide characters drops nothing: all six elements survive, even those that neither
  // UTF-8 nor UTF-16 can hold.
  ASSERT_EQ(points.size(), wide.size());
  EXPECT_EQ(points, str::toUTF32string(wide));
  EXPECT_EQ(str::toUTF8string(points), str::toUTF8string(wide));
  EXPECT_EQ(str::toUTF16string(points), str::toUTF16string(wide));
  // Round trip of real text through every form.
  std::string const text = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80";
  // The text has sequences of two, three and four bytes, so each multi-byte length is covered.
  EXPECT_EQ(text, str::toUTF8string(str::toUTF16string(text)));
  EXPECT_EQ(text, str::toUTF8string(str::towstring(text)));
  EXPECT_EQ(text, str::toUTF8string(str::toUTF32string(str::toUTF16string(text))));
}

struct ScanCase {
  char const* text;
  double value;
  int error;
  // Offset of the first character not read, or of the last character when the text ends with the
  // number: 9 for the x in "  -12.5e2xyz", but 1 for "12", not 2.
  int endOffset;
};

TEST(String, ScanDoubleTable) {
  double const inf = std::numeric_limits<double>::infinity();
  // An exponent cut off by the end of the text ("1e", "1e+") gives 0.0 with error 0, while a wrong
  // character in its place ("1e+x") gives 763. "abc" also reports 0, so a zero error does not
  // prove that a number was read.
  std::vector<ScanCase> const cases = {
      {"  -12.5e2xyz", -1250.0, 0, 9},
      {"12", 12.0, 0, 1},
      {"1e5", 100000.0, 0, 2},
      {"1e5 ", 100000.0, 0, 3},
      {".5", 0.5, 0, 1},
      {"+3.25", 3.25, 0, 4},
      {"2.D1", 20.0, 0, 3},
      {"25E-2", 0.25, 0, 4},
      {"abc", 0.0, 0, 0},
      {"1e+x", 0.0, 763, 3},
      {"1e", 0.0, 0, 1},
      {"1e+", 0.0, 0, 2},
      {".x", 0.0, 738, 1},
      {".", 0.0, 0, 0},
      {"-", 0.0, 0, 0},
      {"", 0.0, 0, 0},
      {"   ", 0.0, 0, 2},
      {"-1e400", -inf, 0, 5},
      {"1e400", inf, 0, 4},
      {"1e-400", 0.0, 0, 5},
      {"0e400", 0.0, 0, 4},
      {"\t\n42,5", 42.0, 0, 4},  // a comma never counts as a decimal point
  };
  for (auto const& c : cases) {
    char const* end = nullptr;
    // Starts at a value no case expects, which shows that scanDouble writes the error on success
    // too.
    int error = -1;
    double v = str::scanDouble(c.text, &end, &error);
    EXPECT_EQ(c.value, v) << '"' << c.text << '"';
    EXPECT_EQ(c.error, error) << '"' << c.text << '"';
    EXPECT_EQ(c.endOffset, end - c.text) << '"' << c.text << '"';
  }
  EXPECT_EQ(5.0, str::scanDouble("5", nullptr, nullptr));
}

TEST(String, ScanDoubleUsesPlaceValuesBeyondTheTable) {
  double expected = 0.0;
  char const digits[] = "1234567890123456789";
  double place = 0.0;
  for (int k = 0; k < 19; ++k) {
    // The table serves the first 18 decimals, down to 1e-18. The 19th place is that value times
    // 0.1.
    place = k < 18 ? str::FRAC_TABLE[k] : place * 0.1;
    expected += (digits[k] - '0') * place;
  }
  EXPECT_EQ(1e-18, str::FRAC_TABLE[17]);
  // An exact comparison: the sum above must add the same products in the same order as the
  // scanner, since rounding depends on both.
  EXPECT_EQ(expected, str::scanDouble("0.1234567890123456789", nullptr, nullptr));
}

TEST(String, ScanStringCopiesTheFirstWordCut) {
  char buffer[4];
  char const* text = "  hello world";
  char const* end = nullptr;
  // The buffer has room for three characters and the zero.
  EXPECT_EQ(3, str::scanString(text, buffer, sizeof buffer, &end));
  EXPECT_STREQ("hel", buffer);
  // The end lies behind the whole word, 2 spaces + 5 letters = 7, although only "hel" was copied.
  // The next call thus starts at "world" and not at "lo".
  EXPECT_EQ(text + 7, end);
  char big[32];
  EXPECT_EQ(5, str::scanString(end, big, sizeof big, &end));
  EXPECT_STREQ("world", big);
  EXPECT_EQ('\0', *end);
  EXPECT_EQ(0, str::scanString(" \t", big, sizeof big, nullptr));
  EXPECT_STREQ("", big);
  // A size of 1 leaves room for the zero alone, so nothing is copied.
  EXPECT_EQ(0, str::scanString("abc", big, 1, nullptr));
  EXPECT_STREQ("", big);
}

TEST(String, PrintfIntoStrings) {
  // The old content is longer than the result, so the string must also shrink to the 5 characters
  // written.
  std::string out(100, 'x');
  EXPECT_EQ(5, lang::strprintf(out, "%d-%s", 12, "ab"));
  EXPECT_EQ("12-ab", out);
  std::string empty;
  std::string const longText(3000, 'L');
  EXPECT_EQ(3002, lang::strprintf(empty, "<%s>", longText.c_str()));
  EXPECT_EQ("<" + longText + ">", empty);
  EXPECT_EQ("0.5 ff", lang::strprintf("%g %x", 0.5, 255u));
  std::string exact(5, '.');  // one byte short of the text and its zero
  EXPECT_EQ(5, lang::strprintf(exact, "%s", "hello"));
  EXPECT_EQ("hello", exact);
  char buffer[4];
  // Returns the length the full text needs, 6, and not the 3 characters stored, so a result of at
  // least the buffer size means the text was cut.
  EXPECT_EQ(6, lang::snprintf(buffer, sizeof buffer, "%s", "abcdef"));
  EXPECT_STREQ("abc", buffer);
}

TEST(String, PrintfFailureEmptiesTheString) {
  // A wide string that cannot be converted to multibyte text in the C locale makes
  // printf fail with an encoding error.
  std::string out = "previous";
  wchar_t const bad[] = {0x1F600, 0};
  EXPECT_LT(lang::strprintf(out, "%ls", bad), 0);
  EXPECT_EQ("", out);
  // This form returns no error code, so a failure can only be seen as an empty string.
  EXPECT_EQ("", lang::strprintf("%ls", bad));
}

TEST(Math, RoundHalvesUpwards) {
  struct Case {
    float in;
    int out;
  };
  // Halves go towards positive infinity, so -2.5 becomes -2 and not -3. Values outside the range
  // of int stop at its limits, where a plain cast would be undefined.
  std::vector<Case> const cases = {{2.5f, 3},   {-2.5f, -2}, {-0.5f, 0},         {1.49f, 1},
                                   {-1.5f, -1}, {0.0f, 0},   {1e20f, INT_MAX},   {-1e20f, INT_MIN}};
  for (auto const& c : cases) EXPECT_EQ(c.out, lang::Math::round(c.in)) << c.in;
  // NaN has no nearest integer and is given as 0.
  EXPECT_EQ(0, lang::Math::round(std::nanf("")));
}

}  // namespace
