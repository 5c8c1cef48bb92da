/*
 * Checks the conversion of property containers to JSON and back. Class-declared properties become
 * members of the root Object, while dynamic ones go under "DynamicProperties" as entries with
 * "data" and "type", so that reading can register them again with the right type. Both directions
 * depend on a shared table of converters, which must be filled first; the fixture does so before
 * each of its tests, and the last test works without the fixture to see what an empty table does.
 * The remaining tests cover round trips, number wrapping, type errors, skipped names and change
 * events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/PropertyFixtures.h"
#include "util/PropertyObjectJSON.h"

using lang::PropertyObject;
using periphery_test::messageOf;
using periphery_test::Settings;
using util::JSON;
using StringList = std::vector<std::string>;

namespace {

class PropertyJSONTest : public ::testing::Test {
 protected:
  // The table outlives a single test, so this may run on one that is already filled; repeated
  // calls add nothing, as the last test checks.
  void SetUp() override { util::createJSONPropertyConverters(); }

  static JSON parse(std::string const& text) {
    JSON json;
    json.parse(text);
    return json;
  }
};

// One dynamic property of each of the seventeen types, with values that show the
// edges of each JSON form.
void registerEveryType(PropertyObject& o) {
  o.registerProperty<bool>("bool", true);
  // Where char is signed, 0xE9 is -23, so this shows whether the sign survives.
  o.registerProperty<char>("char", static_cast<char>(0xE9));
  o.registerProperty<signed char>("schar", static_cast<signed char>(-128));
  o.registerProperty<unsigned char>("uchar", static_cast<unsigned char>(255));
  o.registerProperty<short>("short", static_cast<short>(-32768));
  o.registerProperty<unsigned short>("ushort", static_cast<unsigned short>(65535));
  o.registerProperty<int>("int", std::numeric_limits<int>::min());
  o.registerProperty<unsigned int>("uint", 4294967295u);
  o.registerProperty<long>("long", std::numeric_limits<long>::min());
  o.registerProperty<unsigned long>("ulong", std::numeric_limits<unsigned long>::max());
  o.registerProperty<long long>("llong", 1234567890123456789LL);
  o.registerProperty<unsigned long long>("ullong", 18446744073709551615ULL);
  o.registerProperty<float>("float", 0.1f);
  o.registerProperty<double>("double", -2.5e300);
  o.registerProperty<long double>("ldouble", 0.1L);
  // The explicit length of 7 keeps the zero byte and the x behind it; built from the literal
  // alone, the string would end after the two bytes of the accented letter.
  o.registerProperty<std::string>("string", std::string("caf\xC3\xA9\0x", 7));
  o.registerProperty<StringList>("list", StringList{"b", "", "a"});
}

TEST_F(PropertyJSONTest, RoundTripRestoresClassDeclaredAndDynamicProperties) {
  Settings source;
  source.volume.set(0.125);
  source.title.set("night");
  source.level.set(-4);
  registerEveryType(source);

  // Through the value: the JSON text carries numbers as doubles (16 digits) and ends
  // strings at \u0000, which would blur the 64-bit and text edges tested here.
  JSON json;
  util::toJSON(source, json);

  Settings copy;
  util::fromJSON(copy, json);
  EXPECT_EQ(0.125, copy.volume.get());
  EXPECT_EQ("night", copy.title.get());
  EXPECT_EQ(-4, copy.level.get());
  EXPECT_EQ(17u, copy.getDynamicPropertyRecords().size());
  // STREQ compares the type names by content, since they are C strings and equal text need not
  // mean equal pointers.
  for (auto const& entry : source.getDynamicPropertyRecords())
    EXPECT_STREQ(entry.second.type, copy.getDynamicPropertyRecords().at(entry.first).type) << entry.first;

  EXPECT_TRUE(copy.getValue<bool>("bool"));
  EXPECT_EQ(static_cast<char>(0xE9), copy.getValue<char>("char"));
  EXPECT_EQ(-128, copy.getValue<signed char>("schar"));
  EXPECT_EQ(255, copy.getValue<unsigned char>("uchar"));
  EXPECT_EQ(-32768, copy.getValue<short>("short"));
  EXPECT_EQ(65535, copy.getValue<unsigned short>("ushort"));
  EXPECT_EQ(std::numeric_limits<int>::min(), copy.getValue<int>("int"));
  EXPECT_EQ(4294967295u, copy.getValue<unsigned int>("uint"));
  EXPECT_EQ(std::numeric_limits<long>::min(), copy.getValue<long>("long"));
  // The JSON integer is signed, so this maximum travels as -1 and gets its value back when the
  // same bits are read as unsigned.
  EXPECT_EQ(std::numeric_limits<unsigned long>::max(), copy.getValue<unsigned long>("ulong"));
  EXPECT_EQ(1234567890123456789LL, copy.getValue<long long>("llong"));
  EXPECT_EQ(18446744073709551615ULL, copy.getValue<unsigned long long>("ullong"));
  EXPECT_EQ(0.1f, copy.getValue<float>("float"));
  EXPECT_EQ(-2.5e300, copy.getValue<double>("double"));
  EXPECT_EQ(static_cast<long double>(0.1), copy.getValue<long double>("ldouble"))
      << "a long double travels as the nearest double";
  EXPECT_EQ(std::string("caf\xC3\xA9\0x", 7), copy.getValue<std::string>("string"));
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((StringList{"b", "", "a"}), copy.getValue<StringList>("list"));
}

TEST_F(PropertyJSONTest, RoundTripThroughJSONText) {
  Settings source;
  source.title.set("caf\xC3\xA9 \"quoted\"");
  source.registerProperty<unsigned char>("u", 200);
  source.registerProperty<StringList>("l", StringList{"x", "y"});
  JSON json;
  util::toJSON(source, json);

  Settings copy;
  // This trip adds the writer's escapes and the parser: the quotes and the accented letter must
  // come back as the original UTF-8 bytes. The numbers used are small enough for the text to hold
  // them exactly.
  util::fromJSON(copy, parse(json.toString(true)));
  EXPECT_EQ(source.title.get(), copy.title.get());
  EXPECT_EQ(200, copy.getValue<unsigned char>("u"));
  EXPECT_EQ((StringList{"x", "y"}), copy.getValue<StringList>("l"));
}

TEST_F(PropertyJSONTest, WritesTheDocumentLayout) {
  PropertyObject o;
  o.registerProperty<char>("c", static_cast<char>(0xE9));
  o.registerProperty<StringList>("empty", StringList{});
  JSON json;
  util::toJSON(o, json);
  // A char is written as a number, and 0xE9 gives -23. Members come out in key order, so "data"
  // stands before "type" however they were added. An empty list keeps its entry, with an empty
  // Array as data.
  EXPECT_EQ(
      "{\"DynamicProperties\":{\"c\":{\"data\":-23,\"type\":\"char\"},"
      "\"empty\":{\"data\":[],\"type\":\"std::vector<std::string>\"}}}",
      json.toString());

  Settings declaredOnly;
  JSON plain;
  util::toJSON(declaredOnly, plain);
  // Without dynamic properties the member is left out, leaving just the three declared ones.
  EXPECT_FALSE(plain.has("DynamicProperties"));
  EXPECT_EQ(3u, plain.getObject().size());
}

TEST_F(PropertyJSONTest, WritingReplacesMembersItOwnsAndKeepsOthers) {
  Settings s;
  s.registerProperty<StringList>("tags", StringList{"x"});
  // The old values are longer than the new ones, or of another type, so leftovers would show:
  // "title" must turn from an Array into a String, and "tags" must shrink from three elements to
  // one. "extra" belongs to no property and must stay.
  JSON out = parse(R"({"title":["old","longer","array"],"extra":1,
                       "DynamicProperties":{"tags":{"data":["p","q","r"],"type":"std::vector<std::string>"}}})");
  s.title.set("t");
  util::toJSON(s, out);
  EXPECT_EQ("t", out.getString("title"));
  EXPECT_EQ(1, out.getInt("extra"));
  EXPECT_EQ(1u, out["DynamicProperties"]["tags"].getArray("data").size());

  // A Null target becomes an Object on writing, but an existing value of another type is refused
  // and not replaced.
  JSON array = parse("[1]");
  EXPECT_THROW(util::toJSON(s, array), JSON::BadType);
}

// Integers are read from the integer part and keep their low bits.
TEST_F(PropertyJSONTest, NumbersWrapToTheTargetType) {
  // The fraction is dropped first, then the low bits are kept: 300 - 256 = 44 for unsigned char,
  // 70000 - 65536 = 4464 for short, and 4294967297 = 2^32 + 1 gives 1 for int. Out-of-range
  // numbers therefore do not throw.
  struct Case {
    char const* json;
    char const* type;
    long long expected;
  } const cases[] = {
      {"300", "unsigned char", 44}, {"-1", "unsigned char", 255}, {"70000", "short", 4464},
      {"2.7", "int", 2},           {"-2.7", "int", -2},          {"-1", "unsigned int", 4294967295LL},
      {"233", "char", -23},        {"4294967297", "int", 1},     {"-1", "unsigned short", 65535},
  };
  for (Case const& c : cases) {
    JSON in = parse(std::string("{\"DynamicProperties\":{\"v\":{\"data\":") + c.json + ",\"type\":\"" + c.type +
                    "\"}}}");
    PropertyObject o;
    util::fromJSON(o, in);
    std::string const type = c.type;
    // long long holds the results of the types tested here without changing them, 4294967295
    // included. No row expects 0, so a type name without a matching branch below fails the check.
    long long got = 0;
    if (type == "unsigned char") got = o.getValue<unsigned char>("v");
    if (type == "char") got = o.getValue<char>("v");
    if (type == "short") got = o.getValue<short>("v");
    if (type == "unsigned short") got = o.getValue<unsigned short>("v");
    if (type == "int") got = o.getValue<int>("v");
    if (type == "unsigned int") got = o.getValue<unsigned int>("v");
    EXPECT_EQ(c.expected, got) << c.json << " as " << c.type;
  }
}

TEST_F(PropertyJSONTest, WrongJSONTypesThrowAndKeepTheOldValue) {
  // Nothing is converted between JSON types, not even 1 to true or "5" to 5. For a list, each
  // element counts: the second one being a Number fails the whole property, and no partly read
  // list is registered.
  struct Case {
    char const* what;
    char const* json;
  } const cases[] = {
      {"a Number for a bool", R"({"DynamicProperties":{"v":{"data":1,"type":"bool"}}})"},
      {"true for an int", R"({"level":true})"},
      {"the String 5 for an int", R"({"level":"5"})"},
      {"a Number inside a string list", R"({"DynamicProperties":{"v":{"data":["a",2],"type":"std::vector<std::string>"}}})"},
      {"a list that is not an Array", R"({"DynamicProperties":{"v":{"data":"a","type":"std::vector<std::string>"}}})"},
      {"DynamicProperties that is not an Object", R"({"DynamicProperties":[1]})"},
      {"an entry that is not an Object", R"({"DynamicProperties":{"v":3}})"},
      {"a type that is not a String", R"({"DynamicProperties":{"v":{"data":1,"type":7}}})"},
  };
  for (Case const& c : cases) {
    Settings s;
    EXPECT_THROW(util::fromJSON(s, parse(c.json)), JSON::BadType) << c.what;
    EXPECT_EQ(1, s.level.get()) << c.what;
    EXPECT_TRUE(s.getDynamicPropertyRecords().empty()) << c.what;
  }

  Settings s;
  // Both "type" and "data" are required; a missing one is reported as KeyNotFound, unlike one of
  // the wrong type.
  EXPECT_THROW(util::fromJSON(s, parse(R"({"DynamicProperties":{"v":{"data":1}}})")), JSON::KeyNotFound);
  EXPECT_THROW(util::fromJSON(s, parse(R"({"DynamicProperties":{"v":{"type":"int"}}})")), JSON::KeyNotFound);
  EXPECT_THROW(util::fromJSON(s, parse("[1]")), JSON::BadType);
}

TEST_F(PropertyJSONTest, ReadingSkipsUnknownNamesAndTypes) {
  Settings s;
  // "nobody" and "gain" match no declared property, and "quaternion" has no converter, so these
  // are passed over without an error and the rest is still read.
  util::fromJSON(s, parse(R"({"nobody":1,"volume":0.75,"gain":2,
      "DynamicProperties":{"a":{"data":1,"type":"quaternion"},"b":{"data":"x","type":"std::string"}}})"));
  EXPECT_EQ(0.75, s.volume.get());
  EXPECT_EQ("untitled", s.title.get()) << "a property the document does not mention keeps its value";
  EXPECT_EQ(1u, s.getDynamicPropertyRecords().size());
  EXPECT_EQ("x", s.getValue<std::string>("b"));
}

TEST_F(PropertyJSONTest, ReadingBackIntoTheSourceFailsAtTheFirstDynamicName) {
  Settings s;
  s.registerProperty<int>("b", 2);
  s.registerProperty<int>("a", 1);
  JSON json;
  util::toJSON(s, json);
  s.volume.set(0.0);
  // Registering a name twice throws. "b" was registered first, but dynamic entries are read in key
  // order, so the message names "a". Declared properties are applied before the dynamic ones and
  // are not rolled back, which is why volume has returned from 0.0 to 0.5.
  EXPECT_EQ("Property \"a\" already registered",
            messageOf<lang::Exception>([&] { util::fromJSON(s, json); }));
  EXPECT_EQ(0.5, s.volume.get()) << "class-declared properties were set before the failure";
}

TEST_F(PropertyJSONTest, AttachedContainerAnnouncesAClassDeclaredChangeFromJSON) {
  Settings s;
  s.attach();
  std::vector<int> heard;
  lang::Ptr<lang::event::Link> link = lang::event::listen(
      lang::Property<int>::CHANGED(s.level), [&](lang::Property<int>& p, int const&) { heard.push_back(p.get()); });
  // level already starts at 1, so this sets an equal value and brings no event. The next call
  // changes it, and the handler reads 9 from the property itself, so the new value is stored
  // before listeners run.
  util::fromJSON(s, parse(R"({"level":1})"));
  util::fromJSON(s, parse(R"({"level":9})"));
  EXPECT_EQ(std::vector<int>{9}, heard);
}

// Before the table is filled nothing is converted, yet the document is still checked.
TEST(PropertyJSONEmptyTableTest, NothingConvertsBeforeTheTableIsFilled) {
  // Taken by value before clear(), because the getter hands out the shared table itself. An
  // earlier test in the same process may have filled it, so leaving out the fixture is not enough
  // to find it empty.
  util::JSONPropertyConverters const saved = util::getJSONPropertyConverters();
  util::getJSONPropertyConverters().clear();

  Settings s;
  s.registerProperty<int>("n", 1);
  JSON out;
  util::toJSON(s, out);
  // The target becomes an Object only when a member is written, so here it stays Null.
  EXPECT_TRUE(out.isNull());

  util::fromJSON(s, JSON(std::map<std::string, JSON>{{"level", JSON(5)}}));
  EXPECT_EQ(1, s.level.get());
  JSON notObject = JSON(std::vector<JSON>{});
  EXPECT_THROW(util::fromJSON(s, notObject), JSON::BadType);
  // The entry has data but no type. The missing key is reported although no converter could have
  // been found for it.
  JSON missingType;
  missingType["DynamicProperties"]["m"]["data"] = 1;
  EXPECT_THROW(util::fromJSON(s, missingType), JSON::KeyNotFound);

  // Restores the shared table for tests that run later. If this test ran first, the saved copy may
  // be empty, and the calls below then fill it. The count of 17 matches the types in
  // registerEveryType, so a new property type has to be added in both places.
  util::getJSONPropertyConverters() = saved;
  util::createJSONPropertyConverters();
  util::createJSONPropertyConverters();  // idempotent
  EXPECT_EQ(17u, util::getJSONPropertyConverters().size());
}

}  // namespace
