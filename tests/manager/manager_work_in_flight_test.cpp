// Handles whose work is still running when they, or their manager, are deleted.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "flow/FlowImpl.h"
#include "support/Pump.h"
#include "support/cloud/FlowRouterService.h"
#include "vnt/ServiceFlow.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/ServiceLeaderboard.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using managertest::ManagerFixture;
using testsupport::pumpUntil;
using vnt::Flow;
using vnt::ServiceManager;

class ManagerWorkInFlightTest : public ManagerFixture {
 protected:
  void TearDown() override {
    EXPECT_TRUE(pumpUntil([] { return Flow::Impl::instances() == 0; }));
    EXPECT_TRUE(allWorkEnded());
  }

  std::string sessionPath() const { return "/session/1/apps/" + m_cloud.clientId() + "/sessions"; }

  // Signs the manager's identity in; its account id.
  std::string signIn(ServiceManager& manager) {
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
    ServiceManager manager(params());
    std::string const flowId = testcloud::flowRouter(m_cloud).addFlow({signIn(manager)});
    manager.getServiceLeaderboard();  // listed, idle

    vnt::ServiceFlow* flow = manager.getServiceFlow([&](Flow::ConnectionStateType) { ++calls; });
    m_cloud.delayNext("GET", "/flowrouter/1.0/flow/*", std::chrono::milliseconds(400));
    size_t requests = m_cloud.requests().size();
    flow->join(flowId, [&](Flow::Response const&) { ++calls; });
    ASSERT_TRUE(m_cloud.waitForRequests(++requests));

    manager.getServiceIdentity()->logout();  // a signed-in identity sends no login
    m_cloud.delayNext("POST", sessionPath(), std::chrono::milliseconds(400));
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
  EXPECT_EQ(flow, manager.getServiceFlow(flowId, [](Flow::ConnectionStateType) {}));
  EXPECT_NE(flow, manager.getServiceFlow(std::string("other"), [](Flow::ConnectionStateType) {}));

  // The relay echoes to a lone member: the data handler gives the handle back.
  int received = 0;
  flow->setDataReceivedHandler([&](std::vector<unsigned char> const&) {
    ++received;
    flow->dispose();
  });
  flow->send({'h', 'i'});
  ASSERT_TRUE(pumpUntil([&] { return received > 0; }));
  EXPECT_EQ(1u, countLine("Service|ServiceFlow deleted"));
  EXPECT_EQ(1, received);
  EXPECT_NE(nullptr, manager.getServiceFlow(0, [](Flow::ConnectionStateType) {}));  // the other one
}

}  // namespace
