#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "util/JSON.h"

namespace {

using util::JSON;

// A document whose strings, arrays and objects take many chunks of its parse.
std::string entries(int count) {
  std::string text = "{\"title\":\"weekly board with a title longer than a short string\",\"entries\":[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += "{\"rank\":" + std::to_string(i) + ",\"name\":\"player number " + std::to_string(i) +
            " with a long name\",\"tags\":[\"t" + std::to_string(i) + "\",\"gold\",[]],\"seen\":{}}";
  }
  return text + "]}";
}

// Content moved out of a parsed document stays valid and usable after the rest of
// the document is gone, whatever the order in which the values die.
TEST(JsonArena, ParsedContentOutlivesTheRestOfItsDocument) {
  std::string const text = entries(300);
  JSON reference;
  reference.parse(text);

  JSON doc;
  doc.parse(text);
  JSON name = std::move(doc["entries"][7]["name"]);
  JSON tags = std::move(doc["entries"][150]["tags"]);
  JSON entry;
  std::swap(entry, doc["entries"][299]);
  JSON title;
  title = std::move(doc["title"]);
  JSON copy = doc["entries"][8];
  doc = JSON();

  EXPECT_EQ(name.getString(), "player number 7 with a long name");
  EXPECT_TRUE(tags == reference["entries"][150]["tags"]);
  EXPECT_TRUE(entry == reference["entries"][299]);
  EXPECT_TRUE(copy == reference["entries"][8]);
  EXPECT_EQ(title.getString(), reference["title"].getString());

  name.getString() += " and more";
  tags[5] = "appended";
  tags.getArray(2).push_back(JSON(1));
  entry["seen"]["today"] = true;
  entry.getObject().erase("rank");
  EXPECT_EQ(name.getString(), "player number 7 with a long name and more");
  EXPECT_EQ(tags.toString(), "[\"t150\",\"gold\",[1],null,null,\"appended\"]");
  EXPECT_EQ(entry.toString(), "{\"name\":\"player number 299 with a long name\",\"seen\":{\"today\":true},"
                              "\"tags\":[\"t299\",\"gold\",[]]}");

  // Parsing again over values that hold parsed content replaces it.
  entry.parse(text);
  tags.parse("[\"x\"]");
  EXPECT_TRUE(entry == reference);
  EXPECT_EQ(tags.toString(), "[\"x\"]");
}

// A parse that fails gives back what it had built: nothing is left behind (the
// leak checker of the sanitizer build watches), and a value partly converted
// before a member without key can be used and destroyed as any other.
TEST(JsonArena, FailedParsesLeaveNothingBehind) {
  std::string const filled = entries(40);
  std::string const broken[] = {
      filled.substr(0, filled.size() - 1), filled.substr(0, filled.size() / 2), filled + "]",
      "{\"a\":[\"first string of it\",{\"b\":\"second string of it\"}],\"c\":\"third string\" 7}"};
  for (std::string const& text : broken) {
    JSON value;
    value.parse("[\"held before the failure\"]");
    EXPECT_THROW(value.parse(text), JSON::ParseError) << text.substr(0, 40);
  }
  JSON partial;
  EXPECT_THROW(partial.parse("{\"a\":[\"first string of it\",{\"b\":\"second\"}],\"c\":\"third string\" 7}"),
               JSON::ParseError);
  JSON kept = partial["a"];
  partial = JSON();
  EXPECT_EQ(kept.toString(), "[\"first string of it\",{\"b\":\"second\"}]");
}

}  // namespace
