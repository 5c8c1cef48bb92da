/*
 * Pins down how JSON account profiles turn into UserProfile and User objects, and what is written
 * back for an update. Most tests pass literal JSON through the parse helper and compare the
 * getters; the opposite direction is checked by the exact text of the body that create builds.
 * Search replies hold one profile per line, and a skipped line shows up only as a log record, so a
 * listener collects those records. Two further tests cover avatar lookup, copying and assignment
 * of UserProfile itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lang/Log.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/JsonUserProfileParser.h"
#include "vnt/UserProfile.h"

namespace {

using vnt::User;
using vnt::UserProfile;

// Start of the record logged for a skipped line. The listener filters on it, and the search test
// also matches the text that follows it.
std::string const kPrefix = "Exception while parsing JSON: ";

// The DEBUG records of skipped search lines.
class DebugRecords : public lang::log::Listener {
 public:
  // Listens exactly as long as the object lives, so a test limits what it collects by the scope of
  // the variable.
  DebugRecords() { lang::log::addListener(this); }
  ~DebugRecords() override { lang::log::removeListener(this); }
  // Runs on whichever thread logs, hence the lock. The prefix must stand at position 0, so
  // unrelated DEBUG records do not disturb the counts.
  void onLogEvent(lang::log::Event const& e) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (e.priority == lang::log::PRIORITY_DEBUG && e.message.find(kPrefix) == 0) m_messages.push_back(e.message);
  }
  // Returns a copy made under the lock, which stays valid while further records arrive.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_messages;
};

// Uses a new parser for each text, so nothing can carry over from one call to the next.
UserProfile parse(std::string const& text) { return vnt::JsonUserProfileParser().parse(text); }

std::string const kDefaultAvatar = "cirrantdata/common/avatar/default_avatar.png";

TEST(JsonUserProfileParser, IdsAndParametersWithPersonalBeatingMivo) {
  UserProfile p = parse(
      "{\"accountId\":\"a\",\"publicAccountId\":\"p\","
      "\"mivo\":{\"email\":\"e\",\"isConfirmed\":true,\"count\":3},"
      "\"personal\":{\"nickName\":\"N\",\"email\":\"f\",\"flag\":false,\"none\":null},"
      "\"phoneNumber\":{\"phoneNumber\":\"123\",\"verified\":true},"
      "\"facebook\":{\"token\":{\"x\":1}}}");
  EXPECT_EQ("a", p.getAccountId());
  EXPECT_EQ("p", p.getSharedAccountId());
  // "email" is "f" because "personal" overrides "mivo". Booleans become text, while the number
  // "count" and the null "none" keep their keys with an empty value.
  std::map<std::string, std::string> const expected = {
      {"email", "f"}, {"isConfirmed", "true"}, {"nickName", "N"}, {"count", ""}, {"flag", "false"}, {"none", ""}};
  EXPECT_EQ(expected, p.getParameters());
  EXPECT_EQ("N", p.getNickname());
  EXPECT_EQ("f", p.getEmailAddress());
  // A missing key also reads as empty, so this getter cannot tell it from "count" or "none".
  EXPECT_EQ("", p.getParameter("missing"));
  EXPECT_EQ((std::map<std::string, std::string>{{"phoneNumber", "123"}, {"verified", "true"}}),
            p.getPhoneNumberParameters());
  // An object value is treated like a number: the key stays, the content is dropped.
  EXPECT_EQ((std::map<std::string, std::string>{{"token", ""}}), p.getFacebookParameters());
}

TEST(JsonUserProfileParser, MistypedMembersCountAsAbsent) {
  // Covers an empty text, a root that is no object, and an object whose members all have the wrong
  // type. Each has to give an empty profile without an exception.
  for (char const* text : {"", "[]", "{\"accountId\":1,\"publicAccountId\":[],\"mivo\":\"x\",\"personal\":[1],"
                               "\"socialNetworks\":{},\"externalNetworks\":\"facebook\"}"}) {
    UserProfile p = parse(text);
    EXPECT_EQ("", p.getAccountId()) << text;
    EXPECT_EQ("", p.getSharedAccountId()) << text;
    EXPECT_TRUE(p.getParameters().empty()) << text;
    EXPECT_TRUE(p.getConnectedSocialNetworks().empty()) << text;
    EXPECT_TRUE(p.getAvatarAssetsParameters().empty()) << text;
    EXPECT_EQ(User::SOCIAL_NETWORK_UNKNOWN, p.getLoggedInSocialNetwork().socialNetwork) << text;
  }
  // Malformed text does throw, unlike the empty text above.
  EXPECT_THROW(parse("{not json"), util::JSON::ParseError);
}

TEST(JsonUserProfileParser, AvatarAssetsCarryOverMissingFields) {
  UserProfile p = parse(
      "{\"personal\":{\"avatarId\":\"av\",\"imageAssets\":["
      "{\"url\":\"u1\",\"hash\":\"h1\",\"dimension\":64,\"size\":1000},"
      "{\"url\":\"u2\",\"dimension\":128},"
      "{\"hash\":\"h3\",\"size\":5000000000},"
      "{\"url\":\"u4\",\"hash\":\"h4\",\"dimension\":\"big\"}]}}");
  // One expected row for each array element. URL and hash change only as a pair: the third element
  // brings "h3" without a URL, so it still shows u1 and h1 although its size is taken.
  struct Row {
    std::string url, hash;
    int dimension;
    // 5000000000 does not fit in 32 bits, so this field relies on a 64-bit size_t.
    std::size_t size;
  } const rows[] = {
      {"u1", "h1", 64, 1000},
      {"u1", "h1", 128, 1000},  // no hash: URL and hash of the one before
      {"u1", "h1", 128, 5000000000u},
      {"u4", "h4", 128, 5000000000u},  // a dimension that is no number keeps the last one
  };
  std::vector<User::AvatarAsset> assets = p.getAvatarAssetsParameters();
  ASSERT_EQ(4u, assets.size());
  for (size_t i = 0; i < assets.size(); ++i) {
    // The id is a single member of "personal" and is repeated in each asset.
    EXPECT_EQ("av", assets[i].avatarID) << i;
    EXPECT_EQ(rows[i].url, assets[i].avatarUrl) << i;
    EXPECT_EQ(rows[i].hash, assets[i].hash) << i;
    EXPECT_EQ(rows[i].dimension, assets[i].dimension) << i;
    EXPECT_EQ(rows[i].size, assets[i].size) << i;
  }
  // The avatar members also land among the parameters, and go back with an update.
  EXPECT_EQ("av", p.getParameter("avatarId"));
  // An array has no text form here, so the parameter exists but is empty.
  EXPECT_EQ("", p.getParameter("imageAssets"));
  util::JSON body = vnt::JsonUserProfileParser().create(p);
  // Because of that, the body carries an empty string in place of the image list; the parsed
  // assets are not written back.
  EXPECT_EQ("{\"personal\":{\"avatarId\":\"av\",\"imageAssets\":\"\"}}", body.toString(false));
}

TEST(JsonUserProfileParser, ConnectedAndLoggedInNetworks) {
  UserProfile p = parse(
      "{\"socialNetworks\":["
      "{\"provider\":\"facebook\",\"id\":\"9\",\"socialAttributes\":{\"name\":\"Ann\"}},"
      "{\"provider\":\"facebook\"},"
      "{\"provider\":\"myspace\",\"id\":\"m\"},"
      "{\"provider\":\"kakaotalk\",\"id\":\"k\",\"socialAttributes\":{\"avatarUrl\":\"pk\",\"name\":1}},"
      "7],"
      "\"externalNetworks\":[{\"provider\":\"facebook\",\"id\":\"9\"},{\"provider\":\"kakaotalk\",\"id\":\"k\"}]}");
  std::vector<User::SocialNetworkProfile> connected = p.getConnectedSocialNetworks();
  ASSERT_EQ(3u, connected.size());  // the element without "id" and the number are skipped
  EXPECT_EQ(User::SOCIAL_NETWORK_FACEBOOK, connected[0].socialNetwork);
  EXPECT_EQ("Ann", connected[0].name);
  // The entry has no avatarUrl, so a facebook picture address is built from the base URL and the
  // id "9".
  EXPECT_EQ(std::string(VNT_FACEBOOK_GRAPH_URL) + "9/picture?type=normal", connected[0].avatarUrl);
  // A provider that is not recognised is still listed with its uid, only marked as unknown.
  EXPECT_EQ(User::SOCIAL_NETWORK_UNKNOWN, connected[1].socialNetwork);
  EXPECT_EQ("m", connected[1].uid);
  EXPECT_EQ("", connected[1].avatarUrl);
  EXPECT_EQ("pk", connected[2].avatarUrl);
  // The name was the number 1; a mistyped attribute reads as empty and does not cost the entry.
  EXPECT_EQ("", connected[2].name);

  // Two external networks are given; the first one listed is reported as logged in.
  User::SocialNetworkProfile in = p.getLoggedInSocialNetwork();
  EXPECT_EQ(User::SOCIAL_NETWORK_FACEBOOK, in.socialNetwork);
  EXPECT_EQ("9", in.uid);
  EXPECT_EQ("Ann", in.name);  // taken from the matching connected network
  EXPECT_EQ(connected[0].avatarUrl, in.avatarUrl);

  // Not listed as connected: appended with what the logged-in entry has.
  p = parse("{\"socialNetworks\":[],\"externalNetworks\":[{\"provider\":\"facebook\",\"id\":\"9\"}]}");
  connected = p.getConnectedSocialNetworks();
  ASSERT_EQ(1u, connected.size());
  EXPECT_EQ(User::SOCIAL_NETWORK_FACEBOOK, connected[0].socialNetwork);
  EXPECT_EQ("9", connected[0].uid);
  EXPECT_EQ("", connected[0].name);
  // No picture address is built for an appended entry, unlike for a facebook entry that came from
  // "socialNetworks".
  EXPECT_EQ("", connected[0].avatarUrl);

  // An unknown network or a missing uid is never appended.
  for (char const* ext : {"[{\"provider\":\"myspace\",\"id\":\"9\"}]", "[{\"provider\":\"facebook\"}]", "[]"}) {
    p = parse(std::string("{\"externalNetworks\":") + ext + "}");
    EXPECT_TRUE(p.getConnectedSocialNetworks().empty()) << ext;
  }
}

TEST(UserProfile, AvatarLookupAndDefault) {
  UserProfile p;
  EXPECT_EQ(kDefaultAvatar, p.getAvatar(0));
  p.setAvatarAssets(32, "f32");
  // An image smaller than the size asked for is not used, so 32 cannot serve 64.
  EXPECT_EQ(kDefaultAvatar, p.getAvatar(64));
  // The lookup takes the smallest dimension that is at least the one asked for: with 32 and 128
  // stored, 64 gives f128, while 32 and -1 give f32.
  p.setAvatarAssets(128, "f128");
  EXPECT_EQ("f128", p.getAvatar(64));
  EXPECT_EQ("f32", p.getAvatar(32));
  EXPECT_EQ("f32", p.getAvatar(-1));
  // Setting a dimension again replaces its file.
  p.setAvatarAssets(128, "g128");
  EXPECT_EQ("g128", p.getAvatar(100));

  // Copies keep the local files; an assignment takes the right side's.
  UserProfile copy(p);
  EXPECT_EQ("g128", copy.getAvatar(64));
  UserProfile assigned;
  assigned = p;
  EXPECT_EQ("f32", assigned.getAvatar(1));
  // Assigning an empty profile also clears the files, and the check on p below shows that the two
  // objects share nothing.
  assigned = UserProfile();
  EXPECT_EQ(kDefaultAvatar, assigned.getAvatar(64));
  EXPECT_EQ("g128", p.getAvatar(64));
}

TEST(UserProfile, ValueSemanticsAndSetters) {
  UserProfile p = parse("{\"accountId\":\"a\",\"personal\":{\"nickName\":\"N\"}}");
  UserProfile copy(p);
  // Changes the copy only; p must keep "N" and its empty phone parameters until the assignment
  // below.
  copy.setParameter("nickName", "M");
  copy.setPhoneNumberParameter("phoneNumber", "1");
  EXPECT_EQ("N", p.getNickname());
  EXPECT_EQ("M", copy.getNickname());
  EXPECT_TRUE(p.getPhoneNumberParameters().empty());
  p = copy;
  EXPECT_EQ("M", p.getNickname());
  EXPECT_EQ("a", p.getAccountId());
  // Pinned as literals because a changed key would no longer find values stored under the old one.
  EXPECT_EQ("firstName", UserProfile::PROFILE_FIRST_NAME);
  EXPECT_EQ("lastName", UserProfile::PROFILE_LAST_NAME);
  EXPECT_EQ("birthday", UserProfile::PROFILE_BIRTHDAY);
}

TEST(JsonUserProfileParser, CreateWritesPersonalAndPhoneOnly) {
  vnt::JsonUserProfileParser parser;
  // Pairs a profile text with the body expected from it. Values read from "mivo" are not sent
  // back, so a profile without "personal" members yields null there. The phone section is written
  // only when its "phoneNumber" is present and not empty, and its keys come out sorted, "country"
  // first.
  struct Case {
    char const* profile;
    char const* body;
  } const cases[] = {
      {"{}", "{\"personal\":null}"},
      {"{\"accountId\":\"a\",\"mivo\":{\"email\":\"e\",\"isConfirmed\":true},\"personal\":{\"nickName\":\"Bo\"},"
       "\"facebook\":{\"id\":\"1\"},\"socialNetworks\":[{\"provider\":\"facebook\",\"id\":\"1\"}]}",
       "{\"personal\":{\"nickName\":\"Bo\"}}"},
      {"{\"mivo\":{\"email\":\"e\"},\"phoneNumber\":{\"phoneNumber\":\"555\",\"country\":\"de\"}}",
       "{\"personal\":null,\"phoneNumber\":{\"country\":\"de\",\"phoneNumber\":\"555\"}}"},
      {"{\"phoneNumber\":{\"phoneNumber\":\"\",\"country\":\"de\"}}", "{\"personal\":null}"},
      {"{\"phoneNumber\":{\"country\":\"de\"}}", "{\"personal\":null}"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.body, parser.create(parse(c.profile)).toString(false)) << c.profile;
}

TEST(JsonUserProfileParser, SearchReplyGivesOneUserPerReadableLine) {
  vnt::JsonUserProfileParser parser;
  std::string const first =
      "{\"accountId\":\"private1\",\"publicAccountId\":\"p1\",\"personal\":{\"nickName\":\"One\",\"avatarId\":\"a\","
      "\"imageAssets\":[{\"url\":\"u\",\"hash\":\"h\",\"dimension\":64,\"size\":9}]},"
      "\"socialNetworks\":[{\"provider\":\"sinaweibo\",\"id\":\"w\"}]}";
  std::string const third = "{\"publicAccountId\":\"p3\",\"personal\":{\"nickName\":\"Three\"}}";

  std::vector<User> users = parser.parseMultipleProfiles(first + "\n" + third + "\n");
  ASSERT_EQ(2u, users.size());  // the final line feed adds no user
  // The user gets the public id; "private1" from the same line must not appear as its account id.
  EXPECT_EQ("p1", users[0].getAccountId());
  EXPECT_EQ("One", users[0].getName(User::TYPE_GLOBAL));
  ASSERT_EQ(1u, users[0].getGlobalAvatarAssets().size());
  EXPECT_EQ("u", users[0].getGlobalAvatarAssets()[0].avatarUrl);
  EXPECT_EQ(9u, users[0].getGlobalAvatarAssets()[0].size);
  ASSERT_EQ(1u, users[0].getSocialNetworkProfiles().size());
  // The picture address is built from the base URL, the id "w" and a fixed ending.
  EXPECT_EQ(std::string(VNT_SINA_WEIBO_PICTURE_URL) + "w/180/0/1", users[0].getSocialNetworkProfiles()[0].avatarUrl);
  EXPECT_EQ("p3", users[1].getAccountId());

  // Broken syntax, two valid texts that are no objects, and a line cut off after a readable
  // "personal". The last one must not leave a half-filled user behind.
  for (std::string const bad : {"{broken", "[1,2]", "\"text\"", "{\"personal\":{\"nickName\":1},\"x\":"}) {
    // Created anew for each bad line, so exactly one record is expected per pass.
    DebugRecords records;
    users = parser.parseMultipleProfiles(first + "\n" + bad + "\n" + third);
    ASSERT_EQ(2u, users.size()) << bad;
    EXPECT_EQ("p1", users[0].getAccountId()) << bad;
    EXPECT_EQ("p3", users[1].getAccountId()) << bad;
    std::vector<std::string> messages = records.messages();
    ASSERT_EQ(1u, messages.size()) << bad << "\n" << ::testing::PrintToString(messages);
    // The record quotes the reply from its beginning up to the bad line, not the bad line alone.
    EXPECT_EQ(0u, messages[0].find(kPrefix + first + "\n" + bad)) << messages[0];
  }

  // Empty lines give empty users (a carriage return stays part of its line); an
  // empty reply gives none.
  users = parser.parseMultipleProfiles("\n{\"personal\":null}\r\n{}");
  // The leading line feed makes an empty first line that counts as a user, unlike the nothing that
  // follows a final line feed.
  ASSERT_EQ(3u, users.size());
  for (User const& u : users) EXPECT_EQ("", u.getAccountId());
  EXPECT_TRUE(parser.parseMultipleProfiles("").empty());
}

}  // namespace
