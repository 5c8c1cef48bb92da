/*
 * Tests that threads asking one identity for an access token share a single login, and that reads,
 * renewals and logouts running beside it stay consistent. The first tests script the login in a
 * subclass with gates, so no server takes part. The others use the test cloud, where a delayed
 * reply widens the overlap and the recorded requests give the number of logins. Results that
 * threads leave in plain variables are read after those threads are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CloudFixture.h"
#include "core/IdentityBaseImpl.h"
#include "lang/Mutex.h"
#include "vnt/storage/SecureStorage.h"
#include "vnt/Tokens.h"
#include "vnt/UserProfile.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using vnt::IdentityBase;

// Runs `body` on `count` threads released together; returns their results.
std::vector<std::string> onThreads(int count, std::function<std::string()> const& body) {
  // Both vectors get their full size up front, so each thread writes its own element, neither
  // vector moves while the threads run, and no lock is needed.
  std::vector<std::string> results(count);
  std::vector<std::string> errors(count);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      // Each thread counts itself in and spins until the count is full: with 4 threads, none calls
      // body before the fourth has started.
      ++ready;
      while (ready.load() < count) std::this_thread::yield();
      try {
        results[i] = body();
      } catch (std::exception const& e) {
        // An exception leaving a thread's function would end the whole process, so its text is
        // kept and reported after the joins.
        errors[i] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::string const& error : errors) EXPECT_EQ("", error);
  return results;
}

// A flag threads can wait for, with a generous bound.
class Gate {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    m_changed.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag is tested before waiting, so a set() that came earlier is not lost, and it stays
    // set for later waits. False means that 30 seconds passed without it.
    return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_set; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

// A login that waits until released, counting how often it ran.
class GatedIdentity : public IdentityBase {
 public:
  void login() override {
    // Held through the wait on the gate below, so another thread that needs this lock is kept out
    // until release is set.
    lang::Mutex::Lock guard(getImpl().getLock());
    int const number = ++logins;
    entered.set();
    release.wait();
    // Failures count from the first login: with failures = 1, login 1 throws before storing
    // anything and login 2 stores "access-2".
    if (number <= failures) throw vnt::Exception("scripted failure", 500);
    updateTokens(vnt::Tokens("access-" + std::to_string(number), "refresh", 0, "seg"));
  }
  std::string getServerUrl() const override { return "http://unused"; }
  std::string getDistributionChannel() const override { return ""; }
  std::string getClientId() const override { return "client"; }

  std::atomic<int> logins{0};
  int failures = 0;
  Gate entered;
  Gate release;
};

TEST(IdentityConcurrencyTest, ThreadsOnAnExpiredTokenShareOneLogin) {
  GatedIdentity identity;
  std::string first;
  std::thread leader([&] { first = identity.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT); });
  // Once entered is set, the leader is inside login() and holds the lock, so no follower can be
  // the one that starts the first login.
  ASSERT_TRUE(identity.entered.wait());
  // The followers find the login running (or already done) and reuse its tokens.
  std::thread releaser([&] {
    std::this_thread::yield();
    identity.release.set();
  });
  std::vector<std::string> const others =
      onThreads(3, [&] { return identity.getAccessToken(IdentityBase::TOKEN_MODE_DEVICE_FALLBACK); });
  releaser.join();
  leader.join();
  EXPECT_EQ(1, identity.logins.load());
  EXPECT_EQ("access-1", first);
  for (std::string const& token : others) EXPECT_EQ("access-1", token);
}

TEST(IdentityConcurrencyTest, AFailedLoginLeavesTheNextCallerToLogInItself) {
  GatedIdentity identity;
  identity.failures = 1;
  std::string leaderError;
  std::thread leader([&] {
    try {
      identity.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    } catch (vnt::Exception const& e) {
      leaderError = e.what();
    }
  });
  ASSERT_TRUE(identity.entered.wait());
  std::string follower;
  std::thread second([&] { follower = identity.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT); });
  // The second thread may ask before or after the first login fails. The gate stays open, so its
  // own login passes without waiting in either case.
  identity.release.set();
  leader.join();
  second.join();
  EXPECT_EQ("scripted failure", leaderError);
  EXPECT_EQ(2, identity.logins.load());
  EXPECT_EQ("access-2", follower);
}

TEST(IdentityConcurrencyTest, SnapshotReadsRunWhileLoginsWriteTheTokens) {
  GatedIdentity identity;
  // Opened before the first login, so none of the 300 waits.
  identity.release.set();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 300; ++i) {
      // Dropping the token makes the next call log in again, which the count of 300 below relies
      // on.
      identity.resetAccessToken();
      identity.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
    }
    done = true;
  });
  std::set<std::string> seen;
  while (!done) {
    seen.insert(identity.getAccessTokenValue());
    identity.getSegment();
    identity.isLoggedIn();
    identity.getRefreshTokenValue();
  }
  writer.join();
  EXPECT_EQ(300, identity.logins.load());
  // An empty value is fine, as a read may fall before the first login or between a reset and the
  // login after it. Anything else must be a whole token such as "access-12".
  for (std::string const& token : seen) EXPECT_TRUE(token.empty() || token.compare(0, 7, "access-") == 0) << token;
}

class CloudConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { cloudtest::resetRegistry(); }
  // GoogleTest builds a new fixture for each test, so every test has its own cloud and its own
  // request counts.
  testcloud::TestCloud m_cloud;
};

TEST_F(CloudConcurrencyTest, DeviceIdentityLogsInOnceForManyThreads) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  // The delay keeps the first login open for 200 ms, giving the other three threads time to arrive
  // while it runs.
  m_cloud.inject(testcloud::Fault("POST", "/identity/2.0/access").delay(std::chrono::milliseconds(200)));
  std::vector<std::string> const tokens =
      onThreads(4, [&] { return device->getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT); });
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/identity/2.0/access").size());
  for (std::string const& token : tokens) EXPECT_EQ(device->getAccessTokenValue(), token);
}

TEST_F(CloudConcurrencyTest, AccountIdentityLogsInOnceForManyThreads) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  std::string refreshToken;
  m_cloud.identity().createAccount(refreshToken);
  // The account logs in with the refresh token stored here, so no player is needed.
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", refreshToken);
  cloudtest::AccountIdentity account(device.get());
  m_cloud.inject(testcloud::Fault("POST", "/identity/3.0/refresh").delay(std::chrono::milliseconds(200)));
  std::vector<std::string> const tokens =
      onThreads(4, [&] { return account.getAccessToken(IdentityBase::TOKEN_MODE_DEVICE_FALLBACK); });
  // The account login brings one device login with it, so the four threads together leave one
  // request at each address.
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/identity/2.0/access").size());
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/identity/3.0/refresh").size());
  for (std::string const& token : tokens) {
    EXPECT_EQ(account.getAccessTokenValue(), token);
    // The cloud itself says whose token it is, so a device token handed out under
    // TOKEN_MODE_DEVICE_FALLBACK would fail here.
    EXPECT_EQ(testcloud::Principal::ACCOUNT, m_cloud.identity().authorize(token).kind);
  }
}

TEST_F(CloudConcurrencyTest, AccountProfileIsReadWholeWhileLoginsReplaceIt) {
  std::unique_ptr<vnt::VelkoDeviceIdentity> device(cloudtest::newDevice(m_cloud));
  std::string refreshToken;
  m_cloud.identity().createAccount(refreshToken);
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", refreshToken);
  cloudtest::AccountIdentity account(device.get());
  account.login();
  // Every login brings back the same account id, so a read that differs from this one, even an
  // empty one, means a profile caught in the middle of its replacement.
  std::string const accountId = account.copyUserProfile().getAccountId();
  ASSERT_FALSE(accountId.empty());

  std::atomic<bool> done{false};
  std::thread logins([&] {
    for (int i = 0; i < 20; ++i) account.login();  // each one replaces the profile
    done = true;
  });
  int reads = 0;
  while (!done.load()) {
    EXPECT_EQ(accountId, account.copyUserProfile().getAccountId());
    ++reads;
  }
  logins.join();
  // Had the logins ended before the first read, the loop would have checked nothing.
  EXPECT_GT(reads, 0);
}

// A device identity that runs `onLogout` at the end of its logout: inside the
// account identity's logout, once the account's tokens are cleared and before
// the stored refresh token is.
class HookedDevice : public vnt::VelkoDeviceIdentity {
 public:
  explicit HookedDevice(testcloud::TestCloud const& cloud)
      : vnt::VelkoDeviceIdentity(cloud.serverUrl(), cloud.clientId(), "1.0", cloud.clientSecret(), "", "", "", "") {}
  void logout() override {
    vnt::VelkoDeviceIdentity::logout();
    // Calling an empty std::function throws, so a logout with no hook set passes over it.
    if (onLogout) onLogout();
  }
  std::function<void()> onLogout;
};

class LockedAccount : public cloudtest::AccountIdentity {
 public:
  using cloudtest::AccountIdentity::AccountIdentity;
  // False while a login or a logout of this identity runs on another thread.
  bool loginLockFree() {
    if (!getImpl().getLock().tryLock()) return false;
    // The lock is given back at once, so true describes that moment only and reserves nothing for
    // the caller.
    getImpl().getLock().unlock();
    return true;
  }
};

// A request on another thread needs a token while the game logs out: it must not
// sign the account in again with the refresh token the logout has not cleared yet.
TEST_F(CloudConcurrencyTest, ARenewalDuringALogoutDoesNotSignTheAccountInAgain) {
  HookedDevice device(m_cloud);
  std::string refreshToken;
  m_cloud.identity().createAccount(refreshToken);
  vnt::storage::SecureStorage store;
  store.set("VelkoIdentityRefreshToken", refreshToken);
  LockedAccount account(&device);
  account.login();
  ASSERT_TRUE(account.isLoggedIn());

  std::thread request;
  std::string renewed;
  std::string error;
  Gate settled;  // the renewal has run, or waits for the logout to end
  device.onLogout = [&] {
    request = std::thread([&] {
      bool const waits = !account.loginLockFree();
      // With the lock taken, getAccessToken() blocks until the logout ends, while the logout waits
      // in its hook for settled. Setting the gate before the call keeps the two from waiting for
      // each other.
      if (waits) settled.set();
      try {
        renewed = account.getAccessToken(IdentityBase::TOKEN_MODE_ACCOUNT);
      } catch (std::exception const& e) {
        error = e.what();
      }
      // With the lock free, the renewal has run to its end inside the logout, so a sign-in it made
      // would show in the checks below.
      if (!waits) settled.set();
    });
    EXPECT_TRUE(settled.wait());
  };
  account.logout();
  // The hook started this thread during logout(); renewed and error may be read only once it has
  // ended.
  request.join();

  EXPECT_FALSE(account.isLoggedIn());
  EXPECT_EQ("", account.getRefreshTokenValue());
  EXPECT_EQ("", store.get("VelkoIdentityRefreshToken"));
  EXPECT_EQ("", account.copyUserProfile().getAccountId());
  // Nothing is left to renew with: the account needs the player again.
  EXPECT_EQ("", renewed);
  EXPECT_EQ("Missing or invalid refresh token, automatic login not available", error);
  // The one refresh belongs to the login before the logout; a second would mean that the renewal
  // signed the account in again.
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/identity/3.0/refresh").size());
}

}  // namespace
