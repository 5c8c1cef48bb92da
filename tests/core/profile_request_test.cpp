/*
 * Runs vnt::UserProfileRequest against a test cloud, in two halves. The avatar tests download
 * images into a cache folder; the answers come through callbacks while the host's thread pumps
 * updates, and a stamp in the registry decides when the folder expires. The search tests call
 * getUserProfiles, which returns its users directly and reports failures as vnt::Exception. The
 * cloud's record of received requests shows what was really fetched or sent, and a log listener
 * catches what is visible only in the log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "CacheFixture.h"
#include "lang/Log.h"
#include "support/cloud/ProfileService.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "util/SHA1.h"
#include "vnt/Exception.h"
#include "vnt/IdentityUtils.h"
#include "vnt/IdentityLevel2.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/User.h"
#include "vnt/UserProfileRequest.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace {

namespace fs = std::filesystem;
using profilestest::cachePath;
using profilestest::pumpUntil;

// Names both the folder below the cache path and the registry key that holds its stamp.
char const* const kFolder = "CirrantUserAvatars";
// In seconds, the unit of the stamps.
int64_t const kDay = 24 * 3600;

// Every log record while it lives, from any thread.
class Records : public lang::log::Listener {
 public:
  Records() { lang::log::addListener(this); }
  ~Records() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tag, priority and message are joined into one line so that a single search text can check
    // all three.
    m_lines.push_back(e.tag + "|" + lang::log::priorityToString(e.priority) + "|" + e.message);
  }
  // Returns copies in the order of arrival, so a test can compare entries by index.
  std::vector<std::string> containing(std::string const& needle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (std::string const& l : m_lines)
      if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  // Mutable because the const search above has to lock it too.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The answers one request received, in arrival order.
struct Answers {
  std::vector<std::string> log;
  // The callbacks keep a pointer to this object, so it has to outlive each request that may still
  // answer. The tests therefore declare it before the UserProfileRequest.
  vnt::UserProfileRequest::SuccessCallback success(std::string const& who) {
    return [this, who](std::string const& path) { log.push_back(who + " ok " + path); };
  }
  vnt::UserProfileRequest::ErrorCallback error(std::string const& who) {
    return [this, who](int code, std::string const& message) {
      log.push_back(who + " error " + std::to_string(code) + " " + message);
    };
  }
};

void setStamp(int64_t seconds) {
  util::RegistryAccessor accessor;
  accessor.registry()["CirrantAvatarCreationTime"][kFolder] = static_cast<long long>(seconds);
}

// Gives 0 when the stamp is missing or is no number, so the checks for a recent stamp fail in that
// case as well.
int64_t stamp() {
  util::RegistryAccessor accessor;
  util::JSON const& r = accessor.registry();
  if (!r.hasObject("CirrantAvatarCreationTime") || !r.get("CirrantAvatarCreationTime").hasNumber(kFolder)) return 0;
  return r.get("CirrantAvatarCreationTime").getInt64(kFolder);
}

class AvatarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removes images left by earlier tests, which could otherwise satisfy a request without a
    // download. The stamp of now keeps the folder from counting as expired.
    fs::remove_all(cachePath(kFolder));
    setStamp(std::time(nullptr));
  }

  std::string avatarUrl(std::string const& name, std::string const& bytes) {
    testcloud::profileService(m_cloud).putAvatar(name, bytes);
    return m_cloud.url("/avatars/" + name);
  }
  std::string fileOf(std::string const& url) {
    // The file name is the SHA-1 of the whole URL; the image's own name plays no part beyond that.
    return cachePath(std::string(kFolder) + "/" + util::SHA1::hash(url) + ".png");
  }
  // Counts requests that reached the server, not calls to getAvatar.
  size_t downloads(std::string const& name) { return m_cloud.requestsTo("GET", "/avatars/" + name).size(); }

  testcloud::TestCloud m_cloud;
};

TEST_F(AvatarTest, RequestsForOneUrlShareOneDownloadAndAreAnsweredInCallOrder) {
  std::string const url = avatarUrl("a.png", "IMAGE");
  Records records;
  Answers answers;
  {
    // No identity is needed to fetch avatars.
    vnt::UserProfileRequest avatars(nullptr);
    avatars.getAvatar(url, answers.success("1"), answers.error("1"));
    avatars.getAvatar(url, answers.success("2"), answers.error("2"));
    avatars.getAvatar(url, answers.success("3"), answers.error("3"));
    EXPECT_TRUE(answers.log.empty());  // never inside the call
    ASSERT_TRUE(pumpUntil([&] { return answers.log.size() == 3; }));
    std::string const path = fileOf(url);
    EXPECT_EQ((std::vector<std::string>{"1 ok " + path, "2 ok " + path, "3 ok " + path}), answers.log);
    EXPECT_EQ("IMAGE", testsupport::readFile(path));
    EXPECT_EQ(1u, downloads("a.png"));
    std::vector<std::string> const multiple = records.containing("getAvatar multiple");
    // The first request logs no such line; the second and third report 2 and 3 waiting requests.
    ASSERT_EQ(2u, multiple.size());
    EXPECT_EQ("UserProfileRequest|INFO|getAvatar multiple(2) requests to same url " + url, multiple[0]);
    EXPECT_EQ("UserProfileRequest|INFO|getAvatar multiple(3) requests to same url " + url, multiple[1]);

    // Once answered, a new request starts a new download, which finds the file.
    avatars.getAvatar(url, answers.success("4"), answers.error("4"));
    ASSERT_TRUE(pumpUntil([&] { return answers.log.size() == 4; }));
    EXPECT_EQ("4 ok " + path, answers.log[3]);
    EXPECT_EQ(1u, downloads("a.png"));
  }
}

TEST_F(AvatarTest, FailedDownloadAnswersEveryWaitingRequestWithTheError) {
  Answers answers;
  vnt::UserProfileRequest avatars(nullptr);
  std::string const missing = m_cloud.url("/avatars/missing.png");
  avatars.getAvatar(missing, answers.success("1"), answers.error("1"));
  avatars.getAvatar(missing, answers.success("2"), answers.error("2"));
  // An empty URL fails through the error callback as well, not by an exception out of the call.
  avatars.getAvatar("", answers.success("empty"), answers.error("empty"));
  ASSERT_TRUE(pumpUntil([&] { return answers.log.size() == 3; }));
  EXPECT_EQ((std::vector<std::string>{"1 error -1 Could not fetch avatar", "2 error -1 Could not fetch avatar",
                                      "empty error -1 Could not fetch avatar"}),
            answers.log);
}

TEST_F(AvatarTest, VanishedFileIsAFailureNotAnEmptyPath) {
  std::string const url = avatarUrl("v.png", "IMAGE");
  Answers answers;
  vnt::UserProfileRequest avatars(nullptr);
  avatars.getAvatar(url, answers.success("1"), answers.error("1"));
  // The download completes on the worker; the file goes before the host's thread
  // hears of it.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(fileOf(url)) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // The wait above does not pump updates, so the host's thread cannot deliver the answer before
  // the file is removed.
  ASSERT_TRUE(fs::exists(fileOf(url)));
  fs::remove(fileOf(url));
  ASSERT_TRUE(pumpUntil([&] { return answers.log.size() == 1; }));
  // The path would be known at this point, but success must mean that the file is still there.
  EXPECT_EQ("1 error -1 Could not fetch avatar", answers.log[0]);
}

TEST_F(AvatarTest, DestroyedInstanceNeverAnswers) {
  std::string const url = avatarUrl("d.png", "IMAGE");
  Answers answers;
  {
    vnt::UserProfileRequest avatars(nullptr);
    avatars.getAvatar(url, answers.success("1"), answers.error("1"));
    // Makes sure the request has reached the server, so the instance is destroyed after its
    // download has really begun.
    ASSERT_TRUE(m_cloud.waitForRequests(1));
  }  // waits for the download; its announcement is still queued
  // Gives a leftover announcement several chances to be delivered; one that still reached the
  // callback would show up in the log.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_TRUE(answers.log.empty());
}

TEST_F(AvatarTest, UserAvatarGoesThroughTheSharedInstance) {
  std::string const url = avatarUrl("u.png", "IMAGE");
  util::JSON json;
  json.parse("{\"accountId\":\"a\",\"socialNetworkProfiles\":[{\"socialNetwork\":4,\"uid\":\"k\",\"avatarUrl\":\"" +
             url + "\",\"name\":\"\"}]}");
  vnt::User const user = vnt::jsonToCirrantUser(json);
  Answers answers;
  // This user has no global avatar assets, so the address comes from its social network profile.
  user.getAvatar(vnt::User::TYPE_GLOBAL, 64, answers.success("user"), answers.error("user"));
  vnt::User::getAvatarImage(url, answers.success("image"), answers.error("image"));
  ASSERT_TRUE(pumpUntil([&] { return answers.log.size() == 2; }));
  EXPECT_EQ("user ok " + fileOf(url), answers.log[0]);
  EXPECT_EQ("image ok " + fileOf(url), answers.log[1]);
  // Both calls ask for the same URL and together cost one download.
  EXPECT_EQ(1u, downloads("u.png"));
}

TEST_F(AvatarTest, FolderExpiresSevenDaysAfterItsStamp) {
  vnt::UserProfileRequest avatars(nullptr);
  std::string const marker = cachePath(std::string(kFolder) + "/marker");
  int64_t const now = std::time(nullptr);
  // "age" is how far the stamp lies in the past. The limit is 7 * 86400 = 604800 seconds: 601200
  // keeps the folder, and exactly 604800 already expires it.
  struct Case {
    char const* name;
    bool stamped;
    int64_t age;
    bool kept;
  } const cases[] = {
      {"6 days 23 hours", true, 6 * kDay + 23 * 3600, true},
      {"7 days", true, 7 * kDay, false},
      {"30 days", true, 30 * kDay, false},
      {"no stamp", false, 0, false},
  };
  for (Case const& c : cases) {
    // The folder exists after either outcome, so only this file tells a kept folder from a
    // recreated one.
    profilestest::writeFileAt(marker, "m", 0);
    if (c.stamped) {
      setStamp(now - c.age);
    } else {
      util::RegistryAccessor accessor;
      // Removes the entry altogether; a folder without a stamp counts as expired.
      accessor.registry()["CirrantAvatarCreationTime"].remove(kFolder);
    }
    avatars.validateAvatarAssetsCache(kFolder, 7);
    EXPECT_TRUE(fs::is_directory(cachePath(kFolder))) << c.name;
    EXPECT_EQ(c.kept, fs::exists(marker)) << c.name;
    // A kept folder keeps its old stamp, so the age runs from creation and is not renewed by a
    // check.
    if (c.kept)
      EXPECT_EQ(now - c.age, stamp()) << c.name;
    else
      EXPECT_GE(stamp(), now) << c.name;  // recreated with a new stamp
  }

  // A damaged stamp at the far end of the range counts as old, without overflowing the age.
  for (int64_t const damaged : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1}) {
    profilestest::writeFileAt(marker, "m", 0);
    // Subtracting either value from the present time gives more than int64_t can hold.
    setStamp(damaged);
    avatars.validateAvatarAssetsCache(kFolder, 7);
    EXPECT_FALSE(fs::exists(marker)) << damaged;
    EXPECT_GE(stamp(), now) << damaged;
  }

  // A missing folder is created and stamped.
  fs::remove_all(cachePath(kFolder));
  // The old stamp must be replaced along with the folder, or the new folder would expire at the
  // next check.
  setStamp(now - 100 * kDay);
  avatars.validateAvatarAssetsCache(kFolder, 7);
  EXPECT_TRUE(fs::is_directory(cachePath(kFolder)));
  EXPECT_GE(stamp(), now);
}

TEST_F(AvatarTest, ExpiryFailureIsLoggedAndTheDownloadStillRuns) {
  {
    util::RegistryAccessor accessor;
    // A text where a number belongs makes the stamp check fail.
    accessor.registry()["CirrantAvatarCreationTime"][kFolder] = std::string("yesterday");
  }
  // The folder has to exist for this: a missing one is created with a new stamp, as the test above
  // shows.
  fs::create_directories(cachePath(kFolder));
  std::string const url = avatarUrl("e.png", "IMAGE");
  Records records;
  Answers answers;
  vnt::UserProfileRequest avatars(nullptr);
  avatars.getAvatar(url, answers.success("1"), answers.error("1"));
  ASSERT_TRUE(pumpUntil([&] { return answers.log.size() == 1; }));
  EXPECT_EQ("1 ok " + fileOf(url), answers.log[0]);
  std::vector<std::string> const failures = records.containing("Directory check or creation failed : ");
  ASSERT_EQ(1u, failures.size());
  // Matching at position 0 pins the tag and the ERROR priority, not just the message.
  EXPECT_EQ(0u, failures[0].find("UserProfileRequest/validateAvatarAssetsCache|ERROR|")) << failures[0];
}

// ---------------------------------------------------------------- profile search

class Account : public vnt::IdentityLevel2 {
 public:
  explicit Account(vnt::IdentityBase* device) : vnt::IdentityLevel2(device) {}
  // Names the stored entry that the fixture fills with a valid token and empties again.
  std::string getRefreshTokenName() const override { return "ProfilesTestRefreshToken"; }
  // There is no player to ask, so this account can sign in only with the stored refresh token and
  // fails otherwise.
  void retrieveTokens() override {
    throw vnt::VelkoLoginRequiredException("Missing or invalid refresh token, automatic login not available");
  }
};

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string refreshToken;
    m_cloud.identity().createAccount(refreshToken);
    // With the token in place, a search can sign the account in without retrieveTokens.
    vnt::storage::SecureStorage().set("ProfilesTestRefreshToken", refreshToken);
    testcloud::ProfileServiceState& profiles = testcloud::profileService(m_cloud);
    profiles.addPublicProfile("p1", "{\"publicAccountId\":\"p1\",\"personal\":{\"nickName\":\"One\"}}");
    profiles.addPublicProfile(
        "p2",
        "{\"publicAccountId\":\"p2\",\"personal\":{\"nickName\":\"Two\",\"avatarId\":\"a\",\"imageAssets\":"
        "[{\"url\":\"u64\",\"hash\":\"h\",\"dimension\":64,\"size\":10}]},"
        "\"socialNetworks\":[{\"provider\":\"kakaotalk\",\"id\":\"k\"}]}");
  }
  void TearDown() override { vnt::storage::SecureStorage().set("ProfilesTestRefreshToken", ""); }

  std::vector<testsupport::Request> searches() { return m_cloud.requestsTo("POST", "/identity/2.0/profile/search"); }

  // Returns the exception that a search must end with. ADD_FAILURE does not leave the function, so
  // a search that succeeds falls through to a placeholder with status 0, which then fails the
  // caller's status check too.
  vnt::Exception failureOf(std::vector<std::string> const& ids) {
    try {
      m_search.getUserProfiles(ids);
    } catch (vnt::Exception const& e) {
      // The handler also catches derived types; typeid on the reference sees the real one, so a
      // subclass is noticed.
      EXPECT_EQ(typeid(vnt::Exception), typeid(e));  // the plain kind, whatever arrived
      return e;
    }
    ADD_FAILURE() << "no vnt::Exception";
    return vnt::Exception("none", 0);
  }

  // The order of these members matters: the device takes its settings from the cloud, the account
  // uses the device and the search uses the account. They are destroyed in reverse, so none
  // outlives what it points to.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> m_device{
      new vnt::VelkoDeviceIdentity(m_cloud.serverUrl(), m_cloud.clientId(), "1.0", m_cloud.clientSecret(), "", "",
                                   "", "")};
  Account m_account{m_device.get()};
  vnt::UserProfileRequest m_search{&m_account};
};

TEST_F(SearchTest, FindsUsersByPublicAccountIdInTheOrderAsked) {
  // The unknown id yields no entry, so positions in the result do not match positions in the
  // request: "p1" was asked third and comes second.
  std::vector<vnt::User> users = m_search.getUserProfiles({"p2", "nobody", "p1"});
  ASSERT_EQ(2u, users.size());
  EXPECT_EQ("p2", users[0].getAccountId());
  EXPECT_EQ("Two", users[0].getName(vnt::User::TYPE_GLOBAL));
  // A size of 32 is asked for and the 64 image, the only one, is large enough.
  EXPECT_EQ("u64", users[0].getAvatarUrl(vnt::User::TYPE_GLOBAL, 32));
  ASSERT_EQ(1u, users[0].getSocialNetworkProfiles().size());
  EXPECT_EQ(vnt::User::SOCIAL_NETWORK_KAKAO_TALK, users[0].getSocialNetworkProfiles()[0].socialNetwork);
  EXPECT_EQ("p1", users[1].getAccountId());

  testsupport::Request const sent = searches().back();
  EXPECT_EQ("publicAccountId=p2&publicAccountId=nobody&publicAccountId=p1", sent.body);
  EXPECT_EQ("application/x-www-form-urlencoded", sent.header("Content-type"));
  EXPECT_EQ(m_account.getAccessTokenValue(), sent.header("X-Access-Token"));

  EXPECT_TRUE(m_search.getUserProfiles({}).empty());
  // An empty list still sends a request. Without one, the last recorded body would be that of the
  // search before.
  EXPECT_EQ("", searches().back().body);
}

TEST_F(SearchTest, UnreadableLineIsSkipped) {
  // Fixes the reply whatever ids are asked for, with a broken second line between two good ones.
  testcloud::profileService(m_cloud).setSearchReply(
      "{\"publicAccountId\":\"p1\"}\n{not json\n{\"publicAccountId\":\"p3\"}\n");
  std::vector<vnt::User> users = m_search.getUserProfiles({"p1", "p2", "p3"});
  ASSERT_EQ(2u, users.size());
  EXPECT_EQ("p1", users[0].getAccountId());
  EXPECT_EQ("p3", users[1].getAccountId());
}

TEST_F(SearchTest, FailuresReachTheCallerWithTheirStatus) {
  Records records;
  // 204 is a success status in HTTP, yet a search treats it as a failure and passes the number on.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/profile/search").fail(204).beforeRoute());
  EXPECT_EQ(204, failureOf({"p1"}).getStatus());
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/profile/search").fail(500, "broken").beforeRoute());
  EXPECT_EQ(500, failureOf({"p1"}).getStatus());
  // One DEBUG record for each of the two failures so far.
  EXPECT_EQ(2u, records.containing("UserProfileRequest|DEBUG|getUserProfiles error: ").size());

  // A login that needs the player arrives as a plain vnt::Exception.
  vnt::storage::SecureStorage().set("ProfilesTestRefreshToken", "");
  // A new account is needed because m_account has already signed in; this one finds only the
  // emptied token.
  Account other(m_device.get());
  vnt::UserProfileRequest search(&other);
  try {
    search.getUserProfiles({"p1"});
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    // retrieveTokens throws the more specific login exception; the caller gets the plain type with
    // the message intact.
    EXPECT_EQ(typeid(vnt::Exception), typeid(e));
    EXPECT_STREQ("Missing or invalid refresh token, automatic login not available", e.what());
  }
}

}  // namespace
