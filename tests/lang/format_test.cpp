/*
 * Checks how lang::Format turns a pattern and its arguments into text. Most tests are tables run
 * through one loop, which prints the pattern when a row fails. Building a Format does not report a
 * malformed pattern; the error comes from format(), with a zero-based offset into the pattern. The
 * remaining tests cover rendering into a fixed buffer and messages of several thousand characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/Exception.h"
#include "lang/Format.h"

namespace {

struct NumberCase {
  lang::Formattable value;
  char const* pattern;
  char const* text;
};

TEST(Format, NumberSubPatterns) {
  // Zeros before the point give a minimum width for the whole text, sign, point and decimals
  // included: six zeros turn 3.14 into "003.14", three turn -3 into "-03". '#' rounds (2.7 gives
  // 3) while d and i cut towards zero (3.9 gives 3, -3.9 gives -3). A comma in the sub-pattern
  // adds no grouping, and text arguments ignore number patterns.
  std::vector<NumberCase> const cases = {
      {3.14159, "{0}", "3.14159"},           {42.0, "{0}", "42"},
      {1234567.0, "{0}", "1.23457e+06"},     {0.1, "{0}", "0.1"},
      {2.7, "{0,#}", "3"},                   {3.14159, "{0,#.##}", "3.14"},
      {3.14159, "{0,000.00}", "3.14"},       {3.14159, "{0,000000.00}", "003.14"},
      {7.0, "{0,000}", "007"},               {-3.0, "{0,000}", "-03"},
      {7.5, "{0,000.0}", "7.5"},             {1234567.891, "{0,#,##0.00}", "1234567.89"},
      {255.0, "{0,x}", "ff"},                {255.0, "{0,X}", "FF"},
      {-1.0, "{0,x}", "ffffffff"},           {3.9, "{0,d}", "3"},
      {-3.9, "{0,i}", "-3"},                 {7.0, "{0,000d}", "7"},
      {"abc", "{0,000.00}", "abc"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.text, lang::Format(c.pattern, c.value).format()) << c.pattern;
  }
}

struct PatternCase {
  char const* pattern;
  std::vector<lang::Formattable> args;
  char const* text;
};

TEST(Format, PatternLanguage) {
  // A lone '}' or a final '{' is plain text, while a final backslash disappears. "{10}" selects
  // argument 1, so digits after the first do not count towards the index. An empty Formattable
  // renders as nothing.
  std::vector<PatternCase> const cases = {
      {"{0} + {1}", {1.0, 2.0}, "1 + 2"},
      {"abc{", {}, "abc{"},
      {"\\{0}", {1.0}, "{0}"},
      {"a\\\\b", {}, "a\\b"},
      {"end\\", {}, "end"},
      {"}", {}, "}"},
      {"{0}{0}", {"ab"}, "abab"},
      {"{10}", {5.0, 6.0}, "6"},
      {"{0}|{1}", {lang::Formattable(), "x"}, "|x"},
  };
  for (auto const& c : cases) {
    lang::Format f(c.pattern, static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(c.text, f.format()) << c.pattern;
  }
  EXPECT_EQ("", lang::Format().format());
}

struct ErrorCase {
  char const* pattern;
  // How many of the two arguments in the loop are passed on; with 1, "{1}" is out of range and is
  // reported at offset 7.
  int argc;
  char const* message;
};

TEST(Format, MalformedPatternsThrowWithPosition) {
  std::vector<ErrorCase> const cases = {
      {"{0} + {1}", 1, "Failed to format \"{0} + {1}\", invalid argument index at 7"},
      {"abc{}", 0, "Failed to format \"abc{}\", argument index not found at 4"},
      {"{0", 1, "Failed to format \"{0\", '}' not found after 1"},
      {"{x}", 1, "Failed to format \"{x}\", digit expected at 1"},
      {"{a}", 0, "Failed to format \"{a}\", digit expected at 1"},
  };
  for (auto const& c : cases) {
    lang::Formattable args[2] = {1.0, 2.0};
    lang::Format f(c.pattern, c.argc, args);
    try {
      f.format();
      // Reached only when format() did not throw; the failure is noted and the remaining rows
      // still run.
      ADD_FAILURE() << c.pattern;
    } catch (lang::FormatException const& e) {
      EXPECT_STREQ(c.message, e.what());
    }
  }
}

TEST(Format, BufferRenderingCutsAndReportsLength) {
  char buffer[16];
  lang::Format f("abcdef");
  // The result counts the terminator, and a result above the given size means the text was cut.
  // Size 4 holds "abc" plus terminator and returns 5, size 7 fits "abcdef" exactly and returns 7,
  // and size 0 returns 1.
  EXPECT_EQ(5, f.format(buffer, 4));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ(7, f.format(buffer, 7));
  EXPECT_STREQ("abcdef", buffer);
  EXPECT_EQ(1, f.format(buffer, 0));
}

TEST(Format, LongMessagesRenderWhole) {
  for (size_t n : {511u, 512u, 5000u}) {
    // The same text goes once through the pattern and once through an argument, as both must
    // survive at full length.
    std::string text(n, 'q');
    EXPECT_EQ(text, lang::Format(text).format());
    EXPECT_EQ(text, lang::Format("{0}", text).format());
  }
}

}  // namespace
