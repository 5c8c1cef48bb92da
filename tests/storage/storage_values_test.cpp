/*
 * Pins down how stored values are encoded for sending, how failures become error codes, and how
 * the service's JSON replies are read. The first group of tests calls Storage::Impl directly: a
 * value passes through applyStorageUploadMode and back through revertStorageUploadMode, and the
 * statuses of thrown exceptions pass through mapErrorCode. The second group feeds literal reply
 * bodies to StorageJsonParser and compares what each reader returns or the status it throws. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "core/Compression.h"
#include "storage/StorageImpl.h"
#include "storage/StorageJsonParser.h"
#include "util/BaseN.h"
#include "util/SHA1.h"
#include "vnt/Exception.h"

namespace {

using vnt::Storage;
using vnt::StorageJsonParser;
typedef Storage::Impl Impl;

TEST(StorageValuesTest, EncodingNamesFollowTheUploadMode) {
  EXPECT_EQ("SDKv1", Impl::getStorageUploadModeAsString(Storage::UPLOAD_MODE_PLAIN));
  EXPECT_EQ("SDKv2", Impl::getStorageUploadModeAsString(Storage::UPLOAD_MODE_COMPRESSED));
  EXPECT_EQ("SDKv2", Impl::getStorageUploadModeAsString(static_cast<Storage::UploadMode>(0)));
}

TEST(StorageValuesTest, PlainValuesTravelByteForByte) {
  // The explicit length keeps the embedded NUL. Without it the string would end after "a", and the
  // other eight bytes, among them a non-ASCII one and characters special to Base64 or URLs, would
  // go untested.
  std::string const value("a\0b\xff=%+ \n", 9);
  EXPECT_EQ(value, Impl::applyStorageUploadMode(value, "SDKv1"));
  EXPECT_EQ(value, Impl::revertStorageUploadMode(value, "SDKv1"));
}

TEST(StorageValuesTest, CompressedValuesAreBase64OfTheCompressedFormAndAnyOtherNameReadsAsCompressed) {
  std::string const value(1000, 'q');
  std::string const sent = Impl::applyStorageUploadMode(value, "SDKv2");
  std::string const compressed = vnt::Compression::compress(value);
  EXPECT_EQ(util::Base64::encode(compressed), sent);
  // Padded Base64 turns each started group of three bytes into four characters, so 10 compressed
  // bytes would give 4 * ((10 + 2) / 3) = 16.
  EXPECT_EQ(4 * ((compressed.size() + 2) / 3), sent.size());
  EXPECT_EQ(0u, sent.find("XQBAAAD"));  // 5D 00 40 00 00 ...
  // The lower-case "sdkv1" is in the list because names are matched exactly: it reads as
  // compressed, not as plain.
  for (char const* name : {"SDKv2", "", "sdkv1", "other"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(value, Impl::revertStorageUploadMode(sent, name));
  }
}

TEST(StorageValuesTest, UndecodableValuesFailAsUnreadable) {
  std::string const good = util::Base64::encode(vnt::Compression::compress("hello"));
  // The texts fail at different depths: a character outside the Base64 alphabet, nothing at all,
  // valid Base64 of three zero bytes, and a good value that lost its last two groups of four. The
  // last is still well-formed Base64, so the cut shows only when uncompressing.
  for (std::string const& text : {std::string("not*base64"), std::string(""), std::string("AAAA"),
                                  good.substr(0, good.size() - 8)}) {
    SCOPED_TRACE(text);
    try {
      Impl::revertStorageUploadMode(text, "SDKv2");
      // Records a failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "decoded";
    } catch (vnt::Exception const& e) {
      EXPECT_EQ(-2, e.getStatus());
      EXPECT_EQ(Storage::ERROR_OTHER, Impl::mapErrorCode(e.getStatus()));
    }
  }
}

TEST(StorageValuesTest, ValuesLongerThanReadersUncompressAreRefusedAsBadRequests) {
  // One character over the limit, the smallest size that must be refused. The cast comes before
  // the addition so that the sum is made in size_t.
  std::string const huge(static_cast<size_t>(vnt::compress_max_size) + 1, 'h');
  EXPECT_EQ(huge.size(), Impl::applyStorageUploadMode(huge, "SDKv1").size());  // plain values are not compressed
  try {
    Impl::applyStorageUploadMode(huge, "SDKv2");
    ADD_FAILURE() << "encoded";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(Storage::ERROR_BAD_REQUEST, Impl::mapErrorCode(e.getStatus()));
  }
}

TEST(StorageValuesTest, StatusesMapToErrorCodes) {
  // In this table only 400, 404, 409 and -1 have codes of their own. The rest, even the success
  // status 201, end as ERROR_OTHER.
  std::map<int, Storage::ErrorCode> const table = {
      {400, Storage::ERROR_BAD_REQUEST}, {404, Storage::ERROR_NOT_FOUND}, {409, Storage::ERROR_CONFLICT},
      {-1, Storage::ERROR_NETWORK},      {-2, Storage::ERROR_OTHER},      {500, Storage::ERROR_OTHER},
      {201, Storage::ERROR_OTHER},       {401, Storage::ERROR_OTHER}};
  for (auto const& row : table) EXPECT_EQ(row.second, Impl::mapErrorCode(row.first)) << row.first;
}

TEST(StorageValuesTest, HashCacheFileNameKeepsOnlyPlainAccountIds) {
  std::string const prefix = "cirrant_storage_hashes_";
  // Letters, digits, '.', '-' and '_' stay readable in the name, and an empty id gives the bare
  // prefix.
  for (char const* id : {"", "a1B2", "acc.ount-7_x"}) EXPECT_EQ(prefix + id, Impl::cacheFileName(id)) << id;
  // "." and ".." hold only permitted characters and are still hashed, so the rule looks at the
  // whole id as well as at its characters. The hash is taken over the unchanged id.
  for (char const* id : {".", "..", "../x", "a/b", "a\\b", "sp ace", "\xc3\xa9"})
    EXPECT_EQ(prefix + util::SHA1::hash(std::string(id)), Impl::cacheFileName(id)) << id;
}

// Reply shapes: what each reader gives, or its failure.
TEST(StorageJsonParserTest, SingleElementReplies) {
  // The readers differ in strictness. toHashValuePair needs both strings, while toUploadMode needs
  // just an array of one element and gives "" for an encoding that is absent or not a string, even
  // for [1].
  struct Row {
    char const* body;
    char const* hash;      // toHash; nullptr: fails
    char const* value;     // toHashValuePair's value; nullptr: fails
    char const* encoding;  // toUploadMode; nullptr: fails
  } const rows[] = {
      {R"([{"hash":"a"}])", "a", nullptr, ""},
      {R"([{"hash":"a","value":"v","encoding":"SDKv1","extra":1}])", "a", "v", "SDKv1"},
      {R"([{"hash":"a","value":"v"}])", "a", "v", ""},
      {R"([{"hash":"a","value":"v","encoding":7}])", "a", "v", ""},
      {R"([{"hash":"a","value":3}])", "a", nullptr, ""},
      {R"([])", nullptr, nullptr, nullptr},
      {R"([{"hash":"a"},{"hash":"b"}])", nullptr, nullptr, nullptr},
      {R"({"hash":"a"})", nullptr, nullptr, nullptr},
      {R"([{"value":"v"}])", nullptr, nullptr, ""},
      {R"([{"hash":1}])", nullptr, nullptr, ""},
      {"", nullptr, nullptr, nullptr},
      {"not json", nullptr, nullptr, nullptr},
      {R"([1])", nullptr, nullptr, ""},
  };
  // Runs one reader against one column. A null expectation means the reader must throw status -2;
  // otherwise the result is compared as text, and an exception there is not caught, which fails
  // the test and skips the remaining rows.
  auto check = [](char const* expected, auto read) {
    if (expected) {
      EXPECT_EQ(expected, read());
      return;
    }
    try {
      read();
      ADD_FAILURE() << "read";
    } catch (vnt::Exception const& e) {
      EXPECT_EQ(-2, e.getStatus());
    }
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.body);
    std::string const body = row.body;
    check(row.hash, [&] { return StorageJsonParser::toHash(body); });
    check(row.value, [&] { return StorageJsonParser::toHashValuePair(body).second; });
    check(row.encoding, [&] { return StorageJsonParser::toUploadMode(body); });
  }
  // The row for [] has already shown that this call throws, so only the message is checked here.
  try {
    StorageJsonParser::toHash("[]");
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("StorageJsonParser: Invalid JSON response.", e.what());
  }
}

TEST(StorageJsonParserTest, QueryReplies) {
  typedef std::map<std::string, std::string> Values;  // account -> value "|" encoding
  // Each account needs exactly one state with a string value; none, two or a number fails the
  // whole reply. An account listed twice keeps its first value, and a missing encoding leaves
  // nothing after the "|".
  struct Row {
    char const* body;
    bool ok;
    Values values;
  } const rows[] = {
      {R"({"result":[]})", true, {}},
      {R"({"result":[{"accountId":"a","states":[{"value":"1","encoding":"SDKv1"}]},
                     {"accountId":"b","states":[{"value":"2"}]}]})",
       true,
       {{"a", "1|SDKv1"}, {"b", "2|"}}},
      {R"({"result":[{"accountId":"a","states":[{"value":"first"}]},
                     {"accountId":"a","states":[{"value":"second"}]}]})",
       true,
       {{"a", "first|"}}},
      {R"({"result":[{"accountId":"a","states":[]}]})", false, {}},
      {R"({"result":[{"accountId":"a","states":[{"value":"1"},{"value":"2"}]}]})", false, {}},
      {R"({"result":[{"accountId":"a","states":[{"value":1}]}]})", false, {}},
      {R"({"result":[{"states":[{"value":"1"}]}]})", false, {}},
      {R"({"result":{}})", false, {}},
      {R"([])", false, {}},
      {"", false, {}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.body);
    try {
      Values values;
      for (auto const& entry : StorageJsonParser::toAccountValueMap(row.body))
        values[entry.first] = entry.second.value + "|" + entry.second.uploadMode;
      // Reached only when the reader did not throw, so a row marked as failing is caught here if
      // it parses.
      EXPECT_TRUE(row.ok);
      EXPECT_EQ(row.values, values);
    } catch (vnt::Exception const& e) {
      EXPECT_FALSE(row.ok);
      EXPECT_EQ(-2, e.getStatus());
    }
  }
}

// Unlike the static readers above, which throw -2, parse throws -1, and mapErrorCode gives those
// two statuses different codes. A value that is not a string becomes empty, but a missing hash
// fails the whole array.
TEST(StorageJsonParserTest, ParseReadsEveryElementAndFailsWithStatusMinusOne) {
  std::vector<StorageJsonParser::StorageObjects> const objects =
      StorageJsonParser().parse(R"([{"hash":"h1","key":"k1","value":"v1"},{"hash":"h2","key":"k2","value":5}])");
  // Fatal on purpose: the lines below index both elements.
  ASSERT_EQ(2u, objects.size());
  EXPECT_EQ("h1", objects[0].hash);
  EXPECT_EQ("k1", objects[0].key);
  EXPECT_EQ("v1", objects[0].value);
  EXPECT_EQ("", objects[1].value);
  try {
    StorageJsonParser().parse(R"([{"key":"k"}])");
    ADD_FAILURE() << "parsed";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(-1, e.getStatus());
    EXPECT_STREQ("JSON parse error when parsing storage", e.what());
  }
}

}  // namespace
