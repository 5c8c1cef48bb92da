/*
 * Checks JSON as a C++ value type: construction, typed access, mutation, copying, comparison,
 * walking, patching and the toJSON helpers. Inputs come mostly from text through parsed(), and
 * results are mostly compared as compact text from toString(), so many tests also rest on the
 * parser and the writer. Where that text would hide a difference, as between large integers,
 * values are compared directly. Tables of cases run in loops that add the case to a failure
 * message. The tests share no state, as each builds its own values.
 */
#include <climits>
#include <functional>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/ByteArrayInputStream.h"
#include "util/JSON.h"

namespace {

using util::JSON;

JSON parsed(std::string const& text) { return JSON().parse(text); }

// The caller names E, and F is deduced. Catching by reference lets a base such as JSONException
// cover the types derived from it; an exception of an unrelated type passes through and fails the
// test.
template <class E, class F>
std::string messageOf(F f) {
  try {
    f();
  } catch (E const& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(JsonValue, TypeNames) {
  EXPECT_EQ("Null", util::toString(JSON::Null));
  EXPECT_EQ("Bool", util::toString(JSON::Bool));
  EXPECT_EQ("Number", util::toString(JSON::Number));
  EXPECT_EQ("String", util::toString(JSON::String));
  EXPECT_EQ("Array", util::toString(JSON::Array));
  EXPECT_EQ("Object", util::toString(JSON::Object));
  // 6 is none of the six named types; it gives an empty text, not an exception.
  EXPECT_EQ("", util::toString(static_cast<JSON::Type>(6)));
}

TEST(JsonValue, NumberModelOfConstructors) {
  // A Number answers both as a double and as a 64-bit integer. The integer drops the fraction
  // toward zero, and 1e300 and NaN, which fit no integer, give LLONG_MIN. getInt() keeps the low
  // 32 bits: 4294967301 is 2^32 + 5, so it gives 5. The largest unsigned long long is integer -1
  // with the double 2^64.
  struct Case {
    char const* name;
    JSON value;
    long long integer;
    double real;
    int asInt;
  } const cases[] = {
      {"3.7", JSON(3.7), 3, 3.7, 3},
      {"-3.7", JSON(-3.7), -3, -3.7, -3},
      {"1e300", JSON(1e300), LLONG_MIN, 1e300, 0},
      {"NaN", JSON(std::nan("")), LLONG_MIN, std::nan(""), 0},
      {"int -1", JSON(-1), -1, -1.0, -1},
      {"unsigned int max", JSON(4294967295u), 4294967295LL, 4294967295.0, -1},
      {"long long 4294967301", JSON(4294967301LL), 4294967301LL, 4294967301.0, 5},
      {"unsigned long long max", JSON(18446744073709551615ULL), -1, 18446744073709551616.0, -1},
      {"char a", JSON('a'), 97, 97.0, 97},
      {"signed char -5", JSON(static_cast<signed char>(-5)), -5, -5.0, -5},
      {"unsigned char 200", JSON(static_cast<unsigned char>(200)), 200, 200.0, 200},
      {"short -300", JSON(static_cast<short>(-300)), -300, -300.0, -300},
      {"unsigned short 65535", JSON(static_cast<unsigned short>(65535)), 65535, 65535.0, 65535},
      {"long min", JSON(LONG_MIN), LONG_MIN, -9223372036854775808.0, 0},
  };
  for (Case const& c : cases) {
    ASSERT_TRUE(c.value.isNumber()) << c.name;
    EXPECT_EQ(c.integer, c.value.getInt64()) << c.name;
    if (std::isnan(c.real)) {
      EXPECT_TRUE(std::isnan(c.value.getDouble())) << c.name;
    } else {
      EXPECT_EQ(c.real, c.value.getDouble()) << c.name;
    }
    EXPECT_EQ(c.asInt, c.value.getInt()) << c.name;
    // Conversion to unsigned is modulo 2^64, so getUInt64() must return the same bits as
    // getInt64(): -1 becomes 18446744073709551615.
    EXPECT_EQ(static_cast<unsigned long long>(c.integer), c.value.getUInt64()) << c.name;
  }
  EXPECT_EQ(0.1f, JSON(0.1).getFloat());
  EXPECT_TRUE(JSON(true).getBool());
  EXPECT_FALSE(JSON(false).getBool());
  EXPECT_TRUE(JSON("a").isString());  // a text, while JSON('a') is a number
}

TEST(JsonValue, FailedAccessThrowsWithItsMessageAndChangesNothing) {
  JSON two = parsed("[1,2]");
  JSON object = parsed("{\"a\":\"x\"}");
  JSON text("s");
  // A keyed getter can fail at three points: the container's type, the lookup, and the type of the
  // entry found, as with getInt("a") on a String member. The index is printed in floating-point
  // form, so 1000000 appears as 1e+06.
  struct Case {
    char const* name;
    std::string message;
    std::function<void()> access;
  } const cases[] = {
      {"getInt on Bool", "Expected type: Number, got: Bool", [] { JSON(true).getInt(); }},
      {"getString on Number", "Expected type: String, got: Number", [] { JSON(1).getString(); }},
      {"mutable key on String", "Expected type: Object, got: String", [&] { text["k"]; }},
      {"mutable index on Object", "Expected type: Array, got: Object", [&] { object[0ul]; }},
      {"key on Array", "Expected type: Object, got: Array", [&] { two.getInt("k"); }},
      {"const key on Null", "Expected type: Object, got: Null", [] { JSON const n; n["k"]; }},
      {"missing key", "Key \"k\" not found", [&] { object.getInt("k"); }},
      {"missing key mutable getter", "Key \"k\" not found", [&] { object.getString("k"); }},
      {"element of other type", "Expected type: Number, got: String", [&] { object.getInt("a"); }},
      {"index out of bounds", "Index 3 out of bounds, size: 2", [&] { two.get(3); }},
      {"large index", "Index 1e+06 out of bounds, size: 2", [&] { two.getArray(1000000ul); }},
      {"remove index on Object", "Expected type: Array, got: Object", [&] { object.remove(0ul); }},
      {"remove key on Array", "Expected type: Object, got: Array", [&] { two.remove("a"); }},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.message, messageOf<JSON::JSONException>(c.access)) << c.name;
  }
  EXPECT_THROW(JSON(true).getInt(), JSON::BadType);
  EXPECT_THROW(object.get("k"), JSON::KeyNotFound);
  // as_const selects the const operator[], which throws past the end; the mutable one would extend
  // the Array and break the unchanged check below.
  EXPECT_THROW(std::as_const(two)[5ul], JSON::IndexOutOfBounds);
  EXPECT_EQ("[1,2]", two.toString());
  EXPECT_EQ("{\"a\":\"x\"}", object.toString());
  EXPECT_EQ("\"s\"", text.toString());
}

TEST(JsonValue, MutableAccessCreatesContainersElementsAndMembers) {
  JSON array;
  // Indexing a Null turns it into an Array filled up to that index, here with three elements, the
  // first two staying Null. The reference names the stored element, so assigning through it
  // changes the Array.
  JSON& third = array[2ul];
  third = 7;
  EXPECT_EQ("[null,null,7]", array.toString());

  JSON object;
  object["k"]["n"] = "v";
  EXPECT_EQ("{\"k\":{\"n\":\"v\"}}", object.toString());
}

// These tests answer false where a getter would throw: for a missing entry, an entry of another
// type, or a value that is not the matching container, such as an index on an Object.
TEST(JsonValue, PresenceTestsNeverThrow) {
  JSON value = parsed("{\"n\":null,\"b\":true,\"i\":1,\"s\":\"x\",\"a\":[],\"o\":{}}");
  EXPECT_TRUE(value.hasNull("n") && value.hasBool("b") && value.hasNumber("i") && value.hasString("s") &&
              value.hasArray("a") && value.hasObject("o"));
  EXPECT_FALSE(value.hasString("i"));
  EXPECT_FALSE(value.has("missing"));
  EXPECT_FALSE(value.has(0ul));
  JSON array = parsed("[\"x\",1]");
  EXPECT_TRUE(array.hasString(0ul));
  EXPECT_FALSE(array.hasString(1ul));
  EXPECT_FALSE(array.has(2ul));
  EXPECT_FALSE(array.hasString("k"));
  EXPECT_FALSE(JSON(5).has(0ul));
}

// An absent index or key is ignored, but the wrong container type still throws, as the
// failed-access table shows. Later Array elements move down to close the gap.
TEST(JsonValue, RemoveDropsPresentEntriesOnly) {
  JSON array = parsed("[1,2,3]");
  array.remove(7ul);
  EXPECT_EQ("[1,2,3]", array.toString());
  array.remove(0ul);
  EXPECT_EQ("[2,3]", array.toString());
  JSON object = parsed("{\"a\":1,\"b\":2}");
  object.remove("x");
  object.remove("a");
  EXPECT_EQ("{\"b\":2}", object.toString());
}

TEST(JsonValue, AssignmentReplacesEveryField) {
  JSON value = parsed("[1,2]");
  value = 5;
  EXPECT_EQ("5", value.toString());
  // Passing through Null makes the next index access build a new Array; leftover elements would
  // show up as [1,2].
  value = JSON();
  value[0ul] = 1;  // no element of the old Array survives
  EXPECT_EQ("[1]", value.toString());
  value = std::string("t");
  EXPECT_EQ("\"t\"", value.toString());
}

TEST(JsonValue, CopiesAreDeepAndIndependent) {
  JSON original = parsed("{\"a\":[1,{\"b\":2}]}");
  JSON copy(original);
  copy["a"][1ul]["b"] = 3;
  EXPECT_EQ("{\"a\":[1,{\"b\":2}]}", original.toString());
  EXPECT_EQ("{\"a\":[1,{\"b\":3}]}", copy.toString());
  EXPECT_EQ(0, copy.referenceCount());

  // Source and target are one object here, so clearing the target before reading the source would
  // lose the content.
  JSON& self = original;
  original = self;
  EXPECT_EQ("{\"a\":[1,{\"b\":2}]}", original.toString());
}

// The source lives inside the value being replaced, so its content must be taken out before the
// old tree is destroyed. The last two steps reach [1,2] by move and then its element 2 by copy.
TEST(JsonValue, AssignsFromItsOwnDescendant) {
  JSON doc = parsed("{\"data\":{\"list\":[1,2]},\"x\":1}");
  doc = doc["data"];
  EXPECT_EQ("{\"list\":[1,2]}", doc.toString());
  doc = std::move(doc["list"]);
  EXPECT_EQ("[1,2]", doc.toString());
  doc = doc[1ul];
  EXPECT_EQ("2", doc.toString());
}

// Keys compare as unsigned bytes, a prefix first: Z (0x5A), a (0x61), ab, z (0x7A), then 0xC3.
// Signed bytes would put the last one at the front.
TEST(JsonValue, VisitsMembersInByteOrderOfKeys) {
  JSON value;
  value["ab"] = 1;
  value["a"] = 2;
  value["Z"] = 3;
  value["\xC3\xA9"] = 4;  // bytes from 0x80 sort after ASCII
  value["z"] = 5;
  EXPECT_EQ("{\"Z\":3,\"a\":2,\"ab\":1,\"z\":5,\"\\u00E9\":4}", value.toString());
}

// Records a walk as one line per call: the key, then what was visited.
class WalkRecorder : public JSON::Visitor {
 public:
  void visit(std::string const& key) override { add(key, "null"); }
  void visit(std::string const& key, bool value) override { add(key, value ? "true" : "false"); }
  // A Number arrives in both of its forms. to_string writes six decimals, so 1.5 is recorded as
  // 1.500000/1.
  void visit(std::string const& key, double value, long long integer) override {
    add(key, std::to_string(value) + "/" + std::to_string(integer));
  }
  void visit(std::string const& key, std::string const& value) override { add(key, "'" + value + "'"); }
  void startObject(std::string const& key) override { add(key, "{"); }
  void endObject() override { add("", "}"); }
  void startArray(std::string const& key) override { add(key, "["); }
  void endArray() override { add("", "]"); }

  std::vector<std::string> calls;

 private:
  void add(std::string const& key, std::string const& what) { calls.push_back(key + ":" + what); }
};

TEST(JsonValue, WalkIsDepthFirstWithMembersInKeyOrder) {
  // The root and Array elements are visited with an empty key, and so are the end calls as
  // recorded here. The text has b before a, yet a comes first.
  JSON value = parsed("{\"b\":[1.5,\"s\",null,{}],\"a\":true}");
  value["c"] = 7;
  WalkRecorder walk;
  value.visit(walk);
  std::vector<std::string> const expected = {":{",         "a:true", "b:[", ":1.500000/1", ":'s'", ":null", ":{", ":}",
                                             ":]",          "c:7.000000/7", ":}"};
  EXPECT_EQ(expected, walk.calls);

  WalkRecorder keyed;
  JSON(false).visit("k", keyed);
  EXPECT_EQ(std::vector<std::string>{"k:false"}, keyed.calls);
}

TEST(JsonValue, Equality) {
  // Both number forms count: 1.5 and 1.7 share the integer 1 but differ as doubles, while
  // 9007199254740993 (2^53 + 1) and 9007199254740992 share one double but differ as integers. NaN
  // does not even equal another NaN. Member order in the text has no effect.
  struct Case {
    JSON a;
    JSON b;
    bool equal;
  } const cases[] = {
      {JSON(), JSON(), true},
      {JSON(), JSON(false), false},
      {JSON(1.5), JSON(1.7), false},
      {JSON(2.0), JSON(2), true},
      {JSON(0.0), JSON(-0.0), true},
      {JSON(std::nan("")), JSON(std::nan("")), false},
      {JSON(9007199254740993LL), JSON(9007199254740992LL), false},
      {JSON("a"), JSON("a"), true},
      {JSON("a"), JSON("b"), false},
      {parsed("[1,[2]]"), parsed("[1,[2]]"), true},
      {parsed("[1,[2]]"), parsed("[1,[2],3]"), false},
      {parsed("{\"a\":1,\"b\":{}}"), parsed("{\"b\":{},\"a\":1}"), true},
      {parsed("{\"a\":1}"), parsed("{\"b\":1}"), false},
      {parsed("{\"a\":1}"), parsed("{\"a\":true}"), false},
      {parsed("[]"), parsed("{}"), false},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.equal, c.a == c.b) << c.a.toString() << " vs " << c.b.toString();
    EXPECT_EQ(c.equal, c.b == c.a) << c.b.toString() << " vs " << c.a.toString();
  }
}

TEST(JsonValue, Patch) {
  // Objects merge by key and Arrays by index; a patch of another type replaces the target. A null
  // removes the entry it stands for, with indices counted before removal: [null,7] on [1,2,3]
  // drops 1, turns 2 into 7 and keeps 3. Nulls inside a newly added member are dropped too, so
  // "e":[1,null] arrives as [1], but an Object appended to an Array keeps its null member.
  struct Case {
    std::string target;
    std::string patch;
    std::string result;
  } const cases[] = {
      {"{\"a\":1,\"b\":{\"c\":2}}", "{\"a\":null,\"b\":{\"d\":3},\"e\":[1,null]}", "{\"b\":{\"c\":2,\"d\":3},\"e\":[1]}"},
      {"[1,2,3]", "[null,7]", "[7,3]"},
      {"[1,[1,2]]", "[5,[null,null,4]]", "[5,[4]]"},
      {"[1]", "[1,2,{\"n\":null}]", "[1,2,{\"n\":null}]"},
      {"{\"a\":{\"b\":1}}", "{\"a\":{\"c\":{\"d\":null,\"e\":1}}}", "{\"a\":{\"b\":1,\"c\":{\"e\":1}}}"},
      {"{\"a\":1}", "[1]", "[1]"},
      {"[1]", "{\"a\":1}", "{\"a\":1}"},
      {"{\"a\":1}", "{\"missing\":null}", "{\"a\":1}"},
  };
  for (Case const& c : cases) {
    JSON value = parsed(c.target);
    value.patch(parsed(c.patch));
    EXPECT_EQ(c.result, value.toString()) << c.target << " + " << c.patch;
  }
  JSON object = parsed("{\"a\":1}");
  // At the root a Null patch leaves the target alone; there is no enclosing entry to remove.
  object.patch(JSON());
  EXPECT_EQ("{\"a\":1}", object.toString());
  object.patch(JSON(9007199254740993LL));
  // Compared as a value because the 16-digit text would read 9007199254740992 and hide a lost low
  // bit.
  EXPECT_TRUE(object == JSON(9007199254740993LL));
  object.patch(JSON("s"));
  EXPECT_EQ("\"s\"", object.toString());
  object.patch(JSON(false));
  EXPECT_EQ("false", object.toString());

  JSON self = parsed("{\"a\":[1,null]}");
  self.patch(self);
  EXPECT_EQ("{\"a\":[1]}", self.toString());
}

// A source inside the target, or the target inside the source: the merge rewrites
// content the source is read from (freed memory under AddressSanitizer).
TEST(JsonValue, PatchFromADescendantOrAnAncestor) {
  // In [[1,2,[3]],4] the source is element 0, and merging its first entry writes 1 over that very
  // element while 2 and [3] are still to be read. The expected results are those of a source
  // captured before the first write.
  struct Case {
    std::string document;
    std::vector<std::string> target;  // path of keys ("#n": element n) from the root
    std::vector<std::string> source;
    std::string result;
  } const cases[] = {
      {"{\"x\":{\"y\":[1,2],\"z\":\"s\"},\"a\":1}", {}, {"x"}, "{\"a\":1,\"x\":{\"y\":[1,2],\"z\":\"s\"},\"y\":[1,2],\"z\":\"s\"}"},
      {"{\"x\":{\"x\":{\"deep\":true}}}", {}, {"x", "x"}, "{\"deep\":true,\"x\":{\"x\":{\"deep\":true}}}"},
      {"{\"x\":\"a long string that is held on the heap\"}", {}, {"x"}, "\"a long string that is held on the heap\""},
      {"[[1,2,[3]],4]", {}, {"#0"}, "[1,2,[3]]"},
      {"[{\"a\":[5,6]},7]", {"#0"}, {"#0", "a"}, "[5,6]"},
      {"{\"x\":{\"b\":2}}", {"x"}, {}, "{\"b\":2,\"x\":{\"b\":2}}"},
  };
  for (Case const& c : cases) {
    for (bool fromText : {true, false}) {
      // Values cut from a parse and values built on the heap.
      JSON document = parsed(c.document);
      if (!fromText) document = JSON(document);
      // Returns a reference into document, so target and source belong to one tree. Paths must
      // name existing nodes, since the mutable operator[] would otherwise add entries and alter
      // the case.
      auto at = [&document](std::vector<std::string> const& path) -> JSON& {
        JSON* node = &document;
        for (std::string const& step : path)
          node = step[0] == '#' ? &(*node)[std::stoul(step.substr(1))] : &(*node)[step];
        return *node;
      };
      JSON& target = at(c.target);
      target.patch(at(c.source));
      EXPECT_EQ(c.result, target.toString()) << c.document;
    }
  }
}

TEST(JsonValue, ToJsonOfStringMap) {
  // An empty map becomes Null, not an empty Object.
  EXPECT_TRUE(util::toJSON(std::map<std::string, std::string>()).isNull());
  EXPECT_EQ("null", util::toJSON(std::map<std::string, std::string>()).toString());
  EXPECT_EQ("{\"a\":\"1\",\"b\":\"x\"}", util::toJSON({{"b", "x"}, {"a", "1"}}).toString());
}

TEST(JsonValue, ToJsonReadsTheRestOfAStream) {
  std::string const text = "xx{\"a\":[1,2]}";
  io::ByteArrayInputStream stream(text.data(), static_cast<int>(text.size()));
  // Conversion starts at the current position, past the two x bytes that are not JSON, and uses up
  // the input.
  stream.skip(2);
  EXPECT_EQ("{\"a\":[1,2]}", util::toJSON(stream).toString());
  EXPECT_TRUE(util::toJSON(stream).isNull());  // nothing left

  std::string const bad = "{\"a\":tru}";
  io::ByteArrayInputStream badStream(bad.data(), static_cast<int>(bad.size()));
  EXPECT_THROW(util::toJSON(badStream), JSON::ParseError);
}

}  // namespace
