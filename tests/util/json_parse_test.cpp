#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "util/JSON.h"
#include "vnt/BuildSettings.h"

namespace {

using util::JSON;

// Builds the message a tokenizer error carries, with the excerpt in quotes after the last label;
// conversion errors end after the reason and are spelled out in their own test.
std::string parseError(std::string const& reason, int line, std::string const& input) {
  return "Parsing JSON failed!\nReason: " + reason + "\nLine: " + std::to_string(line) + "\nInput: \"" + input + "\"";
}

// Input and the compact text of what it parses to.
struct Accepted {
  char const* name;
  std::string input;
  std::string compact;
};

void PrintTo(Accepted const& c, std::ostream* os) { *os << c.name; }

class ParseAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ParseAccepts, GivesExpectedDocument) {
  JSON value;
  ASSERT_NO_THROW(value.parse(GetParam().input)) << GetParam().input;
  EXPECT_EQ(GetParam().compact, value.toString(false)) << GetParam().input;
}

// Texts with an embedded NUL are given an explicit length, since a plain literal would end there.
// 0x1.8p1 is 1.5 times 2, hence 3. The case names become part of the test names, so they must keep
// to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Json, ParseAccepts,
    testing::Values(
        Accepted{"EmptyText", "", "null"},
        Accepted{"TextStartingWithNul", std::string("\0{}", 3), "null"},
        Accepted{"EmptyObject", "{}", "{}"},
        Accepted{"EmptyArray", "[]", "[]"},
        Accepted{"WhitespaceBetweenAndAfterTokens", "{ \"a\" :\t[ 1 ,\r\n2 ] }\n ", "{\"a\":[1,2]}"},
        Accepted{"MissingAndDoubledCommas", "{\"a\":1 \"b\":[1,,2,]}", "{\"a\":1,\"b\":[1,2]}"},
        Accepted{"LeadingComma", "[,1]", "[1]"},
        Accepted{"TrailingCommaInObject", "{\"a\":1,}", "{\"a\":1}"},
        Accepted{"MissingColon", "{\"a\" 1}", "{\"a\":1}"},
        Accepted{"RepeatedColons", "{:\"a\"::1}", "{\"a\":1}"},
        Accepted{"DanglingKeyDropped", "{\"a\"}", "{}"},
        Accepted{"DanglingKeyGoesToNextValue", "[{\"a\"},1]", "[{},1]"},
        Accepted{"LiteralsWithoutSeparator", "[truefalse]", "[true,false]"},
        Accepted{"NullFollowedByNumber", "[null1]", "[null,1]"},
        Accepted{"LeadingZeros", "[007]", "[7]"},
        Accepted{"LoneMinusIsZero", "[-]", "[0]"},
        Accepted{"SignThenFraction", "[-.5]", "[-0.5]"},
        Accepted{"TrailingPoint", "[1.]", "[1]"},
        Accepted{"HexWithExponentLetter", "[0x1E]", "[30]"},
        Accepted{"HexFloat", "[0x1.8p1]", "[3]"},
        Accepted{"OverflowToInfinityWritesNull", "[1e999]", "[null]"},
        Accepted{"RepeatedKeyLastWins", "{\"a\":1,\"a\":2}", "{\"a\":2}"},
        Accepted{"KeysInByteOrder", "{\"b\":1,\"a\":2,\"B\":3}", "{\"B\":3,\"a\":2,\"b\":1}"},
        Accepted{"Escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]"},
        Accepted{"NulEscapeTruncates", "[\"a\\u0000b\"]", "[\"a\"]"},
        Accepted{"NulAfterDocumentEndsText", std::string("{\"a\":[1]}\0garbage", 17), "{\"a\":[1]}"},
        Accepted{"NestedValues", "{\"o\":{\"x\":[true,null,\"s\",-2.5]}}", "{\"o\":{\"x\":[true,null,\"s\",-2.5]}}"},
        Accepted{"MaximumDepth", std::string(512, '[') + std::string(512, ']'),
                 std::string(512, '[') + std::string(512, ']')}),
    [](testing::TestParamInfo<Accepted> const& info) { return std::string(info.param.name); });

// Input and the full message of the ParseError, with its line and excerpt.
struct Rejected {
  char const* name;
  std::string input;
  std::string reason;
  int line;
  // Text from where the parser stopped up to the end of that line, cut at 80 bytes. The tokenizer
  // decodes escapes in place, so it shows the buffer as changed so far.
  std::string excerpt;
};

void PrintTo(Rejected const& c, std::ostream* os) { *os << c.name; }

class ParseRejects : public testing::TestWithParam<Rejected> {};

TEST_P(ParseRejects, ThrowsParseErrorAndLeavesValueUnchanged) {
  Rejected const& c = GetParam();
  JSON value;
  value["kept"] = 1;
  try {
    value.parse(c.input);
    FAIL() << "no error for " << c.input;
  } catch (JSON::ParseError const& e) {
    EXPECT_EQ(parseError(c.reason, c.line, c.excerpt), e.what());
    EXPECT_EQ(c.reason, e.getReason());
    EXPECT_EQ(c.line, e.getLine());
    EXPECT_EQ(c.excerpt, e.getInput());
  }
  EXPECT_EQ("{\"kept\":1}", value.toString(false));
}

// Longer than the 80 bytes an excerpt may have, so that the cut shows.
std::string const kLongLine(100, 'x');

// In the text \tb\q the tab replaces two bytes and b moves forward, but the old b stays in the
// buffer, so the excerpt reads tab, b, b, \q. A decoded newline likewise ends the excerpt, which
// is why only "a" is left of a\n\q. 0x10 is refused although 0x1E passes above, because only the
// latter contains an exponent letter. TooDeep stops at the 513th '[', which leaves room for 79
// closing brackets in the 80 bytes.
INSTANTIATE_TEST_SUITE_P(
    Json, ParseRejects,
    testing::Values(
        Rejected{"OneSpace", " ", "Unexpected character", 1, " "},
        Rejected{"WhitespaceBeforeRoot", " {}", "Unexpected character", 1, " {}"},
        Rejected{"NumberRoot", "5", "Unexpected character", 1, "5"},
        Rejected{"StringRoot", "\"a\"", "Unexpected character", 1, "\"a\""},
        Rejected{"TrueRoot", "true", "Unexpected character", 1, "true"},
        Rejected{"NullRoot", "null", "Unexpected character", 1, "null"},
        Rejected{"SecondRoot", "{} {}", "Second root. Only one root allowed", 1, "}"},
        Rejected{"MismatchedClose", "{}]", "Mismatch closing brace/bracket", 1, "]"},
        Rejected{"WrongCloser", "[}", "Mismatch closing brace/bracket", 1, "}"},
        Rejected{"ColonInArray", "[:]", "Unexpected character", 1, ":]"},
        Rejected{"CommentNotSupported", "[/*c*/]", "Unexpected character", 1, "/*c*/]"},
        Rejected{"LeadingPlus", "[+1]", "Unexpected character", 1, "+1]"},
        Rejected{"LeadingPoint", "[.5]", "Unexpected character", 1, ".5]"},
        Rejected{"BadLiteral", "{\"a\": tru}", "Unknown identifier", 1, "tru}"},
        Rejected{"ControlCharacterInString", "[\"ab\x01\"]", "Control characters not allowed in strings", 1,
                 "ab\x01\"]"},
        Rejected{"ShortUnicodeEscape", "[\"x\\u12G4\"]", "Bad unicode codepoint", 1, "\\u12G4\"]"},
        Rejected{"UnknownEscape", "[\"ab\\q\"]", "Unrecognized escape sequence", 1, "ab\\q\"]"},
        Rejected{"DecodedEscapeThenBadEscapeShowsDecodedText", "[\"\\tb\\q\"]", "Unrecognized escape sequence", 1,
                 "\tbb\\q\"]"},
        Rejected{"ExponentWithoutDigits", "[1e]", "Bad float number", 1, "1e]"},
        Rejected{"HexWithoutExponentLetter", "[0x10]", "Bad integer number", 1, "0x10]"},
        Rejected{"InfinityWord", "[-inf]", "Bad integer number", 1, "-inf]"},
        Rejected{"UnterminatedString", "[\"abc", "Not all objects/arrays have been properly closed", 1, ""},
        Rejected{"UnclosedArray", "[1,", "Not all objects/arrays have been properly closed", 1, ""},
        Rejected{"LineOfError", "{\"a\":1,\n\"b\":2,\n\"c\":tru}", "Unknown identifier", 3, "tru}"},
        Rejected{"EscapedNewlineDoesNotCountAsLine", "{\"a\":\"x\\ny\",\n\"b\":\nnul}", "Unknown identifier", 3,
                 "nul}"},
        Rejected{"EscapedNewlineBeforeBadEscapeInOneString", "[\"a\\n\\q\"]", "Unrecognized escape sequence", 1,
                 "a"},
        Rejected{"EscapedNewlineBeforeControlCharacterOnLineTwo", "[\n\"a\\nb\x01\"]",
                 "Control characters not allowed in strings", 2, "a"},
        Rejected{"UnicodeNewlineCountsAsLine", "[\"\\u000A\",\nbad]", "Unexpected character", 3, "bad]"},
        Rejected{"ExcerptStopsAtLineEnd", "[x\nmore]", "Unexpected character", 1, "x"},
        Rejected{"ExcerptAtMost80Bytes", "[" + kLongLine + "]", "Unexpected character", 1, kLongLine.substr(0, 80)},
        Rejected{"TooDeep", std::string(513, '[') + std::string(513, ']'),
                 "Nesting too deep. At most 512 levels allowed", 1,
                 "[" + std::string(79, ']')}),
    [](testing::TestParamInfo<Rejected> const& info) { return std::string(info.param.name); });

// These texts pass the tokenizer, so the error comes from conversion, which names the enclosing
// object by its key; the root has an empty name. In {"o":{"k":1,2}} the 2 follows a finished
// member, so "o" is named.
TEST(JsonParse, ValueWithoutKeyFailsInConversionWithLineZero) {
  struct Case {
    std::string input;
    std::string message;
  } const cases[] = {
      {"{1}", "Parsing JSON failed!\nReason: Object \"\" contains value without key"},
      {"{\"o\":{\"k\":1,2}}", "Parsing JSON failed!\nReason: Object \"o\" contains value without key"},
      // A key decoded from escapes names the object as well.
      {"{\"\\u006f\\n\":{\"k\":1,2}}", "Parsing JSON failed!\nReason: Object \"o\n\" contains value without key"},
      // The key left over in the inner object names the string "b", so 1 has none.
      {"{\"x\":{\"a\"},\"b\":1}", "Parsing JSON failed!\nReason: Object \"\" contains value without key"},
  };
  for (Case const& c : cases) {
    JSON value;
    try {
      value.parse(c.input);
      ADD_FAILURE() << "no error for " << c.input;
    } catch (JSON::ParseError const& e) {
      EXPECT_EQ(c.message, e.what()) << c.input;
      EXPECT_EQ(0, e.getLine());
      // The getter gives an empty reason although the message contains one, so a caller has to
      // take the text from what().
      EXPECT_EQ("", e.getReason());
      EXPECT_EQ("", e.getInput());
    }
  }
}

// Conversion runs in document order and stops at the value without key: what came
// before it stays, members after it are missing, and arrays that were open hold
// one Null for each element after it (they are sized before they are filled).
TEST(JsonParse, ConversionErrorLeavesWhatWasConvertedBefore) {
  // In the second row the outer array is sized to 2 and the inner one to 3 at once. The value 2
  // then stops the conversion inside the first object, so "k" stays, "m" is missing, and two Nulls
  // remain in the inner array and one in the outer.
  struct Case {
    char const* input;
    char const* left;
  } const cases[] = {
      {"{\"a\":1,\"z\":{2}}", "{\"a\":1,\"z\":{}}"},
      {"[[{\"k\":1,2,\"m\":3},5,[6]],{\"n\":7}]", "[[{\"k\":1},null,null],null]"},
      {"{\"a\":[1,2],\"a\":[{\"b\":true,3}],\"c\":4}", "{\"a\":[{\"b\":true}]}"},  // the last "a" replaced the first
      {"[{\"p\"},{1},[2]]", "[{},{},null]"},  // the left-over key named the second object
  };
  for (Case const& c : cases) {
    // Starts as a string to show that conversion overwrites the old value before it fails, unlike
    // a tokenizer error.
    JSON value("replaced");
    EXPECT_THROW(value.parse(c.input), JSON::ParseError) << c.input;
    EXPECT_EQ(c.left, value.toString(false)) << c.input;
  }
}

// A number holds an integer and a double. 9007199254740993 is 2^53 + 1, which no double can hold,
// so the two parts differ by one. An integer token beyond the signed range wraps, and its double
// comes from the wrapped value: 18446744073709551615 gives -1 and -1.0. Fractions are cut toward
// zero for the integer part, and 1e300 gives the smallest signed value.
TEST(JsonParse, NumbersKeepBothParts) {
  struct Case {
    std::string text;
    long long integer;
    double real;
  } const cases[] = {
      {"[9007199254740993]", 9007199254740993LL, 9007199254740992.0},
      {"[18446744073709551615]", -1, -1.0},
      {"[-9223372036854775808]", static_cast<long long>(0x8000000000000000ULL), -9223372036854775808.0},
      {"[9223372036854775808]", static_cast<long long>(0x8000000000000000ULL), -9223372036854775808.0},
      {"[3.7]", 3, 3.7},
      {"[-3.7]", -3, -3.7},
      {"[1e3]", 1000, 1000.0},
      {"[1e300]", static_cast<long long>(0x8000000000000000ULL), 1e300},
      {"[-0.0]", 0, -0.0},
  };
  for (Case const& c : cases) {
    JSON value;
    value.parse(c.text);
    EXPECT_EQ(c.integer, value.getInt64(0ul)) << c.text;
    EXPECT_EQ(c.real, value.getDouble(0ul)) << c.text;
  }
  JSON wrapped;
  wrapped.parse("[18446744073709551615]");
  EXPECT_EQ(18446744073709551615ULL, wrapped.getUInt64(0ul));
  JSON infinite;
  infinite.parse("[1e999]");
  EXPECT_TRUE(std::isinf(infinite.getDouble(0ul)));
  EXPECT_EQ(static_cast<long long>(0x8000000000000000ULL), infinite.getInt64(0ul));
  EXPECT_EQ(3, JSON().parse("[3.7]").getInt(0ul));
}

TEST(JsonParse, FloatTokensReadAsStrtodReadsThem) {
  std::mt19937_64 random(7);
  // Several tokens sit on rounding edges. 2.4703282292062327e-324 lies just below half the
  // smallest subnormal and becomes 0, while the one ending in 328 lies just above and becomes
  // 4.9e-324. 1.7976931348623158e308 still rounds to the largest double, and the one ending in 159
  // overflows to infinity.
  std::vector<std::string> tokens = {"1.", "-.5", "00012.5e-3", "1e-400", "-1e-400", "4.9e-324", "2.4703282292062327e-324",
                                     "2.4703282292062328e-324", "1.7976931348623158e308", "1.7976931348623159e308",
                                     "123456789012345678901234567890.5", "0.100000000000000005551115123125782702118",
                                     "9007199254740993.0", "1E+2", "1e+0", "7.e-1"};
  for (int i = 0; i < 20000; ++i) {
    uint64_t const bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaN print as words, which are no JSON numbers.
    if (!std::isfinite(value)) continue;
    char text[64];
    // Odd rounds print 17 significant digits, enough to identify a double; even ones print 0 to 24
    // digits after the point, so the parser also meets shorter and longer forms.
    if (i % 2) {
      std::snprintf(text, sizeof text, "%.17g", value);
    } else {
      std::snprintf(text, sizeof text, "%.*e", static_cast<int>(bits % 25), value);
    }
    // A value such as 12345678901234568 prints without point or exponent and would be an integer
    // token, outside this test.
    if (std::strpbrk(text, ".eE")) tokens.push_back(text);
  }
  for (std::string const& token : tokens) {
    double const expected = std::strtod(token.c_str(), nullptr);
    double const parsed = JSON().parse("[" + token + "]").getDouble(0ul);
    // Compared as bytes, so that -1e-400 must give -0.0 and not 0.0, which == would take as equal.
    EXPECT_EQ(0, std::memcmp(&expected, &parsed, sizeof parsed)) << token;
  }
}

TEST(JsonParse, NumbersIgnoreTheHostLocale) {
  char const* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"};
  // Copied, because the string setlocale returns can be overwritten by the next call.
  std::string const previous = std::setlocale(LC_NUMERIC, nullptr);
  bool found = false;
  for (char const* name : commaLocales) {
    // A null return means the locale is not available and leaves the current one in place, so the
    // skip below has nothing to restore.
    if (std::setlocale(LC_NUMERIC, name)) {
      found = true;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma installed";
  JSON value;
  value.parse("[2.5,0x1.8p1,1e999]");
  // Written while the decimal comma is still in force, so that reading and writing are both tested
  // under it.
  std::string const written = value.toString(false);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_EQ(2.5, value.getDouble(0ul));
  EXPECT_EQ(3.0, value.getDouble(1ul));
  EXPECT_EQ("[2.5,3,null]", written);
}

TEST(JsonParse, UnicodeEscapesBecomeUtf8) {
  // Each 16-bit unit is encoded by itself, except for a high surrogate directly followed by a low
  // one. For d83d de00 that is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes; a lone d83d
  // becomes the three bytes ED A0 BD.
  struct Case {
    char const* escaped;
    std::string utf8;
  } const cases[] = {
      {"\\u00e9\\u0041\\u07FF", "\xC3\xA9" "A" "\xDF\xBF"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},                      // a pair is one code point
      {"\\uDBFF\\uDFFF!", "\xF4\x8F\xBF\xBF!"},                    // the highest one
      {"\\ud83d", "\xED\xA0\xBD"},                                   // lone high surrogate
      {"\\ude00\\ud83d", "\xED\xB8\x80" "\xED\xA0\xBD"},          // low before high: two units
      {"\\ud83d\\u0041", "\xED\xA0\xBD" "A"},                        // high then no low
      {"\\ud83d\\ud83d\\ude00", "\xED\xA0\xBD" "\xF0\x9F\x98\x80"},  // second high pairs
  };
  for (Case const& c : cases) {
    JSON value;
    value.parse(std::string("[\"") + c.escaped + "\"]");
    EXPECT_EQ(c.utf8, value.getString(0ul)) << c.escaped;
  }
  // Bytes from 0x80 up pass without any check.
  JSON value;
  value.parse("[\"\xFF\xC3\"]");
  EXPECT_EQ("\xFF\xC3", value.getString(0ul));
}

// Every node counts, containers and the root included; keys do not. Each row
// fills the root to exactly the limit: the root, an object of two members (three
// values) and limit - 4 elements; the value after them, `past`, is where the
// parse fails (one more or one less allowed would fail elsewhere).
TEST(JsonParse, ValuesOfOneParseAreBounded) {
  int const limit = VNT_JSON_MAX_VALUES;
  std::string const reason = "Too many values. At most " + std::to_string(limit) + " values allowed";
  struct Case {
    char const* name;
    std::string element;
    std::string past;
    char const* excerpt;
  } const cases[] = {
      {"numbers", "7", "8", "8,7]"},
      {"strings", "\"s\"", "\"t\"", "\"t"},  // decoded in place: its closing quote became the end
      {"literals", "null", "true", "true,null]"},
      {"containers", "[]", "{\"k\":[]}", "{\"k\":[]},[]]"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "[{\"a\":1,\"b\":2}";
    text.reserve(text.size() + (c.element.size() + 1) * limit);
    // Starts at 4 because the root, the first object and its two numbers are already counted; the
    // loop brings the total to the limit, so `past` is the first value too many.
    for (int i = 4; i < limit; ++i) text.append(1, ',').append(c.element);
    text += "," + c.past + "," + c.element + "]";
    JSON value;
    value["kept"] = 1;
    try {
      value.parse(text);
      ADD_FAILURE() << "no error";
    } catch (JSON::ParseError const& e) {
      EXPECT_EQ(reason, e.getReason());
      EXPECT_EQ(1, e.getLine());
      EXPECT_EQ(c.excerpt, e.getInput());
    }
    EXPECT_EQ("{\"kept\":1}", value.toString(false));
  }
}

TEST(JsonParse, ParsesOwnStringAsSource) {
  JSON value("[1,{\"a\":\"b\"}]");
  // The source string lives inside the value being replaced, so parse must be done reading it
  // before the old content goes.
  value.parse(value.getString());
  EXPECT_EQ("[1,{\"a\":\"b\"}]", value.toString(false));
}

}  // namespace
