/*
 * Tests the social facade: its name table and text forms, its placeholder answers, and its profile
 * and friends reads over HTTP. The fixture points a facade at a token file in a temporary folder
 * and at a graph URL on a local server; a test sets a route, makes a read and compares the answer,
 * and often the token that the server received. Both settings are static, so they are made before
 * a facade is built and cleared after each fixture test. Status 1 marks a successful read or share
 * and 2 a failed one.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "social/SocialImpl.h"
#include "support/HttpServer.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"
#include "vnt/Social.h"

using testsupport::HttpServer;
using testsupport::Reply;
using vnt::Social;

namespace {


void writeFile(std::string const& path, std::string const& content, mode_t mode) {
  // The unnamed stream closes at the end of this statement, so the content is written before the
  // mode changes, and chmod then sets the exact bits whatever the umask is.
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

// A facade reading its token from `tokenFile` and its graph API from `server`.
class SocialFixture : public ::testing::Test {
 protected:
  // Without this the next test would inherit a path and a URL that belong to a folder and a server
  // that are gone.
  void TearDown() override {
    Social::Impl::setAccessTokenFilePath(std::string());
    Social::Impl::setGraphApiUrl(std::string());
  }

  std::unique_ptr<Social> makeSocial(std::string const& tokenFile) {
    Social::Impl::setAccessTokenFilePath(tokenFile);
    Social::Impl::setGraphApiUrl(m_server.url("/graph/"));
    return std::unique_ptr<Social>(new Social);
  }

  // The access_token query value of the last graph request.
  std::string sentToken() {
    std::string const query = m_server.lastRequest().query;
    std::string const key = "access_token=";
    // The token has to be the first parameter, and everything after the key is returned:
    // "access_token=T0K" gives "T0K". Otherwise the result holds the whole query, so a failed
    // comparison shows what was sent.
    return query.compare(0, key.size(), key) == 0 ? query.substr(key.size()) : "<no token: " + query + ">";
  }

  // Returns right after the call, so it depends on the callback having run by then; the lambda
  // fills a local by reference.
  Social::GetUserProfileResponse readProfile(Social& social) {
    Social::GetUserProfileResponse answer;
    social.getUserProfile(Social::SERVICE_FACEBOOK, [&](Social::GetUserProfileResponse const& r) { answer = r; });
    return answer;
  }

  testsupport::TempFolder m_dir;
  HttpServer m_server;
};

TEST(SocialServiceNamesTest, NamesAndLookupsFollowTheTable) {
  struct Row {
    int service;
    char const* name;
  } const rows[] = {{0, ""},          {1, "Facebook"}, {2, "Weibo"},     {3, "Twitter"}, {4, "Others"},
                    {5, "Platform"},  {6, "KakaoTalk"}, {7, ""},         {-1, ""}};
  // Values 0, 7 and -1 have no name, so the reverse lookup is skipped for them; the six named ones
  // must map both ways.
  for (Row const& row : rows) {
    EXPECT_EQ(row.name, Social::getServiceName(static_cast<Social::Service>(row.service))) << row.service;
    if (row.name[0]) {
      EXPECT_EQ(row.service, Social::getServiceByName(row.name)) << row.name;
    }
  }
  // The lookup is case-sensitive: "Facebook" is found, "facebook" is not.
  EXPECT_EQ(Social::SERVICE_UNKNOWN, Social::getServiceByName("facebook"));
  EXPECT_EQ(Social::SERVICE_UNKNOWN, Social::getServiceByName(""));
}

TEST(SocialRecordsTest, ToStringShowsCustomParametersOnlyWhenThereAreAny) {
  Social::User user;
  user.userId = "7";
  user.userName = "u";
  user.name = "N";
  user.profileImageURL = "p";
  EXPECT_EQ("userId: 7, userName: u, name: N, profileImageURL: p", user.toString());
  user.customParams["k"] = "v";
  EXPECT_EQ("userId: 7, userName: u, name: N, profileImageURL: p, customParams: {\"k\":\"v\"}", user.toString());

  Social::GetUserProfileResponse profile;
  profile.user.userId = "1";
  // The token is set but absent from the expected text, while appId is printed, so text made with
  // toString does not carry the token.
  profile.accessToken = "SECRET";
  profile.appId = "A";
  EXPECT_EQ("userId: 1, userName: , name: , profileImageURL: , appId: A", profile.toString());

  Social::GetFriendsResponse friends;
  friends.friends.resize(2);
  friends.friends[0].userId = "1";
  friends.friends[1].userId = "2";
  // Each friend is wrapped in braces and followed by a space, which is why a space stands before
  // the full stop.
  EXPECT_EQ("friends: {userId: 1, userName: , name: , profileImageURL: } "
            "{userId: 2, userName: , name: , profileImageURL: } . Next page: ",
            friends.toString());
  Social::SharingResponse shared;
  shared.sharedPostId = "9";
  EXPECT_EQ("sharedPostId: 9", shared.toString());
  EXPECT_EQ("", Social::Response().toString());
  // A response that nobody has filled carries -32767, so 0 is not its starting code.
  EXPECT_EQ(-32767, Social::Response().code);
}

TEST_F(SocialFixture, PlaceholderServesFacebookOnlyAndSharesOneLoginFlag) {
  std::unique_ptr<Social> social = makeSocial((m_dir.path() + "/" + "missing.txt"));
  EXPECT_EQ(1, social->getNumOfServices());
  EXPECT_EQ(std::vector<Social::Service>{Social::SERVICE_FACEBOOK}, social->getServices());
  // Twitter counts as logged in without a login, and logging it out also logs out Facebook: the
  // service argument does not select a separate flag.
  EXPECT_TRUE(social->isLoggedIn(Social::SERVICE_TWITTER));

  social->logout(Social::SERVICE_TWITTER);
  EXPECT_FALSE(social->isLoggedIn(Social::SERVICE_FACEBOOK));

  Social::SharingResponse shared;
  social->share(Social::SharingRequest(), Social::SERVICE_FACEBOOK, [&](Social::SharingResponse const& r) { shared = r; });
  // While logged out, sharing answers 2 but still fills in the post id; after the logins below it
  // answers 1.
  EXPECT_EQ(2, shared.status);
  EXPECT_EQ("123456", shared.sharedPostId);
  EXPECT_EQ(Social::SERVICE_FACEBOOK, shared.service);

  Social::Response appRequest;
  // Starts at 9, so the 0 checked below shows that the callback ran and replaced it.
  appRequest.status = 9;
  social->sendAppRequest(Social::AppRequest(), Social::SERVICE_KAKAO_TALK,
                         [&](Social::Response const& r) { appRequest = r; });
  EXPECT_EQ(0, appRequest.status);
  EXPECT_EQ(Social::SERVICE_KAKAO_TALK, appRequest.service);

  social->login(Social::SERVICE_FACEBOOK, Social::LoginCallback());  // empty callback still logs in
  EXPECT_TRUE(social->isLoggedIn(Social::SERVICE_OTHER));
  bool ok = false;
  std::string name;
  social->login(Social::SERVICE_SINA_WEIBO, [&](bool o, std::string const& n) { ok = o, name = n; });
  EXPECT_TRUE(ok);
  EXPECT_EQ("Weibo", name);
  social->share(Social::SharingRequest(), Social::SERVICE_FACEBOOK, [&](Social::SharingResponse const& r) { shared = r; });
  EXPECT_EQ(1, shared.status);

  Social::AppLinkData link;
  EXPECT_FALSE(social->onOpenUrl("fb123://authorize?target_url=x", &link));
  EXPECT_EQ(0, link.type);
  EXPECT_EQ("", link.targetUrl);

  social->setSocialNetworkGlobalParameters({{"a", "b"}});
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "b"}}), social->getSocialNetworkGlobalParameters());
  // None of the calls above went to the graph server; the placeholder answers them locally.
  EXPECT_EQ(0u, m_server.requestCount());
}

TEST_F(SocialFixture, TokenFileLinesAreJoinedWithoutLineFeeds) {
  // The two line feeds vanish, while the carriage return and the trailing space stay; in the query
  // these become %0D and %20.
  writeFile((m_dir.path() + "/" + "token.txt"), "abc\r\ndef \n", 0600);
  std::unique_ptr<Social> social = makeSocial((m_dir.path() + "/" + "token.txt"));
  m_server.route("GET", "/graph/me", Reply::json(200, "{}"));
  EXPECT_EQ("abc\rdef ", readProfile(*social).accessToken);
  EXPECT_EQ("abc%0Ddef%20", sentToken());  // percent-encoded into the URL
}

TEST_F(SocialFixture, MissingEmptyOrUntrustedTokenFilesGiveThePlaceholderToken) {
  writeFile((m_dir.path() + "/" + "empty.txt"), "", 0600);
  // Mode 0620 lets the group write and 0602 lets others write; one such bit is enough for the
  // content to be ignored.
  writeFile((m_dir.path() + "/" + "shared.txt"), "GROUPTOKEN\n", 0620);
  writeFile((m_dir.path() + "/" + "public.txt"), "OTHERTOKEN\n", 0602);
  writeFile((m_dir.path() + "/" + "target.txt"), "LINKTOKEN\n", 0600);
  // The target is a plain 0600 file, a kind that other tests here read successfully, so it is the
  // link itself that causes the refusal.
  ASSERT_EQ(0, ::symlink((m_dir.path() + "/" + "target.txt").c_str(), (m_dir.path() + "/" + "link.txt").c_str()));
  ::mkdir((m_dir.path() + "/" + "folder").c_str(), 0700);
  m_server.route("GET", "/graph/me", Reply::json(200, "{\"id\":\"1\"}"));

  for (char const* name : {"missing.txt", "empty.txt", "shared.txt", "public.txt", "link.txt", "folder"}) {
    // Opened before the facade is built, so messages logged during its construction are searched
    // too.
    testsupport::LogCapture log;
    std::unique_ptr<Social> social = makeSocial((m_dir.path() + "/" + name));
    Social::GetUserProfileResponse const answer = readProfile(*social);
    // The read still goes out and succeeds; three dots take the place of the token.
    EXPECT_EQ(1, answer.status) << name;
    EXPECT_EQ("...", answer.accessToken) << name;
    EXPECT_EQ("...", sentToken()) << name;
    std::string const logged = log.allText();
    // TOKEN is the shared ending of the three non-empty contents written above, so one search
    // covers them all.
    EXPECT_EQ(std::string::npos, logged.find("TOKEN")) << logged;
  }
}

TEST_F(SocialFixture, ProfileReadFillsTheUserFromTheGraphReply) {
  writeFile((m_dir.path() + "/" + "token.txt"), "T0K", 0600);
  std::unique_ptr<Social> social = makeSocial((m_dir.path() + "/" + "token.txt"));

  m_server.route("GET", "/graph/me", Reply::json(200, "{\"id\":\"1\",\"name\":\"N\"}"));
  Social::GetUserProfileResponse answer = readProfile(*social);
  EXPECT_EQ(1, answer.status);
  EXPECT_EQ(Social::SERVICE_FACEBOOK, answer.service);
  EXPECT_EQ("1", answer.user.userId);
  EXPECT_EQ("N", answer.user.name);
  EXPECT_EQ("", answer.user.userName);
  EXPECT_EQ("T0K", answer.accessToken);
  EXPECT_EQ("", answer.appId);

  // Setting the same path again replaces the reply. This body could fill userId, so the empty
  // field shows that a 500 reply is refused without using its body.
  m_server.route("GET", "/graph/me", Reply::json(500, "{\"id\":\"1\"}"));
  answer = readProfile(*social);
  EXPECT_EQ(2, answer.status);
  EXPECT_EQ("", answer.user.userId);
  EXPECT_EQ("", answer.accessToken);

  // Here name is a number. The id has already been copied when name fails, so the read ends with
  // status 2 and userId "1".
  m_server.route("GET", "/graph/me", Reply::json(200, "{\"id\":\"1\",\"name\":7}"));
  answer = readProfile(*social);
  EXPECT_EQ(2, answer.status);
  EXPECT_EQ("1", answer.user.userId);  // what was filled before the fault stays

  m_server.route("GET", "/graph/me", Reply::text(200, "not json"));
  EXPECT_EQ(2, readProfile(*social).status);

  // An empty callback leaves nobody to answer, so neither call may send a request and the count
  // must not move.
  size_t const sent = m_server.requestCount();
  social->getUserProfile(Social::SERVICE_FACEBOOK, Social::UserProfileCallback());
  social->getFriends(Social::GetFriendsRequest(), Social::SERVICE_FACEBOOK, Social::FriendsCallback());
  EXPECT_EQ(sent, m_server.requestCount());
}

TEST_F(SocialFixture, ProfileReadOfAClosedPortFails) {
  std::unique_ptr<Social> social = makeSocial((m_dir.path() + "/" + "missing.txt"));
  testsupport::ClosedPort closed;
  // The URL changes before the second facade is built, so its read goes to a port with no
  // listener; the failed connection must come back as status 2 through the callback.
  Social::Impl::setGraphApiUrl("http://127.0.0.1:" + std::to_string(closed.port()) + "/");
  std::unique_ptr<Social> offline(new Social);
  EXPECT_EQ(2, readProfile(*offline).status);
}

TEST_F(SocialFixture, FriendsListKeepsTheFriendsBeforeABrokenElement) {
  std::unique_ptr<Social> social = makeSocial((m_dir.path() + "/" + "missing.txt"));
  // Like readProfile, this needs the callback to run before getFriends returns.
  auto readFriends = [&]() {
    Social::GetFriendsResponse answer;
    social->getFriends(Social::GetFriendsRequest(), Social::SERVICE_FACEBOOK,
                       [&](Social::GetFriendsResponse const& r) { answer = r; });
    return answer;
  };

  m_server.route("GET", "/graph/me/friends",
                 Reply::json(200, "{\"data\":[{\"id\":\"1\",\"name\":\"A\"},{\"id\":\"2\",\"name\":\"B\"}]}"));
  Social::GetFriendsResponse answer = readFriends();
  EXPECT_EQ(1, answer.status);
  ASSERT_EQ(2u, answer.friends.size());
  EXPECT_EQ("2", answer.friends[1].userId);
  EXPECT_EQ("B", answer.friends[1].name);
  EXPECT_EQ("", answer.friends[0].userName);
  EXPECT_EQ("...", sentToken());

  // The second element lacks an id, so filling stops there: the status is 2, and the list keeps
  // its one complete friend, "A".
  m_server.route("GET", "/graph/me/friends", Reply::json(200, "{\"data\":[{\"id\":\"1\",\"name\":\"A\"},{\"name\":\"B\"}]}"));
  answer = readFriends();
  EXPECT_EQ(2, answer.status);
  ASSERT_EQ(1u, answer.friends.size());
  EXPECT_EQ("A", answer.friends[0].name);

  // A reply without a data array fails even with HTTP 200; the one after it comes with a 404 and
  // fails as well.
  m_server.route("GET", "/graph/me/friends", Reply::json(200, "{}"));
  EXPECT_EQ(2, readFriends().status);
  m_server.route("GET", "/graph/me/friends", Reply::json(404, "{}"));
  EXPECT_EQ(2, readFriends().status);
}

TEST(SocialInstanceTest, InstanceIsBuiltOnce) {
  Social* first = Social::getInstance();
  EXPECT_EQ(first, Social::getInstance());
}

}  // namespace
