// The JSON form of matchmaking attribute maps, and names as path segments.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "matchmaking/MatchmakingJson.h"
#include "support/LogCapture.h"
#include "util/JSON.h"
#include "vnt/Variant.h"

namespace {

using vnt::Variant;
using Map = std::map<std::string, Variant>;

// "kind:value" of a variant, for comparing maps.
std::string describe(Variant const& v) {
  // The kind is part of the text, so that an integer 7 and a double 7 compare as different.
  switch (v.getVariantType()) {
    case Variant::VARIANT_STRING: return "string:" + v.stringValue();
    case Variant::VARIANT_BOOL: return v.boolValue() ? "bool:true" : "bool:false";
    case Variant::VARIANT_INTEGER: return "int:" + std::to_string(v.intValue());
    // std::to_string() prints six decimals, which is why a 7 is expected as "double:7.000000".
    case Variant::VARIANT_DOUBLE: return "double:" + std::to_string(v.doubleValue());
    default: return "none";
  }
}

// Turns the values into plain strings, which gtest can compare and print when a case fails.
std::map<std::string, std::string> describe(Map const& map) {
  std::map<std::string, std::string> out;
  for (auto const& entry : map) out[entry.first] = describe(entry.second);
  return out;
}

TEST(MatchmakingJson, MapsBecomeObjectsInKeyOrderWithoutNoneValues) {
  struct Case {
    char const* name;
    Map map;
    char const* json;
    // One line is expected for each none value that is dropped.
    size_t infoLines;
  };
  // The first map is written as s, b, i, d, n and comes out sorted, since std::map orders its
  // keys. A map with nothing to write becomes null and not {}, whether it was empty or lost all
  // its values.
  Case const cases[] = {
      {"every kind", Map{{"s", "x"}, {"b", true}, {"i", 42}, {"d", 1.5}, {"n", Variant()}},
       R"({"b":true,"d":1.5,"i":42,"s":"x"})", 1},
      {"empty", Map{}, "null", 0},
      {"only none", Map{{"a", Variant()}, {"b", Variant()}}, "null", 2},
      // The writer prints the double: 2^53 + 1 arrives rounded.
      {"past 2^53", Map{{"big", 9007199254740993LL}}, R"({"big":9007199254740992})", 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    EXPECT_EQ(c.json, vnt::matchmaking::variantMapToJson(c.map).toString());
    std::vector<std::string> const info = log.containing("JSON parse error: unsupported property value type for ");
    EXPECT_EQ(c.infoLines, info.size());
    for (std::string const& line : info) EXPECT_EQ(0u, line.find("CirrantOfflineMatchmaker_Impl|"));
  }
}

TEST(MatchmakingJson, ObjectsBecomeMapsOfScalarsWithNumbersAsDoubles) {
  struct Case {
    char const* text;
    std::map<std::string, std::string> map;
    std::vector<std::string> logged;
  };
  // The members come in key order, so the lines for a, n and o are expected in that order although
  // the text starts with n. Text that is no JSON object gives an empty map and one logged line.
  Case const cases[] = {
      {R"({"n":null,"a":[1],"o":{"x":1},"s":"t","b":false,"i":7})",
       {{"b", "bool:false"}, {"i", "double:7.000000"}, {"s", "string:t"}},
       {"CirrantOfflineMatchmaker_Impl|JSON parse error: property value not supported for a. Ignoring the property",
        "CirrantOfflineMatchmaker_Impl|JSON parse error: Ignoring Null value for n.",
        "CirrantOfflineMatchmaker_Impl|JSON parse error: property value not supported for o. Ignoring the property"}},
      {"{}", {}, {}},
      {"[1,2]", {}, {"CirrantManager|JSON object parsing failed: '"}},
      {"not json", {}, {"CirrantManager|JSON object parsing failed: '"}},
      {"", {}, {"CirrantManager|JSON object parsing failed: '"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::LogCapture log;
    EXPECT_EQ(c.map, describe(vnt::matchmaking::jsonToMapOfVariant(c.text)));
    std::vector<std::string> const lines = log.containing("Cirrant");
    ASSERT_EQ(c.logged.size(), lines.size()) << log.allText();
    // Only the start of each line is compared, because the parsing failure goes on after the
    // opening quote.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(0u, lines[i].find(c.logged[i])) << lines[i];
  }
  // A null pointer is accepted and gives an empty map.
  EXPECT_TRUE(vnt::matchmaking::jsonToMapOfVariant(nullptr).empty());
}

TEST(MatchmakingJson, NamesBecomeOneSegmentAndPathStepsAreRefused) {
  struct Case {
    char const* name;
    bool accepted;
    char const* segment;
  };
  // The name "..%2F" has its percent sign encoded again as %25, so decoding it once gives back the
  // name and no slash. The empty name is accepted, and just "." and ".." are refused.
  Case const cases[] = {
      {"casual-1_x.y~z", true, "casual-1_x.y~z"},
      {"a/b c", true, "a%2Fb%20c"},
      {"..%2F", true, "..%252F"},
      {"", true, ""},
      {".", false, ""},
      {"..", false, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string segment;
    EXPECT_EQ(c.accepted, vnt::matchmaking::pathSegment(c.name, segment));
    // A refused name leaves the segment empty.
    EXPECT_EQ(c.segment, segment);
  }
}

}  // namespace
