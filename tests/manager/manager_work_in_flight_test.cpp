// Handles whose work is still running when they, or their manager, are deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "flow/FlowImpl.h"
#include "support/Pump.h"
#include "support/cloud/FlowRouterService.h"
#include "vnt/ServiceFlow.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/ServiceAssets.h"
#include "vnt/ServiceFriends.h"
#include "vnt/ServiceLeaderboard.h"
#include "vnt/ServiceMailbox.h"
#include "vnt/ServiceNotifications.h"
#include "vnt/ServiceOnlineMatchmaker.h"
#include "vnt/ServiceStorage.h"

// Checks that service handles, and the manager that owns them, can go away while a login, a join
// or another service call is still unanswered. Each test builds a manager on the fixture's cloud,
// signs its identity in where the call needs it, starts work, then destroys the manager or
// disposes a handle, in two of the tests from inside a callback. Deletions are read from the log
// records the fixture collects, and late callbacks from counters that outlive the deleted object.
// The teardown then waits for flow instances and worker threads to reach zero.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using managertest::ManagerFixture;
using testsupport::pumpUntil;
using vnt::Flow;
using vnt::ServiceManager;

class ManagerWorkInFlightTest : public ManagerFixture {
 protected:
  // Replaces the base teardown, so it repeats its wait for the worker threads. The flow instances
  // are waited for first, as they are counted separately from the threads.
  void TearDown() override {
    EXPECT_TRUE(pumpUntil([] { return Flow::Impl::instances() == 0; }));
    EXPECT_TRUE(allWorkEnded());
  }

  std::string sessionPath() const { return "/session/1/apps/" + m_cloud.clientId() + "/sessions"; }

  // Signs the manager's identity in; its account id.
  std::string signIn(ServiceManager& manager) {
    // The callbacks hold this local by reference, which works because the function pumps until the
    // login has succeeded. A failed login is recorded at once, but the wait then goes on until
    // pumpUntil gives up.
    int done = 0;
    manager.getServiceIdentity()->login(
        vnt::Identity::LOGIN_AUTO, [&] { ++done; }, [&](int, std::string const&) { ADD_FAILURE() << "login failed"; });
    EXPECT_TRUE(pumpUntil([&] { return done > 0; }));
    return manager.getServiceIdentity()->getSharedAccountId();
  }
};

TEST_F(ManagerWorkInFlightTest, AManagerDestroyedWithALoginAndAFlowJoinInFlightCallsNothingBack) {
  std::atomic<int> calls(0);
  {
    // Lives in an inner block so that its destructor runs with both calls unanswered. The counter
    // is declared outside, so a late callback would still have something valid to raise.
    ServiceManager manager(params());
    std::string const flowId = testcloud::flowRouter(m_cloud).addFlow({signIn(manager)});
    manager.getServiceLeaderboard();  // listed, idle

    vnt::ServiceFlow* flow = manager.getServiceFlow([&](Flow::ConnectionStateType) { ++calls; });
    // Set before the join, so the flow router's answer is held back for 400 ms and the manager is
    // gone before it comes.
    m_cloud.inject(testcloud::Fault("GET", "/flowrouter/1.0/flow/*").delay(std::chrono::milliseconds(400)));
    // Taken after the sign-in, so its requests are already in the total. Each later increment
    // stands for one more request: with 5 so far, the join is awaited as the 6th and the login as
    // the 7th.
    size_t requests = m_cloud.requests().size();
    flow->join(flowId, [&](Flow::Response const&) { ++calls; });
    ASSERT_TRUE(m_cloud.waitForRequests(++requests));

    manager.getServiceIdentity()->logout();  // a signed-in identity sends no login
    // Added only now, since signIn() above needs a login too and would have been slowed by it.
    m_cloud.inject(testcloud::Fault("POST", sessionPath()).delay(std::chrono::milliseconds(400)));
    manager.getServiceIdentity()->login(
        vnt::Identity::LOGIN_AUTO, [&] { ++calls; }, [&](int, std::string const&) { ++calls; });
    ASSERT_TRUE(m_cloud.waitForRequests(++requests));
    // Whatever the frame has queued so far is dropped with its owners.
    calls = 0;
  }
  EXPECT_EQ(1u, countLine("Service|ServiceFlow deleted"));
  EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
  // Both answers arrive and are dropped.
  auto const start = std::chrono::steady_clock::now();
  // Used as a timed pump: the condition turns true only after 1000 ms, well past the two 400 ms
  // delays, so a callback that was wrongly kept would run here and be counted.
  pumpUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000); });
  EXPECT_EQ(0, calls.load());
}

TEST_F(ManagerWorkInFlightTest, AFlowFoundByItsIdIsDisposedInsideItsOwnCallback) {
  ServiceManager manager(params());
  std::string const flowId = testcloud::flowRouter(m_cloud).addFlow({signIn(manager)});
  std::vector<Flow::ConnectionStateType> states;
  vnt::ServiceFlow* flow = manager.getServiceFlow(0, [&](Flow::ConnectionStateType s) { states.push_back(s); });
  flow->join(flowId, [](Flow::Response const&) {});
  ASSERT_TRUE(pumpUntil([&] { return flow->getConnectionState() == Flow::CONNECTED; }));
  // Once connected, the flow is found under the id it joined, and the same handle comes back. The
  // unknown id on the next line has to give a different one.
  EXPECT_EQ(flow, manager.getServiceFlow(flowId, [](Flow::ConnectionStateType) {}));
  EXPECT_NE(flow, manager.getServiceFlow(std::string("other"), [](Flow::ConnectionStateType) {}));

  // The relay echoes to a lone member: the data handler gives the handle back.
  int received = 0;
  flow->setDataReceivedHandler([&](std::vector<unsigned char> const&) {
    // Counted before the handle is given back, so the handler reads none of its captures after
    // dispose().
    ++received;
    flow->dispose();
  });
  flow->send({'h', 'i'});
  ASSERT_TRUE(pumpUntil([&] { return received > 0; }));
  // Two flow handles were made, and just the disposed one may have been deleted.
  EXPECT_EQ(1u, countLine("Service|ServiceFlow deleted"));
  EXPECT_EQ(1, received);
  EXPECT_NE(nullptr, manager.getServiceFlow(0, [](Flow::ConnectionStateType) {}));  // the other one
}

TEST_F(ManagerWorkInFlightTest, TheGameMayDeleteTheManagerInsideACallbackOfAnyOfItsServices) {
  // Each row starts one call on a handle of the manager; its answer, success or
  // failure, deletes the manager and with it every handle and the identity. The
  // frames below the callback touch nothing freed (ASan), and nothing is called
  // back afterwards.
  using Start = std::function<void(ServiceManager&, std::function<void()> const&)>;
  // The name labels failures through SCOPED_TRACE. The login row is not signed in beforehand,
  // because a signed-in identity would send no login and the row would test nothing.
  struct Row {
    char const* name;
    bool signedIn;
    Start start;
  };
  std::vector<Row> const rows = {
      {"login", false,
       [](ServiceManager& m, std::function<void()> const& answer) {
         // The callbacks capture the answer by value in every row: the reference is to a temporary
         // made for the call to start, which is gone once start returns and before a later answer
         // arrives.
         m.getServiceIdentity()->login(vnt::Identity::LOGIN_AUTO, answer, [answer](int, std::string const&) { answer(); });
       }},
      {"leaderboard ids", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceLeaderboard()->fetchLeaderboardIds([answer](std::vector<std::string> const&) { answer(); },
                                                        [answer](vnt::Leaderboard::ErrorCode) { answer(); });
       }},
      {"storage get", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceStorage(vnt::Storage::SCOPE_CLIENT)
             ->get("k", [answer](std::string const&, std::string const&) { answer(); },
                   [answer](std::string const&, vnt::Storage::ErrorCode) { answer(); });
       }},
      {"storage set", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceStorage(vnt::Storage::SCOPE_CLIENT)
             ->set("k", "v", [answer](std::string const&) { answer(); },
                   [answer](std::string const&, vnt::Storage::ErrorCode, std::string const&, std::string const&) {
                     answer();
                   },
                   vnt::Storage::UPLOAD_MODE_PLAIN);
       }},
      {"mailbox send", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceMailbox()->send("someone", "hi", answer, [answer](vnt::Mailbox::ErrorCode) { answer(); });
       }},
      {"friends", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceFriends({vnt::User::SOCIAL_NETWORK_FACEBOOK})
             ->getFriends([answer](std::vector<vnt::User> const&) { answer(); },
                          [answer](vnt::Friends::GetFriendsError) { answer(); });
       }},
      {"lobbies", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceOnlineMatchmaker()->fetchLobbies(
             [answer](vnt::OnlineMatchmaker::Response const&, std::vector<std::string> const&) { answer(); });
       }},
      {"asset metadata", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceAssets()->loadMetadata(
             [answer](std::map<std::string, vnt::Assets::Info> const&) { answer(); },
             [answer](std::vector<std::string> const&, std::vector<std::string> const&, vnt::Assets::ErrorCode,
                      std::string const&) { answer(); });
       }},
      {"notifications", true,
       [](ServiceManager& m, std::function<void()> const& answer) {
         m.getServiceNotifications("token")->registerDevice(answer, [answer](int, std::string const&) { answer(); });
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Moves the start of the log window, so the deletion count at the end of the pass sees this
    // row's manager and not those of earlier rows.
    forgetRecords();
    std::unique_ptr<ServiceManager> manager(new ServiceManager(params()));
    if (row.signedIn) signIn(*manager);
    int answers = 0;
    // Success and failure both lead here, so a row needs no working service behind it, just one
    // answer. The pointer and the counter are captured by reference and belong to the loop body,
    // so they outlive the manager that reset() deletes.
    row.start(*manager, [&] {
      ++answers;
      manager.reset();
    });
    ASSERT_TRUE(pumpUntil([&] { return answers > 0; }));
    EXPECT_FALSE(manager);
    // Comes before the count is checked, so a second callback made while the remaining work drains
    // would show up as 2.
    EXPECT_TRUE(allWorkEnded());
    EXPECT_EQ(1, answers);
    EXPECT_EQ(1u, countLine("Service|ServiceIdentity deleted"));
  }
}

}  // namespace
