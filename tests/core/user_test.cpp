/*
 * Checks how a user's name and avatar are chosen, how a user is described and copied, and how the
 * identity helpers translate between networks, provider strings, services and JSON. Input comes
 * from small builders, and makeUser sends it through the same JSON reader that the round-trip
 * tests examine, so a broken reader shows up in the choice tests as well. The avatar rules, the
 * network tables and the malformed input are tables of rows walked by a loop, with the row's name
 * or text streamed into the failure. No state is shared between the tests, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Friends.h"
#include "vnt/IdentityUtils.h"
#include "vnt/Social.h"
#include "vnt/User.h"

namespace {

using vnt::User;

// The empty defaults carry meaning in the tests below: a profile with an empty name is passed over
// by getName, and one with an empty picture gives getAvatarUrl no stored URL to return.
User::SocialNetworkProfile profile(User::SocialNetwork network, std::string uid, std::string avatarUrl = "",
                                   std::string name = "") {
  User::SocialNetworkProfile p;
  p.socialNetwork = network;
  p.uid = uid;
  p.avatarUrl = avatarUrl;
  p.name = name;
  return p;
}

// The avatarID is the same for each asset, so a failed avatar choice can be told from the right
// one by its URL alone.
User::AvatarAsset asset(int dimension, std::string url) {
  User::AvatarAsset a;
  a.avatarID = "av";
  a.avatarUrl = url;
  a.dimension = dimension;
  return a;
}

// Users are built through their JSON form, the way the friends cache reads them.
User makeUser(std::string accountId, std::string name, std::vector<User::SocialNetworkProfile> profiles,
              std::vector<User::AvatarAsset> assets = {}) {
  util::JSON json;
  json["accountId"] = accountId;
  json["nickName"] = name;
  std::vector<util::JSON> list;
  // Profiles are written by the library's own serializer, so the builder follows the field names
  // and network numbers of the JSON form without repeating them.
  for (auto const& p : profiles) list.push_back(vnt::cirrantSocialNetworkProfileToJSON(p));
  json["socialNetworkProfiles"] = list;
  User user = vnt::jsonToCirrantUser(json);
  // Set after parsing because the JSON form carries no avatar assets; put into the JSON they would
  // be lost.
  user.setGlobalAvatarAssets(assets);
  return user;
}

// Expected text of a sized picture URL, compared character for character, so the order height,
// type, width is part of the check. The caller passes the size that should appear in the text: the
// row with size -5 passes 0 here.
std::string facebookPicture(std::string const& uid, int n) {
  return std::string(VNT_FACEBOOK_GRAPH_URL) + uid + "/picture?height=" + std::to_string(n) +
         "&type=normal&width=" + std::to_string(n);
}

TEST(User, DefaultUserIsEmpty) {
  User user;
  EXPECT_EQ("", user.getAccountId());
  EXPECT_TRUE(user.getSocialNetworkProfiles().empty());
  EXPECT_TRUE(user.getGlobalAvatarAssets().empty());
  EXPECT_EQ("", user.getName(User::TYPE_GLOBAL));
  // Size 0 is small enough for an asset of any dimension in the table further down, so an empty
  // result here comes from the empty lists and not from the size.
  EXPECT_EQ("", user.getAvatarUrl(User::TYPE_GLOBAL, 0));
  EXPECT_EQ("", user.getAvatarUrl(User::TYPE_SOCIAL, 0));
}

// The type picks which source is asked first, and the other one is the fallback. TYPE_GLOBAL
// starts with the nickName, TYPE_SOCIAL with the first profile that has a non-empty name.
TEST(User, NameComesFromTheChosenSourceFirst) {
  User unnamed = makeUser("a", "", {profile(User::SOCIAL_NETWORK_FACEBOOK, "1"),
                                    profile(User::SOCIAL_NETWORK_FACEBOOK, "2", "", "Bo"),
                                    profile(User::SOCIAL_NETWORK_SINA_WEIBO, "3", "", "Cy")});
  // The nickName is empty, so the profiles decide: "1" has no name and is passed over, and "Bo" is
  // found before "Cy" because list order counts, not the network.
  EXPECT_EQ("Bo", unnamed.getName(User::TYPE_GLOBAL));
  EXPECT_EQ("Bo", unnamed.getName(User::TYPE_SOCIAL));

  User al = makeUser("a", "Al", {profile(User::SOCIAL_NETWORK_FACEBOOK, "1")});
  EXPECT_EQ("Al", al.getName(User::TYPE_SOCIAL));
  EXPECT_EQ("Al", al.getName(User::TYPE_GLOBAL));

  User both = makeUser("a", "Al", {profile(User::SOCIAL_NETWORK_FACEBOOK, "1", "", "Bo")});
  EXPECT_EQ("Al", both.getName(User::TYPE_GLOBAL));
  EXPECT_EQ("Bo", both.getName(User::TYPE_SOCIAL));
  // A value that is neither of the two types gives an empty string, although both names are
  // present. It does not fall back to either source.
  EXPECT_EQ("", both.getName(static_cast<User::Type>(7)));
}

// TYPE_GLOBAL takes the first asset whose dimension is at least the wanted size and turns to the
// profiles if none fits; TYPE_SOCIAL asks the profiles first and the assets second. With 50, 100
// and 200 on offer, size 60 passes over 50 and gives u100, while 250 fits nothing and ends at the
// Weibo picture.
TEST(User, AvatarUrlChoice) {
  std::vector<User::AvatarAsset> const sorted = {asset(50, "u50"), asset(100, "u100"), asset(200, "u200")};
  // For size 60 this list gives u200, since the search stops at the first fit although 100 is
  // closer. The smallest fitting picture is found only when the list is in ascending order.
  std::vector<User::AvatarAsset> const unsorted = {asset(200, "u200"), asset(100, "u100")};
  // The Facebook profile comes first on purpose: when "w" wins, it wins by the rule that a stored
  // picture of another network beats a built Facebook URL, not by its place in the list.
  std::vector<User::SocialNetworkProfile> const weibo = {profile(User::SOCIAL_NETWORK_FACEBOOK, "1"),
                                                         profile(User::SOCIAL_NETWORK_SINA_WEIBO, "5", "w")};
  std::vector<User::SocialNetworkProfile> const facebook = {profile(User::SOCIAL_NETWORK_FACEBOOK, "1")};
  std::vector<User::SocialNetworkProfile> const twoFacebook = {profile(User::SOCIAL_NETWORK_FACEBOOK, "1"),
                                                               profile(User::SOCIAL_NETWORK_FACEBOOK, "2")};
  // A picture URL of an unlisted network still counts; an empty one is skipped.
  std::vector<User::SocialNetworkProfile> const odd = {profile(User::SOCIAL_NETWORK_PLATFORM, "p"),
                                                       profile(static_cast<User::SocialNetwork>(9), "x", "nine")};

  struct Case {
    char const* name;
    std::vector<User::AvatarAsset> assets;
    std::vector<User::SocialNetworkProfile> profiles;
    User::Type type;
    int size;
    std::string expected;
  } const cases[] = {
      {"first large enough", sorted, weibo, User::TYPE_GLOBAL, 60, "u100"},
      {"exact size", sorted, weibo, User::TYPE_GLOBAL, 100, "u100"},
      {"size 0 takes the first", sorted, weibo, User::TYPE_GLOBAL, 0, "u50"},
      {"too large falls back to social", sorted, weibo, User::TYPE_GLOBAL, 250, "w"},
      {"unsorted list: first fit, not closest", unsorted, {}, User::TYPE_GLOBAL, 60, "u200"},
      {"non-facebook picture beats facebook", {}, weibo, User::TYPE_SOCIAL, 0, "w"},
      {"facebook alone", {}, facebook, User::TYPE_SOCIAL, 100, facebookPicture("1", 100)},
      {"last facebook wins", {}, twoFacebook, User::TYPE_SOCIAL, 50, facebookPicture("2", 50)},
      {"negative size writes 0", {}, facebook, User::TYPE_SOCIAL, -5, facebookPicture("1", 0)},
      {"social first", sorted, weibo, User::TYPE_SOCIAL, 60, "w"},
      {"social without profiles gives the download", sorted, {}, User::TYPE_SOCIAL, 60, "u100"},
      {"unknown network picture", {}, odd, User::TYPE_SOCIAL, 0, "nine"},
      {"nothing at all", {}, {}, User::TYPE_GLOBAL, 0, ""},
      {"other type", sorted, weibo, static_cast<User::Type>(3), 0, ""},
  };
  for (Case const& c : cases) {
    // A fresh user for each row, so assets and profiles of one row cannot reach the next.
    User user = makeUser("a", "n", c.profiles, c.assets);
    EXPECT_EQ(c.expected, user.getAvatarUrl(c.type, c.size)) << c.name;
  }
  // The query is spelled out here without facebookPicture, so a mistake in that helper cannot hide
  // the same mistake in the library.
  EXPECT_EQ(std::string(VNT_FACEBOOK_GRAPH_URL) + "42/picture?height=100&type=normal&width=100",
            makeUser("a", "", {profile(User::SOCIAL_NETWORK_FACEBOOK, "42")}).getAvatarUrl(User::TYPE_SOCIAL, 100));
}

// Each profile is appended with its own leading comma, so a user without profiles ends right after
// the id. Empty fields keep their labels, and an unknown network has an empty service name, which
// leaves the two spaces in "profile:  2". The nickName "x" is not part of the text.
TEST(User, DescriptionListsEveryProfile) {
  EXPECT_EQ("id: a1, social profile: Facebook 7, name: Ann, avatarUrl: ",
            makeUser("a1", "x", {profile(User::SOCIAL_NETWORK_FACEBOOK, "7", "", "Ann")}).getDescription());
  EXPECT_EQ("id: b, social profile: Weibo 1, name: , avatarUrl: p, social profile:  2, name: N, avatarUrl: ",
            makeUser("b", "", {profile(User::SOCIAL_NETWORK_SINA_WEIBO, "1", "p"),
                               profile(User::SOCIAL_NETWORK_UNKNOWN, "2", "", "N")})
                .getDescription());
  EXPECT_EQ("id: ", User().getDescription());
}

TEST(User, CopyIsIndependent) {
  User source = makeUser("a", "n", {profile(User::SOCIAL_NETWORK_FACEBOOK, "1")}, {asset(10, "u")});
  User copy = source;
  // Clearing the list on the copy must leave the source with its one asset; a list shared between
  // the two would be empty on both sides.
  copy.setGlobalAvatarAssets({});
  EXPECT_EQ(1u, source.getGlobalAvatarAssets().size());
  EXPECT_TRUE(copy.getGlobalAvatarAssets().empty());
  EXPECT_EQ("a", copy.getAccountId());
  EXPECT_EQ(1u, copy.getSocialNetworkProfiles().size());
}

// Each row is checked from the network to its provider, service and service name, and from
// provider and service back to the network, so within these rows the mapping is one to one. The
// unknown network is a row of its own, which makes the empty provider and SERVICE_UNKNOWN proper
// inputs and not just failure values.
TEST(IdentityUtils, NetworkProviderAndServiceTables) {
  struct Row {
    User::SocialNetwork network;
    std::string provider;
    vnt::Social::Service service;
    std::string serviceName;
  } const rows[] = {
      {User::SOCIAL_NETWORK_FACEBOOK, "facebook", vnt::Social::SERVICE_FACEBOOK, "Facebook"},
      {User::SOCIAL_NETWORK_SINA_WEIBO, "sinaweibo", vnt::Social::SERVICE_SINA_WEIBO, "Weibo"},
      {User::SOCIAL_NETWORK_PLATFORM, "gamecenter", vnt::Social::SERVICE_PLATFORM, "Platform"},
      {User::SOCIAL_NETWORK_KAKAO_TALK, "kakaotalk", vnt::Social::SERVICE_KAKAO_TALK, "KakaoTalk"},
      {User::SOCIAL_NETWORK_UNKNOWN, "", vnt::Social::SERVICE_UNKNOWN, ""},
  };
  for (Row const& r : rows) {
    EXPECT_EQ(r.provider, vnt::socialNetworkToProvider(r.network)) << r.provider;
    EXPECT_EQ(r.network, vnt::providerToSocialNetwork(r.provider)) << r.provider;
    EXPECT_EQ(r.service, vnt::socialNetworkToSocialService(r.network)) << r.provider;
    EXPECT_EQ(r.network, vnt::socialServiceToSocialNetwork(r.service)) << r.provider;
    EXPECT_EQ(r.serviceName, vnt::socialNetworkToSocialServiceName(r.network)) << r.provider;
  }
  // Outside the tables: the last row.
  for (char const* name : {"Facebook", " facebook", "facebook ", "twitter", "x"})
    EXPECT_EQ(User::SOCIAL_NETWORK_UNKNOWN, vnt::providerToSocialNetwork(name)) << name;
  // An enum value outside the rows, as a profile read from JSON can hold, must get the same
  // answers as the unknown network.
  auto const nine = static_cast<User::SocialNetwork>(9);
  EXPECT_EQ("", vnt::socialNetworkToProvider(nine));
  EXPECT_EQ(vnt::Social::SERVICE_UNKNOWN, vnt::socialNetworkToSocialService(nine));
  EXPECT_EQ("", vnt::socialNetworkToSocialServiceName(nine));
  // These services have no network of their own, so the conversion loses information:
  // SERVICE_TWITTER becomes the unknown network, and converting that back gives SERVICE_UNKNOWN.
  for (auto s : {vnt::Social::SERVICE_TWITTER, vnt::Social::SERVICE_OTHER, static_cast<vnt::Social::Service>(7)})
    EXPECT_EQ(User::SOCIAL_NETWORK_UNKNOWN, vnt::socialServiceToSocialNetwork(s));
}

TEST(IdentityUtils, UserJsonRoundTrip) {
  User plain = makeUser("a", "Al", {});
  util::JSON json = vnt::cirrantUserToJSON(plain);
  // makeUser wrote an empty profile list, yet no socialNetworkProfiles key comes out: the writer
  // leaves the key away when there are no profiles.
  EXPECT_EQ("{\"accountId\":\"a\",\"nickName\":\"Al\"}", json.toString(false));
  User back = vnt::jsonToCirrantUser(json);
  EXPECT_EQ("a", back.getAccountId());
  EXPECT_EQ("Al", back.getName(User::TYPE_GLOBAL));
  EXPECT_TRUE(back.getSocialNetworkProfiles().empty());

  User rich = makeUser("b", "Bo",
                       {profile(User::SOCIAL_NETWORK_KAKAO_TALK, "k", "pk", "Kay"),
                        profile(User::SOCIAL_NETWORK_FACEBOOK, "f", "", "Fay")},
                       {asset(64, "u")});
  json = vnt::cirrantUserToJSON(rich);
  // Pins the stored form exactly. Keys come in alphabetical order within an object, profiles keep
  // their list order, and the network is written as its enum number (KakaoTalk 4, Facebook 1), so
  // renumbering the enum would change the meaning of JSON already written.
  EXPECT_EQ(
      "{\"accountId\":\"b\",\"nickName\":\"Bo\",\"socialNetworkProfiles\":["
      "{\"avatarUrl\":\"pk\",\"name\":\"Kay\",\"socialNetwork\":4,\"uid\":\"k\"},"
      "{\"avatarUrl\":\"\",\"name\":\"Fay\",\"socialNetwork\":1,\"uid\":\"f\"}]}",
      json.toString(false));
  back = vnt::jsonToCirrantUser(json);
  ASSERT_EQ(2u, back.getSocialNetworkProfiles().size());
  EXPECT_EQ(User::SOCIAL_NETWORK_KAKAO_TALK, back.getSocialNetworkProfiles()[0].socialNetwork);
  EXPECT_EQ("k", back.getSocialNetworkProfiles()[0].uid);
  EXPECT_EQ("pk", back.getSocialNetworkProfiles()[0].avatarUrl);
  EXPECT_EQ("Kay", back.getSocialNetworkProfiles()[0].name);
  EXPECT_EQ("Fay", back.getSocialNetworkProfiles()[1].name);
  EXPECT_TRUE(back.getGlobalAvatarAssets().empty());  // not part of the JSON form
}

// A field of the wrong type reads as empty without spoiling its neighbours: accountId 5 gives "",
// and the nickName "N" beside it still arrives. A list that is not an array counts as no profiles,
// and a root that is not an object gives an empty user.
TEST(IdentityUtils, ReadersSkipWhatTheyCannotUse) {
  struct Case {
    char const* text;
    std::string accountId;
    std::string name;
    size_t profiles;
  } const cases[] = {
      {"{\"accountId\":5,\"nickName\":\"N\"}", "", "N", 0},
      {"null", "", "", 0},
      {"[1,2]", "", "", 0},
      {"{\"accountId\":\"a\",\"socialNetworkProfiles\":{}}", "a", "", 0},
      {"{\"socialNetworkProfiles\":[3,{\"socialNetwork\":2,\"uid\":\"u\",\"avatarUrl\":\"p\",\"name\":\"n\"}]}",
       "", "n", 2},  // the name falls back to the social one
  };
  for (Case const& c : cases) {
    util::JSON json;
    // The "null" row is not parsed at all; it hands the reader a JSON value that was constructed
    // and never filled.
    if (std::string(c.text) != "null") json.parse(c.text);
    User user = vnt::jsonToCirrantUser(json);
    EXPECT_EQ(c.accountId, user.getAccountId()) << c.text;
    EXPECT_EQ(c.name, user.getName(User::TYPE_GLOBAL)) << c.text;
    EXPECT_EQ(c.profiles, user.getSocialNetworkProfiles().size()) << c.text;
  }
  util::JSON json;
  json.parse("{\"socialNetworkProfiles\":[3,{\"socialNetwork\":9,\"uid\":\"u\",\"avatarUrl\":1,\"name\":\"n\"}]}");
  std::vector<User::SocialNetworkProfile> profiles = vnt::jsonToCirrantUser(json).getSocialNetworkProfiles();
  // The bare number 3 still takes a place in the list, as an empty profile of the unknown network.
  // Positions therefore match the input, and the real profile is found at index 1.
  ASSERT_EQ(2u, profiles.size());
  EXPECT_EQ(User::SOCIAL_NETWORK_UNKNOWN, profiles[0].socialNetwork);
  EXPECT_EQ("", profiles[0].uid);
  EXPECT_EQ(9, static_cast<int>(profiles[1].socialNetwork));  // kept without a range check
  EXPECT_EQ("u", profiles[1].uid);
  EXPECT_EQ("", profiles[1].avatarUrl);
  EXPECT_EQ("n", profiles[1].name);
}

// Values without a name, negative ones included, give an empty string. The lookup by name is
// case-sensitive: "Facebook" is the service's name, so "facebook", which is the provider spelling,
// is unknown here.
TEST(Social, ServiceNamesAreExact) {
  EXPECT_EQ("", vnt::Social::getServiceName(static_cast<vnt::Social::Service>(0)));
  EXPECT_EQ("", vnt::Social::getServiceName(static_cast<vnt::Social::Service>(7)));
  EXPECT_EQ("", vnt::Social::getServiceName(static_cast<vnt::Social::Service>(-1)));
  EXPECT_EQ("Twitter", vnt::Social::getServiceName(vnt::Social::SERVICE_TWITTER));
  EXPECT_EQ(vnt::Social::SERVICE_OTHER, vnt::Social::getServiceByName("Others"));
  EXPECT_EQ(vnt::Social::SERVICE_UNKNOWN, vnt::Social::getServiceByName("facebook"));
}

// This URL carries no height or width, unlike the one User::getAvatarUrl builds for the same
// network. Networks without a picture address give an empty string, which a caller must be ready
// for.
TEST(Friends, AvatarUrlOfFacebookAndWeiboOnly) {
  EXPECT_EQ(std::string(VNT_FACEBOOK_GRAPH_URL) + "9/picture?type=normal",
            vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_FACEBOOK, "9"));
  EXPECT_EQ(std::string(VNT_SINA_WEIBO_PICTURE_URL) + "9/180/0/1",
            vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_SINA_WEIBO, "9"));
  EXPECT_EQ("", vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_PLATFORM, "9"));
  EXPECT_EQ("", vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_KAKAO_TALK, "9"));
}

}  // namespace
