/*
 * Runs the friends cache against the fixture's cloud and checks what it holds after a refresh,
 * what it leaves in its file in the app data folder, and which account that file serves. The
 * fixture class signs a player in and connects Facebook first, so a cache on its service finds two
 * friend accounts and three social friends. Answers arrive while updates are pumped, so the tests
 * wait for the counter in the update callback to move before they read the cache. Several tests
 * then build another cache on the same service to see what an earlier one saved.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FriendsFixture.h"
#include "identity/FriendsCacheImpl.h"
#include "support/LogCapture.h"
#include "util/SHA1.h"
#include "vnt/FriendsCache.h"
#include "vnt/UserProfile.h"

namespace identitytest {
namespace {

using vnt::FriendsCache;

// Keeps the order of the list, so comparing the result checks the cache's order as well as its
// content.
std::vector<std::string> accountIds(std::vector<User> const& users) {
  std::vector<std::string> ids;
  for (User const& user : users) ids.push_back(user.getAccountId());
  return ids;
}

std::vector<std::string> uids(std::vector<User::SocialNetworkProfile> const& profiles) {
  std::vector<std::string> ids;
  for (User::SocialNetworkProfile const& p : profiles) ids.push_back(p.uid);
  return ids;
}

// The service is built from the raw identity pointer, so it has to be destroyed first; TearDown
// does that explicitly, and the member order gives the same result.
class FriendsCacheTest : public FriendsFixture {
 protected:
  // A signed-in player connected to Facebook, with two friend accounts on it.
  void SetUp() override {
    FriendsFixture::SetUp();
    // Accounts of every test's cloud have the same ids: no file of an earlier test.
    for (auto const& entry : std::filesystem::directory_iterator(testsupport::appdata()))
      if (entry.path().filename().string().rfind("cirrant_friends_store_", 0) == 0)
        std::filesystem::remove_all(entry.path());
    // Annie gets no social name, Cidney gets "Cid C."; the name test needs one blank and one
    // filled. fb-2 gets no account, so the three social friends yield two friend accounts.
    m_ann = addFriendAccount("facebook", "fb-1", "Annie");
    m_cid = addFriendAccount("facebook", "fb-3", "Cidney", "Cid C.");
    m_identity = loggedInIdentity();
    m_friends.reset(new Friends(m_identity.get(), facebookOnly()));
    ASSERT_EQ(1, connect(*m_friends).successes);
    // The connected event comes after connect's callback. Left pending, it could reach a cache
    // built by the test and add a refresh that the test's update count doesn't expect.
    pumpUntil([&] { return !m_connectedEvents.empty(); });
  }
  void TearDown() override {
    m_friends.reset();
    // The implementation can outlive its handle while workers run, so the updates are pumped until
    // the count is zero, and the identity goes after that.
    EXPECT_TRUE(pumpUntil([] { return vnt::friends::FriendsImpl::instanceCount() == 0; }));
    m_identity.reset();
    FriendsFixture::TearDown();
  }

  // Returns after the first update, when the lists are loaded. The caller passes a counter of 0,
  // as a higher one would end the wait at once, and keeps it alive as long as the cache, which
  // holds a reference to it.
  std::unique_ptr<FriendsCache> filledCache(int& updates) {
    std::unique_ptr<FriendsCache> cache(new FriendsCache(m_friends.get(), [&updates] { ++updates; }));
    EXPECT_TRUE(pumpUntil([&] { return updates > 0; }));
    return cache;
  }

  // Follows the account signed in at the time of the call, so a name needed after a switch has to
  // be taken before it.
  std::string fileName() const {
    return vnt::friends::friendsCacheFileName(m_identity->getUserProfile().getSharedAccountId());
  }

  std::string m_ann;
  std::string m_cid;
  std::unique_ptr<vnt::Identity> m_identity;
  std::unique_ptr<Friends> m_friends;
};

TEST_F(FriendsCacheTest, FillsFromBothListsAndFillsOnlyBlankSocialNames) {
  int updates = 0;
  std::unique_ptr<FriendsCache> cache = filledCache(updates);
  std::vector<std::string> expected{m_ann, m_cid};
  // The cache lists friends by account id, so the expected ids are sorted instead of relying on
  // the order in which the accounts were made.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, accountIds(cache->getFriends()));
  EXPECT_EQ(nullptr, cache->getFriend("nobody"));

  User const* ann = cache->getFriend(m_ann);
  ASSERT_NE(nullptr, ann);
  EXPECT_EQ("Annie", ann->getName(User::TYPE_GLOBAL));
  ASSERT_EQ(1u, ann->getSocialNetworkProfiles().size());
  EXPECT_EQ("Ann", ann->getSocialNetworkProfiles()[0].name);  // blank: the social friend's name
  User const* cid = cache->getFriend(m_cid);
  ASSERT_NE(nullptr, cid);
  EXPECT_EQ("Cid C.", cid->getSocialNetworkProfiles()[0].name);  // kept over the social "Cid"

  // A limit of 0 means no limit and gives all three; a limit of 2 cuts the same list after fb-2.
  EXPECT_EQ((std::vector<std::string>{"fb-1", "fb-2", "fb-3"}),
            uids(cache->getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 0)));
  EXPECT_EQ((std::vector<std::string>{"fb-1", "fb-2"}),
            uids(cache->getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 2)));
  EXPECT_TRUE(cache->getSocialNetworkFriends(User::SOCIAL_NETWORK_KAKAO_TALK, 0).empty());
  std::vector<User::SocialNetworkProfile> const social = cache->getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 1);
  EXPECT_EQ(vnt::Friends::avatarUrl(User::SOCIAL_NETWORK_FACEBOOK, "fb-1"), social[0].avatarUrl);
  EXPECT_EQ(m_friends.get(), cache->getBackend());
}

TEST_F(FriendsCacheTest, FileKeepsTheCacheForTheSameAccountOnly) {
  int updates = 0;
  // The cache is destroyed as soon as it is filled, so the content found by the next one has to
  // come from the file.
  filledCache(updates).reset();
  EXPECT_TRUE(std::filesystem::exists(testsupport::appdata(fileName())));

  // Read at construction, before any refresh answers. Its refresh asks under this
  // account; the answer runs in an update after another account has signed in,
  // and must not reach that account's file.
  size_t const sent = m_cloud.requests().size();
  // Both counts are taken before the next cache is built, because its constructor already sends
  // the refresh.
  size_t const asked = requestCount("GET", "/identity/2.0/friends");
  testsupport::LogCapture log;
  // An empty callback is accepted; this cache refreshes without telling anyone.
  FriendsCache again(m_friends.get(), std::function<void()>());
  EXPECT_EQ(2u, again.getFriends().size());
  EXPECT_EQ(3u, again.getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 0).size());
  // Its list is at the server before the logout, asked with this account's token.
  for (size_t n = sent + 1; requestCount("GET", "/identity/2.0/friends") == asked; ++n)
    ASSERT_TRUE(m_cloud.waitForRequests(n));

  // Another account on this device starts empty.
  m_identity->logout();
  ASSERT_EQ(1, login(*m_identity).successes);
  {
    FriendsCache other(m_friends.get(), std::function<void()>());
    // No update is pumped between construction and these checks, so they see what was read from
    // the file and not a refresh's answer.
    EXPECT_TRUE(other.getFriends().empty());
    EXPECT_TRUE(other.getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 0).empty());
  }
  // The log record shows that the late answer has been handled. Without this wait the third cache
  // could be built too early to notice a wrong save.
  ASSERT_TRUE(pumpUntil([&] { return !log.startingWith("Friends of a previous account dropped").empty(); }));
  FriendsCache third(m_friends.get(), std::function<void()>());
  EXPECT_TRUE(third.getFriends().empty());
}

// An id made of plain characters goes into the name as it is, like "A.b_c-9"; one slash or space,
// or a name that is just dots, makes the name use the id's SHA1 hash instead.
TEST_F(FriendsCacheTest, FileNameKeepsServerIdsInsideTheDataFolder) {
  struct Row {
    std::string id;
    bool plain;
  } const rows[] = {{"public-1", true}, {"A.b_c-9", true}, {"", true},     {".", false},
                    {"..", false},      {"../x", false},   {"a/b", false}, {"a b", false}};
  for (Row const& row : rows) {
    std::string const expected = "cirrant_friends_store_" + (row.plain ? row.id : util::SHA1::hash(row.id));
    EXPECT_EQ(expected, vnt::friends::friendsCacheFileName(row.id)) << row.id;
  }

  // A shared id from the server that climbs out of the folder.
  std::string const sharedId = "../../escaped";
  std::string const accountId = m_cloud.identity().authorize(m_identity->getAccessToken()).id;
  // The server's publicAccountId becomes the identity's shared id after the profile is fetched,
  // and the file name is built from that.
  m_cloud.identity().setProfile(accountId, "{\"accountId\":\"" + accountId + "\",\"publicAccountId\":\"" + sharedId + "\"}");
  m_identity->getIdentityLevel2()->fetchUserProfile();
  ASSERT_EQ(sharedId, m_identity->getSharedAccountId());
  int updates = 0;
  // The returned cache is dropped right away; its file has been written by the time of the first
  // update.
  filledCache(updates);
  EXPECT_TRUE(std::filesystem::exists(testsupport::appdata("cirrant_friends_store_" + util::SHA1::hash(sharedId))));
  EXPECT_FALSE(std::filesystem::exists(testsupport::appdata("../escaped")));
}

TEST_F(FriendsCacheTest, CacheBuiltBeforeTheServiceIsReadyFillsOnTheNextConnection) {
  // A new service checks and reconnects Facebook: uninitialised meanwhile.
  m_friends.reset(new Friends(m_identity.get(), facebookOnly()));
  ASSERT_FALSE(m_friends->isInitialized());
  // Clears the requests of the setup, so the count of zero below speaks for the new cache alone.
  m_cloud.clearRequests();
  int updates = 0;
  FriendsCache cache(m_friends.get(), [&updates] { ++updates; });
  EXPECT_EQ(0u, requestCount("GET", "/identity/2.0/friends"));
  ASSERT_TRUE(pumpUntil([&] { return updates == 1; }));  // on SOCIAL_NETWORK_CONNECTED
  EXPECT_EQ(2u, cache.getFriends().size());

  // Every later connection refreshes again.
  lang::event::post(vnt::friends::FriendsImpl::SOCIAL_NETWORK_CONNECTED, User::SOCIAL_NETWORK_FACEBOOK);
  // The event is posted by hand, without a real connection, which shows that the event alone sets
  // off the refresh.
  ASSERT_TRUE(pumpUntil([&] { return updates == 2; }));
}

TEST_F(FriendsCacheTest, DuplicateAccountsKeepTheLaterAndFailedListsChangeNothing) {
  int updates = 0;
  std::unique_ptr<FriendsCache> cache = filledCache(updates);
  // Both entries carry the id p9, the first with fb-1 and the second with fb-2, so one friend
  // remains and it has fb-2. Neither has a name, so "Bob" below comes from the social friend fb-2.
  m_cloud.inject(
      testcloud::Fault("GET", "/identity/2.0/friends")
          .answer(200, R"({"socialFriends":[{"id":"p9","socialNetworks":[{"networkId":"fb-1","provider":"facebook"}]},)"
                       R"({"id":"p9","socialNetworks":[{"networkId":"fb-2","provider":"facebook"}]}]})"));
  lang::event::post(vnt::friends::FriendsImpl::SOCIAL_NETWORK_CONNECTED, User::SOCIAL_NETWORK_FACEBOOK);
  ASSERT_TRUE(pumpUntil([&] { return updates == 2; }));
  ASSERT_EQ(1u, cache->getFriends().size());
  EXPECT_EQ("fb-2", cache->getFriend("p9")->getSocialNetworkProfiles()[0].uid);
  EXPECT_EQ("Bob", cache->getFriend("p9")->getSocialNetworkProfiles()[0].name);

  // A failed friend list keeps the content and is no update.
  m_cloud.inject(testcloud::Fault("GET", "/identity/2.0/friends").fail(500));
  size_t const before = requestCount("GET", "/identity/2.0/friends");
  lang::event::post(vnt::friends::FriendsImpl::SOCIAL_NETWORK_CONNECTED, User::SOCIAL_NETWORK_FACEBOOK);
  ASSERT_TRUE(pumpUntil([&] { return requestCount("GET", "/identity/2.0/friends") > before; }));
  // The request count moves when the request reaches the server, before its failure is handled
  // here. The extra updates give a wrong callback the chance to show itself.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(2, updates);
  EXPECT_EQ(1u, cache->getFriends().size());
}

TEST_F(FriendsCacheTest, ReadsTheAccountWhileAWorkerRefreshesTheProfile) {
  // Uses the implementation directly, because the test needs its cacheFileName.
  vnt::friends::FriendsCacheImpl cache(m_friends.get(), vnt::Social::getInstance(), std::function<void()>());
  std::string const name = fileName();
  // The disconnect's worker replaces the account profile while the cache reads
  // the account's id on the host's thread, as each refresh and answer does.
  m_cloud.inject(testcloud::Fault("GET", "/identity/3.0/profile/own").delay(std::chrono::milliseconds(100)));
  // Both callbacks raise the same counter, so 1 at the end means that exactly one of them ran.
  int done = 0;
  m_friends->disconnect(
      User::SOCIAL_NETWORK_FACEBOOK, [&](User::SocialNetwork) { ++done; }, [&](User::SocialNetwork) { ++done; });
  int reads = 0;
  ASSERT_TRUE(pumpUntil([&] {
    if (cache.cacheFileName() == name) ++reads;
    return done > 0;
  }));
  EXPECT_EQ(1, done);
  EXPECT_GT(reads, 0);
}

TEST_F(FriendsCacheTest, UpdateCallbackMayDeleteTheCache) {
  std::unique_ptr<FriendsCache> cache;
  int updates = 0;
  cache.reset(new FriendsCache(m_friends.get(), [&cache, &updates] {
    cache.reset();
    // The counter is reached through the closure's own capture, so the function object must
    // survive until it returns even though its owner was just destroyed.
    ++updates;  // the callback's own state, used after the cache is gone
  }));
  ASSERT_TRUE(pumpUntil([&] { return updates == 1; }));
  EXPECT_EQ(nullptr, cache);
}

TEST_F(FriendsCacheTest, UnwritableFileIsLoggedAndTheCacheStillWorks) {
  // A folder at the file's path makes the save fail, while the lists in memory should still fill
  // and the update callback still run.
  std::filesystem::create_directories(testsupport::appdata(fileName()));
  testsupport::LogCapture log;
  int updates = 0;
  std::unique_ptr<FriendsCache> cache = filledCache(updates);
  EXPECT_EQ(2u, cache->getFriends().size());
  EXPECT_EQ(3u, cache->getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 0).size());
  EXPECT_FALSE(log.startingWith("Friends cache " + fileName() + " not saved").empty());
  std::filesystem::remove_all(testsupport::appdata(fileName()));
}

TEST_F(FriendsCacheTest, ServiceWithoutNetworksSavesFriendsAndNeverCallsBack) {
  m_friends.reset(new Friends(m_identity.get(), std::vector<User::SocialNetwork>()));
  ASSERT_TRUE(m_friends->isInitialized());
  int updates = 0;
  m_cloud.clearRequests();
  {
    FriendsCache cache(m_friends.get(), [&updates] { ++updates; });
    // No callback signals the end here, so the test follows the refresh by its profile search and
    // then by the cache's content.
    ASSERT_TRUE(pumpUntil([&] { return requestCount("POST", "/identity/2.0/profile/search") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return cache.getFriends().size() == 2; }));
    EXPECT_TRUE(cache.getSocialNetworkFriends(User::SOCIAL_NETWORK_FACEBOOK, 0).empty());
  }
  // The first cache is gone, so these two friends were read from the file it saved, although it
  // made no update call.
  FriendsCache reread(m_friends.get(), std::function<void()>());
  EXPECT_EQ(2u, reread.getFriends().size());
  EXPECT_EQ(0, updates);
}

}  // namespace
}  // namespace identitytest
