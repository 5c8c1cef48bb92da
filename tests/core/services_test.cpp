// Value conversion of the configuration, the short device code, the server
// logger's level words, and the server log before any login: no network.

#include <gtest/gtest.h>

#include <string>

#include "core/ConfigurationParser.h"
#include "core/ServerLogger.h"
#include "core/TestDeviceImpl.h"
#include "util/JSON.h"
#include "vnt/Configuration.h"
#include "vnt/Exception.h"
#include "vnt/TestDevice.h"

namespace {

util::JSON parsed(std::string const& text) {
  util::JSON value;
  value.parse(text);
  return value;
}

// The member text is pasted unquoted into {"k":...}, so a JSON string has to bring its own quotes,
// as "\"x\"" does.
struct ConversionCase {
  char const* member;  // JSON text of one member value
  char const* text;    // the setting's text
};

TEST(ConfigurationValues, EachScalarBecomesItsText) {
  // Fractions are cut toward zero and negatives wrap as unsigned 64-bit numbers: -2.9 becomes -2,
  // then 2^64 - 2 = 18446744073709551614. The value 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so it shows that whole numbers do not pass through one.
  ConversionCase const cases[] = {
      {"true", "true"},
      {"false", "false"},
      {"42", "42"},
      {"0", "0"},
      {"2.9", "2"},
      {"-2.9", "18446744073709551614"},
      {"-1", "18446744073709551615"},
      {"9007199254740993", "9007199254740993"},
      {"\"x\"", "x"},
      {"\"\"", ""},
      {"\"caf\\u00e9 \\\"q\\\"\"", "caf\xC3\xA9 \"q\""},
  };
  for (ConversionCase const& c : cases) {
    // No identity is needed, as reading a parsed object and looking up its values does not contact
    // a server.
    vnt::Configuration configuration(nullptr);
    configuration.readConfiguration(parsed(std::string("{\"k\":") + c.member + "}"));
    EXPECT_EQ(c.text, configuration.get("k")) << c.member;
  }
}

TEST(ConfigurationValues, UnsupportedTypeFailsTheWholeObjectAndKeepsTheTable) {
  for (char const* bad : {"null", "[1]", "{\"x\":1}"}) {
    vnt::Configuration configuration(nullptr);
    configuration.readConfiguration(parsed("{\"kept\":\"yes\"}"));
    try {
      // The valid member "a" stands before the bad one, so applying members one at a time would
      // leave "new" in the table. The checks below require the old table to survive whole.
      configuration.readConfiguration(parsed(std::string("{\"a\":\"new\",\"b\":") + bad + "}"));
      ADD_FAILURE() << "no exception for " << bad;
    } catch (vnt::Exception const& e) {
      EXPECT_STREQ("JSON parse error when parsing session configuration: unsupported property value type", e.what());
      EXPECT_EQ(-1, e.getStatus());
    }
    EXPECT_EQ("yes", configuration.get("kept")) << bad;
    EXPECT_EQ("", configuration.get("a")) << bad;
  }
}

// A second read replaces the table instead of merging into it, so "a" disappears. A missing key
// reads as empty text, the same as a key set to "".
TEST(ConfigurationValues, ReadingReplacesEveryEntryAndANonObjectIsABadType) {
  vnt::Configuration configuration(nullptr);
  configuration.readConfiguration(parsed("{\"a\":\"1\",\"b\":\"2\"}"));
  configuration.readConfiguration(parsed("{\"b\":\"3\"}"));
  EXPECT_EQ("", configuration.get("a"));
  EXPECT_EQ("3", configuration.get("b"));
  EXPECT_EQ("", configuration.get("missing"));
  // An array fails with the JSON library's own exception, not the one for a bad member value, and
  // the previous entries stay.
  EXPECT_THROW(configuration.readConfiguration(parsed("[1,2]")), util::JSON::BadType);
  EXPECT_EQ("3", configuration.get("b"));
}

TEST(ConfigurationValues, ReplyTextGivesTheConfigMembersOrNothing) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // A reply that is empty or lacks a "config" object gives an empty table, while text that is not
  // JSON throws.
  EXPECT_EQ((vnt::ConfigurationTable{{"a", "true"}, {"b", "42"}, {"c", "x"}}),
            vnt::parseConfigurationText("{\"config\":{\"c\":\"x\",\"b\":42,\"a\":true},\"other\":null}"));
  EXPECT_TRUE(vnt::parseConfigurationText("").empty());
  EXPECT_TRUE(vnt::parseConfigurationText("{\"settings\":{\"a\":1}}").empty());
  EXPECT_TRUE(vnt::parseConfigurationText("{\"config\":\"not an object\"}").empty());
  EXPECT_THROW(vnt::parseConfigurationText("not json"), util::JSON::ParseError);
}

// The four CRC bytes, lowest first, are written in URL-safe base64 without padding: 32 bits need
// six characters. C2 41 24 splits into 48, 36, 4, 36, giving "wkEk", and 35 into 13 and 16, giving
// "NQ". Empty text has CRC 0, hence six times "A".
TEST(TestDeviceName, ShortCodeIsSixUrlSafeCharactersOfTheCrc) {
  // CRC-32 of "abc" is 0x352441C2: the bytes C2 41 24 35.
  EXPECT_EQ("wkEkNQ", vnt::pellory::convert_to_short_code("abc"));
  EXPECT_EQ("AAAAAA", vnt::pellory::convert_to_short_code(""));
  for (std::string const text : {"0123456789ABCDEF0123456789ABCDEF01234567", "x", "\xff\xfe"}) {
    std::string const code = vnt::pellory::convert_to_short_code(text);
    EXPECT_EQ(6u, code.size());
    EXPECT_EQ(std::string::npos, code.find_first_not_of(
                                     "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"))
        << code;
  }
}

// Matching is exact, including case and spaces, so "debug" and " INFO" give 0, as any unknown word
// does.
TEST(ServerLoggerLevels, TextsAndPrioritiesMapExactly) {
  struct {
    char const* text;
    int level;
  } const texts[] = {{"ERROR", 1}, {"WARN", 2}, {"INFO", 3}, {"DEBUG", 4},  {"debug", 0},
                     {"WARNING", 0}, {"", 0},    {"OFF", 0},   {"VERBOSE", 0}, {" INFO", 0}};
  for (auto const& t : texts) EXPECT_EQ(t.level, vnt::ServerLogger::stringToLevel(t.text)) << t.text;

  // The index is the priority. Values outside 1 to 4, such as 5, -1 and 99, become "OFF" instead
  // of reading past a table.
  char const* const words[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "OFF"};
  for (int priority = 0; priority <= 5; ++priority)
    EXPECT_EQ(words[priority], vnt::ServerLogger::levelToString(priority)) << priority;
  EXPECT_EQ("OFF", vnt::ServerLogger::levelToString(-1));
  EXPECT_EQ("OFF", vnt::ServerLogger::levelToString(99));
}

// The only test of this program that reaches the process-wide server logger.
TEST(ServerLoggerInstance, ServerLogBeforeAnyLoginLeavesALoggerThatNeverStarts) {
  // This call comes first on purpose: it makes the process-wide logger exist before any identity
  // does. Asking for the instance with a null identity then gives that logger, which has no path,
  // so startLogging leaves it disabled even at a valid level.
  vnt::TestDevice::serverLog("Game", vnt::TestDevice::LOGLEVEL_ERROR, "nothing is listening %d", 1);
  vnt::ServerLogger* logger = vnt::ServerLogger::getInstance(nullptr);
  EXPECT_TRUE(logger->getPath().empty());
  logger->startLogging("DEBUG");
  EXPECT_FALSE(logger->isEnabled());
  EXPECT_EQ(logger, vnt::ServerLogger::getInstance(nullptr));
}

}  // namespace
