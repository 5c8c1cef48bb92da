/*
 * Runs an account identity, layered over a device identity, against a test cloud and checks what a
 * login leaves behind: tokens, secure-store entries, the parsed profile and avatar files on disk.
 * A test usually creates an account in the cloud, puts its refresh token in the store, builds the
 * identity and logs in, which leads through the device login and the refresh to the profile and
 * its avatars. Faults and replaced routes then break single steps of that path. The registry file
 * and the avatar folder outlive a single test, so the fixture clears both before each one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CloudFixture.h"
#include "core/AvatarFileName.h"
#include "support/FileSizeLimitZero.h"
#include "util/SHA1.h"
#include "vnt/BuildSettings.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::appdata;
using vnt::IdentityBase;

// Must equal what AccountIdentity::getRefreshTokenName() returns. The tests write the store
// directly under this key, and with a different name the login would not find the token.
char const* const kTokenKey = "VelkoIdentityRefreshToken";
// The suffix is the user alias in force until setUserAlias() is called; after
// setUserAlias("second") the profile is cached under CloudUserProfile_second instead.
char const* const kProfileKey = "CloudUserProfile_default";

// What a profile announces about one picture, which need not be true of the bytes served. The hash
// is free text such as "h64": it is compared with the stored one and not computed from the file,
// while the size is checked against the download.
struct Avatar {
  std::string url;
  std::string hash;
  int dimension;
  size_t size;
};

// Joins the text without escaping, so names, URLs and hashes passed in must contain no quotes or
// backslashes. Without avatars the list is an empty array. Tests compare the result with the
// cached profile character for character, so the cloud and the expectation must use the same
// string.
std::string profileJson(std::string const& nickName, std::vector<Avatar> const& avatars = {}) {
  std::string assets;
  for (Avatar const& a : avatars) {
    if (!assets.empty()) assets += ",";
    assets += "{\"url\":\"" + a.url + "\",\"hash\":\"" + a.hash + "\",\"dimension\":" + std::to_string(a.dimension) +
              ",\"size\":" + std::to_string(a.size) + "}";
  }
  return "{\"accountId\":\"acc\",\"publicAccountId\":\"pub\",\"personal\":{\"nickName\":\"" + nickName +
         "\",\"avatarId\":\"av1\",\"imageAssets\":[" + assets + "]}}";
}

// Accounts made here borrow the device as a raw pointer. They are locals of the test body, so they
// are destroyed before the fixture and its device.
class AccountIdentityTest : public ::testing::Test {
 protected:
  // A leftover cached profile would be loaded by the next account's constructor, and leftover
  // avatar files or hashes would change how many downloads a test sees.
  void SetUp() override {
    cloudtest::resetRegistry();
    std::filesystem::remove_all(appdata("avatarAssets"));
  }

  // An account in the cloud whose refresh token the secure store holds.
  std::string storeAccount(std::string const& profile) {
    // createAccount() hands the new token back through this argument. The "4" is the account's
    // segment, which tests later meet in getSegment() and in the Velko-Sgs request header.
    std::string refreshToken;
    m_cloud.identity().createAccount(refreshToken, profile, "4");
    m_store.set(kTokenKey, refreshToken);
    return refreshToken;
  }

  // Every call builds a new identity over the same device, so a second call acts like a program
  // restart: what it knows of the account comes from the store, while the device keeps any tokens
  // it holds.
  std::unique_ptr<cloudtest::AccountIdentity> makeAccount() {
    return std::unique_ptr<cloudtest::AccountIdentity>(new cloudtest::AccountIdentity(m_device.get()));
  }

  size_t count(char const* method, char const* path) const { return m_cloud.requestsTo(method, path).size(); }

  // Declared before the device because the device's initializer reads the server URL, client id
  // and client secret from it; members are built in declaration order.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> m_device{cloudtest::newDevice(m_cloud)};
  vnt::storage::SecureStorage m_store;
};

TEST_F(AccountIdentityTest, StoredRefreshTokenLogsInAndFetchesTheProfile) {
  std::string const profile = profileJson("Ann");
  std::string const refreshToken = storeAccount(profile);
  auto account = makeAccount();
  std::string const token = account->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);

  // Asks the cloud who owns the token, which tells an account token from a device token; a
  // non-empty string alone would not.
  testcloud::Principal const owner = m_cloud.identity().authorize(token);
  EXPECT_EQ(testcloud::Principal::ACCOUNT, owner.kind);
  EXPECT_EQ("4", account->getSegment());
  EXPECT_EQ(refreshToken, account->getRefreshTokenValue());
  EXPECT_EQ(refreshToken, m_store.get(kTokenKey));
  EXPECT_EQ("Ann", account->getUserProfile().getNickname());
  EXPECT_EQ(profile, m_store.get(kProfileKey));
  EXPECT_EQ(profile, account->getUserProfileJSON());
  // The test never logs the device in itself: the account's login does so on the way, with one
  // device login followed by one refresh.
  EXPECT_EQ(1u, count("POST", "/identity/2.0/access"));
  EXPECT_EQ(1u, count("POST", "/identity/3.0/refresh"));
  // The refresh goes out under the device's authority, with both refresh tokens.
  testcloud::Request const refresh = m_cloud.requestsTo("POST", "/identity/3.0/refresh")[0];
  EXPECT_EQ(m_device->getAccessTokenValue(), refresh.header("X-Access-Token"));
  auto form = testcloud::decodeForm(refresh.body);
  EXPECT_EQ(refreshToken, form["refreshToken"]);
  EXPECT_EQ(m_device->getRefreshTokenValue(), form["level1RefreshToken"]);

  // A second identity starts from the cached profile, before any login.
  auto restarted = makeAccount();
  // No request is needed for this: the constructor reads the profile that the first account's
  // login put in the store.
  EXPECT_EQ("Ann", restarted->getUserProfile().getNickname());
  EXPECT_FALSE(restarted->isLoggedIn());
}

// With no token in the store, both modes end up in retrieveTokens(), which throws. The account
// mode lets the exception out, while the fallback mode answers with the device's token. Nothing is
// posted to the refresh address, as there is no token to send.
TEST_F(AccountIdentityTest, NoStoredTokenFallsBackToTheDeviceOnlyWhenAsked) {
  auto account = makeAccount();
  EXPECT_THROW(account->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT), vnt::VelkoLoginRequiredException);
  std::string const token = account->getAccessToken(IdentityBase::TOKEN_MODE_DEVICE_FALLBACK);
  EXPECT_EQ(m_device->getAccessTokenValue(), token);
  EXPECT_EQ(testcloud::Principal::DEVICE, m_cloud.identity().authorize(token).kind);
  EXPECT_EQ(0u, count("POST", "/identity/3.0/refresh"));
  EXPECT_EQ(2, account->retrieveCalls);
}

// Only a missing login leads to the device token. A 500 says nothing about the refresh token, so
// the error reaches the caller, the token stays stored and retrieveTokens() is not called.
TEST_F(AccountIdentityTest, ServerFailureIsNoReasonForTheDeviceFallback) {
  std::string const refreshToken = storeAccount(profileJson("Ann"));
  m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/refresh").fail(500).beforeRoute());
  auto account = makeAccount();
  try {
    account->getAccessToken(IdentityBase::TOKEN_MODE_DEVICE_FALLBACK);
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_EQ(500, e.getStatus());
  }
  EXPECT_EQ(refreshToken, m_store.get(kTokenKey));  // kept for the next try
  EXPECT_EQ(0, account->retrieveCalls);
  EXPECT_EQ(refreshToken, account->getRefreshTokenValue());
  // The injected fault was used up by the first call, so the same identity now logs in with the
  // token it kept.
  EXPECT_FALSE(account->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT).empty());
}

// A 403 from the refresh means the token is useless, so it must leave the store. Since
// retrieveTokens() throws here, a removal placed after that call would be skipped and the next
// start would send the dead token again.
TEST_F(AccountIdentityTest, RejectedRefreshTokenIsRemovedBeforeRetrieveTokens) {
  // Scripted, and as the cloud's own answer to a revoked token.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string const refreshToken = storeAccount(profileJson("Ann"));
    if (round == 0)
      m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/refresh").fail(403).beforeRoute());
    else
      m_cloud.identity().revokeRefreshToken(refreshToken);
    auto account = makeAccount();
    EXPECT_THROW(account->login(), vnt::VelkoLoginRequiredException);
    EXPECT_EQ(1, account->retrieveCalls);
    EXPECT_EQ("", m_store.get(kTokenKey));
  }
}

// The same status has a different meaning elsewhere: a 403 from the device login or the profile
// request does not condemn the refresh token. Erasing it there would force the user to log in
// again for no reason.
TEST_F(AccountIdentityTest, ForbiddenAnswersOtherThanTheRefreshKeepTheStoredToken) {
  struct Row {
    char const* method;
    char const* path;
  } const rows[] = {{"POST", "/identity/2.0/access"}, {"GET", "/identity/3.0/profile/own"}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.path);
    // Each row starts with a device that holds no tokens and must post its login again. A device
    // still logged in from an earlier row could skip the very request that the fault is meant to
    // hit.
    m_device->logout();
    std::string const refreshToken = storeAccount(profileJson("Ann"));
    m_cloud.inject(testcloud::Fault(row.method, row.path).fail(403).beforeRoute());
    auto account = makeAccount();
    try {
      account->login();
      ADD_FAILURE() << "no exception";
    } catch (vnt::Exception const& e) {
      EXPECT_EQ(403, e.getStatus());
    }
    EXPECT_EQ(0, account->retrieveCalls);
    EXPECT_EQ(refreshToken, m_store.get(kTokenKey));
  }
}

TEST_F(AccountIdentityTest, ProfileIsParsedBeforeItIsCached) {
  storeAccount(profileJson("Ann"));
  auto account = makeAccount();
  account->login();
  std::string const cached = m_store.get(kProfileKey);

  // A reply that does not read: thrown, and neither the cache nor the profile change.
  m_cloud.route("GET", "/identity/3.0/profile/own",
                [](testcloud::Request const&) { return testcloud::jsonReply(200, "{\"personal\":"); });
  EXPECT_ANY_THROW(account->fetchUserProfile());
  EXPECT_EQ(cached, m_store.get(kProfileKey));
  EXPECT_EQ("Ann", account->getUserProfile().getNickname());

  // A failed GET: its status, and nothing stored.
  m_cloud.inject(testcloud::Fault("GET", "/identity/3.0/profile/own").fail(404));
  // The status is looked at before the body, so the caller gets the 404 and its message instead of
  // a parse error.
  try {
    account->fetchUserProfile();
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Failed to fetch user profile", e.what());
    EXPECT_EQ(404, e.getStatus());
  }
  EXPECT_EQ(cached, m_store.get(kProfileKey));

  // Another alias names another cache entry.
  std::string const bob = profileJson("Bob");
  // The route keeps its own copy of the text, because the cloud belongs to the fixture and
  // outlives this local string.
  m_cloud.route("GET", "/identity/3.0/profile/own", [bob](testcloud::Request const&) {
    return testcloud::jsonReply(200, bob);
  });
  account->setUserAlias("second");
  account->fetchUserProfile();
  EXPECT_EQ(bob, m_store.get("CloudUserProfile_second"));
  EXPECT_EQ(cached, m_store.get(kProfileKey));
  EXPECT_EQ("Bob", account->getUserProfile().getNickname());
}

// The stored text breaks off in the middle of the JSON. The constructor must swallow the parse
// error, or a damaged cache entry would keep the identity from being created at all.
TEST_F(AccountIdentityTest, UnreadableCachedProfileCountsAsAbsent) {
  m_store.set(kProfileKey, "{\"personal\":{\"nickName\":");
  auto account = makeAccount();  // constructs
  EXPECT_EQ("", account->getUserProfile().getNickname());
  EXPECT_EQ("", account->getUserProfile().getAccountId());
}

// Logging out the account also logs out the device beneath it. Clearing the cached profile matters
// as well, since the next identity would otherwise start with the old user's nickname.
TEST_F(AccountIdentityTest, LogoutForgetsTokensStoredTokenAndProfile) {
  storeAccount(profileJson("Ann"));
  auto account = makeAccount();
  account->login();
  account->logout();
  EXPECT_FALSE(account->isLoggedIn());
  EXPECT_FALSE(m_device->isLoggedIn());
  EXPECT_EQ("", m_store.get(kTokenKey));
  EXPECT_EQ("", m_store.get(kProfileKey));
  EXPECT_EQ("", account->getUserProfile().getNickname());

  // The identity stays usable after a logout: new tokens given to it are written to the store
  // under the same key.
  account->updateTokens(vnt::Tokens("a", "new-refresh", 0, ""));
  EXPECT_EQ("new-refresh", m_store.get(kTokenKey));
}

TEST_F(AccountIdentityTest, UpdatePostsTheModelAndHoldsTheReply) {
  storeAccount(profileJson("Ann"));
  auto account = makeAccount();
  account->login();
  std::string const cached = m_store.get(kProfileKey);
  // Works on a copy, so the held profile changes only through updateUserProfile(). As that call
  // leaves the cache alone, an identity built right afterwards would still start with "Ann" until
  // it fetches the profile.
  vnt::UserProfile changed = account->getUserProfile();
  changed.setParameter("nickName", "Annie");
  account->updateUserProfile(changed);
  EXPECT_EQ("Annie", account->getUserProfile().getNickname());
  EXPECT_EQ(cached, m_store.get(kProfileKey));  // the update writes no cache entry
  auto const posts = m_cloud.requestsTo("POST", "/identity/3.0/profile/own");
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ(account->getAccessTokenValue(), posts[0].header("X-Access-Token"));
  EXPECT_EQ("4", posts[0].header("Velko-Sgs"));
  EXPECT_NE(std::string::npos, testcloud::decodeForm(posts[0].body)["model"].find("\"nickName\":\"Annie\""));
}

// ---- avatars

TEST(AvatarFileNameTest, PlainNamesAreKeptAndEverythingElseIsHashed) {
  // The name is what follows the last '/', kept if it is plain and not empty, "." or "..".
  // Otherwise the SHA1 of the whole URL replaces it, and an extension is appended only if it has
  // at most four alphanumeric characters. So "x\y.jpeg" keeps ".jpeg", while in "p.png?v=2" the
  // seven characters after the dot are too many and the hash stands alone.
  struct Row {
    std::string url;
    std::string expected;
  } const rows[] = {
      {"http://h/a/pic_1-x.png", "pic_1-x.png"},
      {"http://h/a?f=../../evil", "evil"},  // after the last '/': a plain name
      {"http://h/a/..", util::SHA1::hash("http://h/a/..")},
      {"http://h/a/.", util::SHA1::hash("http://h/a/.")},
      {"http://h/a/", util::SHA1::hash("http://h/a/")},
      {"avatar.png", util::SHA1::hash("avatar.png") + ".png"},  // no '/': no name at all
      {"http://h/a/..%2F..%2Fx.png", util::SHA1::hash("http://h/a/..%2F..%2Fx.png") + ".png"},
      {"http://h/a/p.png?v=2", util::SHA1::hash("http://h/a/p.png?v=2")},  // more than 4 after the dot
      {"http://h/a/we ird.p-g", util::SHA1::hash("http://h/a/we ird.p-g")},  // not an alphanumeric extension
      {"http://h/a/x\\y.jpeg", util::SHA1::hash("http://h/a/x\\y.jpeg") + ".jpeg"},
  };
  for (Row const& row : rows) EXPECT_EQ(row.expected, vnt::avatarFileName(row.url)) << row.url;
}

class AvatarTest : public AccountIdentityTest {
 protected:
  // Logs the account in with a profile listing the avatars.
  std::unique_ptr<cloudtest::AccountIdentity> loggedIn(std::vector<Avatar> const& avatars) {
    // The login fetches the avatars too, but a failed download is only logged there. The returned
    // account is therefore logged in even when pictures are missing; tests that want the exception
    // call fetchAvatarAssets() themselves.
    storeAccount(profileJson("Ann", avatars));
    auto account = makeAccount();
    account->login();
    return account;
  }
  // Counts attempts, failed ones included. The 7 is the length of "/files/".
  size_t downloads() const {
    size_t n = 0;
    for (auto const& r : m_cloud.requests())
      if (r.path.compare(0, 7, "/files/") == 0) ++n;
    return n;
  }
};

TEST_F(AvatarTest, DownloadsOnceAndReusesAFileWithTheStoredHash) {
  std::string const small(100, 's');
  std::string const large(300, 'L');
  std::vector<Avatar> const avatars = {{m_cloud.putFile("a64.png", small), "h64", 64, small.size()},
                                       {m_cloud.putFile("a128.png", large), "h128", 128, large.size()}};
  auto account = loggedIn(avatars);
  EXPECT_EQ(2u, downloads());
  EXPECT_EQ(small, testsupport::readFile(appdata("avatarAssets/a64.png")));
  EXPECT_EQ(large, testsupport::readFile(appdata("avatarAssets/a128.png")));
  EXPECT_EQ("h64", m_store.get("avatarAsset#a64.png"));
  // No avatar has dimension 100; the answer is the 128 one, not the 64 one.
  EXPECT_EQ(appdata("avatarAssets/a128.png"), account->getUserProfile().getAvatar(100));

  account->fetchUserProfile();  // hash and size match: no download
  EXPECT_EQ(2u, downloads());
  EXPECT_EQ(appdata("avatarAssets/a64.png"), account->getUserProfile().getAvatar(64));

  // The stored hash still matches, so only the size, 5 bytes against the announced 100, gives the
  // damage away. The other picture is intact and is not fetched again, which makes 2 + 1 = 3
  // downloads.
  testsupport::writeFile(appdata("avatarAssets/a64.png"), "short");  // truncated on disk
  account->fetchUserProfile();
  EXPECT_EQ(3u, downloads());
  EXPECT_EQ(small, testsupport::readFile(appdata("avatarAssets/a64.png")));
}

// The cloud serves 50 bytes but the profile announces 49. A hash stored in spite of that would
// mark a bad file as good, so none may be written.
TEST_F(AvatarTest, WrongSizeFailsWithoutStoringTheHash) {
  std::string const bytes(50, 'x');
  std::vector<Avatar> const avatars = {{m_cloud.putFile("bad.png", bytes), "hbad", 64, 49}};
  auto account = loggedIn(avatars);  // the login itself succeeds
  EXPECT_TRUE(account->isLoggedIn());
  EXPECT_EQ("", m_store.get("avatarAsset#bad.png"));
  try {
    account->fetchAvatarAssets();
    ADD_FAILURE() << "no exception";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Incorrect filesize", e.what());
  }
  EXPECT_EQ("", m_store.get("avatarAsset#bad.png"));
}

// The 403 pass matters most: from the refresh that status erases the stored token, and from a
// picture it must not. The 404 pass needs no fault, because no file was put under that name.
TEST_F(AvatarTest, FailedDownloadsDuringLoginAreLoggedAndKeepTheToken) {
  for (int status : {404, 403}) {
    SCOPED_TRACE(status);
    // A new recorder for each pass, so that the exact count of one record below covers this status
    // alone.
    cloudtest::LogRecords log;
    std::string const url = m_cloud.url("/files/missing.png");
    if (status == 403) m_cloud.inject(testcloud::Fault("GET", "/files/missing.png").fail(403));
    std::string const refreshToken = storeAccount(profileJson("Ann", {{url, "h", 64, 10}}));
    auto account = makeAccount();
    EXPECT_NO_THROW(account->login());
    EXPECT_TRUE(account->isLoggedIn());
    EXPECT_EQ(refreshToken, m_store.get(kTokenKey));
    EXPECT_FALSE(log.containing("Avatar download failed during login").empty());
    EXPECT_EQ(1u, log.containing("Unable to load resource " + url + " (" + std::to_string(status) + ")").size());
  }
}

TEST_F(AvatarTest, AvatarThatCannotBeSavedFailsTheFetch) {
  // Small enough to stay in the stream's buffer: only the commit meets the full disk.
  std::string const bytes(100, 'a');
  auto account = loggedIn({{m_cloud.putFile("full.png", bytes), "hfull", 64, bytes.size()}});
  // The login has already saved the picture. Removing both the file and its hash makes the next
  // fetch download and save it again, this time under the size limit.
  std::filesystem::remove(appdata("avatarAssets/full.png"));
  m_store.set("avatarAsset#full.png", "");
  {
    testsupport::FileSizeLimitZero full;
    try {
      account->fetchAvatarAssets();
      ADD_FAILURE() << "a file that was not saved reported as saved";
    } catch (vnt::Exception const& e) {
      EXPECT_STREQ("Unable to save file to device", e.what());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(appdata("avatarAssets/full.png")));
  EXPECT_EQ("", m_store.get("avatarAsset#full.png"));
  // Nothing at all may remain in the folder, so a partly written file under another name fails the
  // test too.
  for (auto const& entry : std::filesystem::directory_iterator(appdata("avatarAssets")))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(AvatarTest, OnlyACompleteWebReplyReplacesAnAvatarFile) {
  testsupport::TempFolder elsewhere;
  std::string const local = elsewhere.path() + "/private.txt";
  testsupport::writeFile(local, "local secret");
  std::string const fileUrl = "file://" + local;
  std::string const missing = m_cloud.url("/files/kept.png");
  std::filesystem::create_directories(appdata("avatarAssets"));
  testsupport::writeFile(appdata("avatarAssets/kept.png"), "old picture");

  // Both sizes are true, 12 for "local secret" and 11 for "old picture", so the size check cannot
  // be what turns these avatars down. The old picture has no stored hash, which is why a download
  // is tried despite the matching size.
  auto account = loggedIn({{fileUrl, "h1", 32, 12}, {missing, "h2", 64, 11}});
  EXPECT_TRUE(account->isLoggedIn());
  EXPECT_FALSE(std::filesystem::exists(appdata("avatarAssets/" + vnt::avatarFileName(fileUrl))));
  EXPECT_EQ("old picture", testsupport::readFile(appdata("avatarAssets/kept.png")));  // the 404 body is dropped
  EXPECT_EQ("", m_store.get("avatarAsset#kept.png"));
  for (auto const& entry : std::filesystem::directory_iterator(appdata("avatarAssets")))
    EXPECT_EQ("kept.png", entry.path().filename().string());
}

// One name hides its slashes as %2F and is hashed because '%' is not a plain character. The other
// puts a path into the query, of which only "outside", the part after the last '/', is used.
TEST_F(AvatarTest, ServerChosenNamesStayInsideTheAvatarFolder) {
  std::string const bytes = "picture";
  std::string const encoded = m_cloud.putFile("..%2F..%2Fescaped.png", bytes);
  std::string const queried = m_cloud.putFile("q.png", bytes) + "?to=/../../outside";
  auto account = loggedIn({{encoded, "h1", 32, bytes.size()}, {queried, "h2", 64, bytes.size()}});

  std::string const hashed = util::SHA1::hash(encoded) + ".png";
  EXPECT_EQ(bytes, testsupport::readFile(appdata("avatarAssets/" + hashed)));
  EXPECT_EQ("h1", m_store.get("avatarAsset#" + hashed));
  EXPECT_EQ(bytes, testsupport::readFile(appdata("avatarAssets/outside")));
  EXPECT_EQ(appdata("avatarAssets/" + hashed), account->getUserProfile().getAvatar(32));
  EXPECT_FALSE(std::filesystem::exists(appdata("escaped.png")));
  EXPECT_FALSE(std::filesystem::exists(appdata("outside")));
  // Two regular files and nothing else: a slash taken from a name would have shown up as a
  // subfolder or as a missing file.
  size_t files = 0;
  for (auto const& entry : std::filesystem::directory_iterator(appdata("avatarAssets"))) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  EXPECT_EQ(2u, files);
}

TEST_F(AvatarTest, DownloadPastTheSizeBoundFailsAndKeepsNothing) {
  // The bound itself is still allowed: a picture of exactly this many bytes is saved, and one byte
  // more is refused.
  size_t const bound = VNT_AVATAR_MAX_BYTES;
  std::string const within(bound, 'w');
  std::string const over(bound + 1, 'o');  // announced with its true size: only the bound stops it
  cloudtest::LogRecords log;
  auto account = loggedIn({{m_cloud.putFile("within.png", within), "hw", 64, within.size()},
                           {m_cloud.putFile("over.png", over), "ho", 128, over.size()}});
  EXPECT_TRUE(account->isLoggedIn());
  EXPECT_FALSE(log.containing("Avatar download failed during login").empty());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large strings on a failure.
  EXPECT_TRUE(within == testsupport::readFile(appdata("avatarAssets/within.png")));
  EXPECT_EQ("hw", m_store.get("avatarAsset#within.png"));
  EXPECT_FALSE(std::filesystem::exists(appdata("avatarAssets/over.png")));
  EXPECT_EQ("", m_store.get("avatarAsset#over.png"));
  try {
    // The first picture matches in hash and size and is skipped, so the exception comes from the
    // second. Its message is the one for saving, not "Incorrect filesize": the bound stops the
    // download before the sizes are compared.
    account->fetchAvatarAssets();
    ADD_FAILURE() << "an avatar past the bound was saved";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Unable to save file to device", e.what());
  }
  for (auto const& entry : std::filesystem::directory_iterator(appdata("avatarAssets")))
    EXPECT_EQ("within.png", entry.path().filename().string());
}

TEST_F(AvatarTest, UpdateFetchesTheAvatarsOfTheProfileHeldBefore) {
  std::string const bytes(20, 'a');
  std::string const url = m_cloud.putFile("old.png", bytes);
  auto account = loggedIn({{url, "hold", 64, bytes.size()}});
  // With the file gone, its stored hash is not enough to skip the download, so the file's return
  // proves that a fetch took place during the update.
  std::filesystem::remove(appdata("avatarAssets/old.png"));
  // The cloud's reply will list no avatars; the held profile's are fetched first.
  std::string const accountId = m_cloud.identity().accountOfRefreshToken(m_store.get(kTokenKey));
  m_cloud.identity().setProfile(accountId, profileJson("Ann"));
  account->updateUserProfile(account->getUserProfile());
  EXPECT_EQ(bytes, testsupport::readFile(appdata("avatarAssets/old.png")));
  EXPECT_TRUE(account->getUserProfile().getAvatarAssetsParameters().empty());
}

// ---- credentials never reach the log

TEST_F(AccountIdentityTest, FullLoginLogsNoSecretSignatureOrToken) {
  // Created before the account, so that the records of its construction and login are captured as
  // well.
  cloudtest::LogRecords log;
  storeAccount(profileJson("Ann"));
  auto account = makeAccount();
  m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/refresh")
                     .fail(401)
                     .beforeRoute());  // and a repeat with a fresh device login
  account->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
  account->fetchUserProfile();
  account->logout();

  // Without any record, the searches below would find nothing and pass without having tested
  // anything.
  ASSERT_FALSE(log.lines().empty());  // the HTTP trace ran
  // Collected after the logout, so that tokens issued by the repeated device login and refresh are
  // in the list too.
  std::vector<std::string> secrets = m_cloud.identity().issuedTokens();
  secrets.push_back(m_cloud.clientSecret());
  // Every device login is included with its own signature and salt, not just the first.
  for (auto const& request : m_cloud.requestsTo("POST", "/identity/2.0/access")) {
    auto form = testcloud::decodeForm(request.body);
    secrets.push_back(form["clientSignature"]);
    secrets.push_back(form["clientSalt"]);
  }
  EXPECT_GE(m_cloud.requestsTo("POST", "/identity/2.0/access").size(), 2u);
  for (std::string const& secret : secrets) {
    // containing() returns nothing for an empty string, so an empty secret would count as absent
    // from the log without being looked for.
    ASSERT_FALSE(secret.empty());
    // The text after << is evaluated only when the check fails, and then there is at least one
    // match, so the [0] is in range.
    EXPECT_TRUE(log.containing(secret).empty()) << secret << " in " << log.containing(secret)[0];
  }
}

}  // namespace
