/*
 * Runs JSON replies through the two readings of JsonFriendListParser: the static parseUsers, which
 * yields users with their network profiles, and parse, which yields a map from network id to
 * friend id. The describe overloads flatten both results to text, so a table row can state its
 * expectation as a plain string. The remaining tests pin the logged warning and the picture
 * addresses that the table relies on.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "identity/JsonFriendListParser.h"
#include "support/LogCapture.h"
#include "vnt/Friends.h"
#include "vnt/User.h"

namespace {

using vnt::JsonFriendListParser;
using vnt::User;

// One friend's text form: "id[network:uid:name:avatar,...]".
std::string describe(User const& user) {
  // The network prints as its enum number and each profile keeps its trailing comma, so a
  // KakaoTalk profile with uid u and no attributes gives "a1[4:u::,]".
  std::string text = user.getAccountId() + "[";
  for (User::SocialNetworkProfile const& p : user.getSocialNetworkProfiles())
    text += std::to_string(p.socialNetwork) + ":" + p.uid + ":" + p.name + ":" + p.avatarUrl + ",";
  return text + "]";
}

std::string describe(std::vector<User> const& users) {
  std::string text;
  for (User const& user : users) text += describe(user) + " ";
  return text;
}

// A std::map iterates in key order, so the text does not depend on the order of friends in the
// reply.
std::string describe(std::map<std::string, std::string> const& ids) {
  std::string text;
  for (auto const& entry : ids) text += entry.first + "=" + entry.second + " ";
  return text;
}

// Built by the same function the last test checks, so the table only proves that this address
// reaches the profile, not how it is formed.
std::string const FB_PICTURE = vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_FACEBOOK, "9");

struct Row {
  char const* what;
  std::string reply;
  std::string users;  // parseUsers, described
  std::string ids;    // parse, described
  // True if at least one of the two readings logs a warning; it does not say which.
  bool warns;
};

TEST(JsonFriendListParserTest, BothReadingsFollowTheReply) {
  // A failed reading yields nothing rather than a partial result: in the numeric id row the valid
  // friend a1 is lost too.
  Row const rows[] = {
      {"empty array", R"({"socialFriends":[]})", "", "", false},
      {"no socialFriends", R"({"friends":[]})", "", "", false},
      {"socialFriends is an object", R"({"socialFriends":{}})", "", "", false},
      {"empty text", "", "", "", false},
      {"top level is an array", R"([{"socialFriends":[]}])", "", "", false},
      {"not JSON", "not json", "", "", true},
      {"id only", R"({"socialFriends":[{"id":"a1"}]})", "a1[] ", "", false},
      {"facebook without attributes gets the picture address",
       R"({"socialFriends":[{"id":"a1","socialNetworks":[{"networkId":"9","provider":"facebook"}]}]})",
       "a1[1:9::" + FB_PICTURE + ",] ", "9=a1 ", false},
      {"unknown provider keeps its uid and the given attributes",
       R"({"socialFriends":[{"id":"a1","socialNetworks":[{"networkId":"u","provider":"myspace",)"
       R"("socialAttributes":{"name":"N","avatarUrl":"http://p"}}]}]})",
       "a1[0:u:N:http://p,] ", "u=a1 ", false},
      {"entry without provider: skipped by one reading, mapped by the other",
       R"({"socialFriends":[{"id":"a1","socialNetworks":[{"networkId":"u"}]}]})", "a1[] ", "u=a1 ", false},
      {"entry that is no object: skipped by one reading, fails the other",
       R"({"socialFriends":[{"id":"a1","socialNetworks":[{"networkId":"9","provider":"facebook"},"junk"]}]})",
       "a1[1:9::" + FB_PICTURE + ",] ", "", true},
      {"entry without networkId fails the map only",
       R"({"socialFriends":[{"id":"a1","socialNetworks":[{"provider":"facebook"}]}]})", "a1[] ", "", true},
      {"numeric id fails both",
       R"({"socialFriends":[{"id":"a1"},{"id":7}]})", "", "", true},
      {"same network id twice: the later friend wins the map",
       R"({"socialFriends":[{"id":"a1","socialNetworks":[{"networkId":"u","provider":"kakaotalk"}]},)"
       R"({"id":"a2","socialNetworks":[{"networkId":"u","provider":"kakaotalk"}]}]})",
       "a1[4:u::,] a2[4:u::,] ", "u=a2 ", false},
  };
  for (Row const& row : rows) {
    // Declared inside the loop so that each row counts its own warnings.
    testsupport::LogCapture log;
    EXPECT_EQ(row.users, describe(JsonFriendListParser::parseUsers(row.reply))) << row.what;
    EXPECT_EQ(row.ids, describe(JsonFriendListParser().parse(row.reply))) << row.what;
    std::size_t const warnings = log.startingWith("Exception while parsing JSON").size();
    if (row.warns) {
      // No exact count, since a row may fail one reading or both.
      EXPECT_GE(warnings, 1u) << row.what;
    } else {
      EXPECT_EQ(0u, warnings) << row.what;
    }
  }
}

TEST(JsonFriendListParserTest, WarningNamesTheReplyAndTheFault) {
  testsupport::LogCapture log;
  EXPECT_TRUE(JsonFriendListParser::parseUsers("{oops").empty());
  // The prefix ends before the fault's description, leaving its wording free.
  std::vector<testsupport::LogCapture::Record> const warnings = log.startingWith("Exception while parsing JSON: {oops - error: ");
  // Must be an ASSERT: it ends the test before warnings[0] is read from an empty vector.
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ(2, warnings[0].priority);
  EXPECT_EQ("", warnings[0].tag);
}

TEST(JsonFriendListParserTest, PictureAddressesPerNetwork) {
  // The space in the id is expected unescaped.
  EXPECT_NE(std::string::npos, vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_FACEBOOK, "a b").find("/a b/picture?type=normal"));
  EXPECT_NE(std::string::npos, vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_SINA_WEIBO, "7").find("/7/180/0/1"));
  for (User::SocialNetwork network :
       {User::SOCIAL_NETWORK_UNKNOWN, User::SOCIAL_NETWORK_PLATFORM, User::SOCIAL_NETWORK_KAKAO_TALK})
    EXPECT_EQ("", vnt::Friends::avatarUrl(network, "7"));
}

}  // namespace
