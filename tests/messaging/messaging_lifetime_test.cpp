// Workers of vnt::Messaging: several objects of one account writing the node
// cache at once, and objects destroyed with work queued or in flight.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MessagingFixture.h"
#include "util/JSON.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using messagingtest::MessagingTest;
using messagingtest::Outcome;
using vnt::Message;
using vnt::Messaging;

TEST_F(MessagingTest, ObjectsOfOneAccountRecordingNodesAtOnceLoseNoEntry) {
  // Each object follows redirections of actors of its own, all at the same time.
  int const objects = 6;
  int const actorsEach = 6;
  std::vector<std::unique_ptr<Messaging>> messaging;
  for (int o = 0; o < objects; ++o) messaging.emplace_back(new Messaging(m_player.get(), o % 2 ? "chat" : "messaging"));
  for (int o = 0; o < objects; ++o) {
    for (int a = 0; a < actorsEach; ++a) {
      std::string const key = "box-" + std::to_string(o * actorsEach + a);
      service().addMessage(messaging[o]->getServiceName(), key, "x");
      service().setNode(messaging[o]->getServiceName(), key, "node" + std::to_string(o));
    }
  }
  std::vector<Outcome> outcomes(objects * actorsEach);
  for (int a = 0; a < actorsEach; ++a) {
    for (int o = 0; o < objects; ++o) {
      Outcome& outcome = outcomes[o * actorsEach + a];
      messaging[o]->fetch(Messaging::ActorHandle("box", std::to_string(o * actorsEach + a)), "", Messaging::FORWARD, 0,
                          [&outcome](std::vector<Message> const&) { outcome.record("success"); }, outcome.onError());
    }
  }
  ASSERT_TRUE(pumpUntil([&] {
    for (Outcome const& o : outcomes)
      if (!o.done()) return false;
    return true;
  }));
  for (Outcome const& o : outcomes) EXPECT_EQ(std::vector<std::string>{"success"}, o.calls);
  util::JSON cache;
  cache.parse(cacheContent());
  ASSERT_TRUE(cache.hasObject("nodes"));
  EXPECT_EQ(static_cast<size_t>(objects * actorsEach), cache.getObject("nodes").size());
}

TEST_F(MessagingTest, DestroyedWithOperationsQueuedItReturnsAfterTheOneInFlight) {
  std::string const inbox = "u-" + m_account;
  m_cloud.delayNext("POST", "/chat/1.0/actor/u/message", std::chrono::milliseconds(300));
  size_t const before = m_cloud.requests().size();
  Outcome outcome;
  Message first("one");
  Message second("two");
  std::vector<Message> third = {Message("{\"a\":1}")};
  m_chat->tell(Messaging::ActorHandle("u", ""), &first, [&](Message&) { outcome.record("sent"); }, outcome.onError());
  m_chat->tell(Messaging::ActorHandle("u", ""), &second, [&](Message&) { outcome.record("sent"); }, outcome.onError());
  m_chat->tell(Messaging::ActorHandle("u", ""), &third, [&](std::vector<Message>&) { outcome.record("sent"); },
               outcome.onError());
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  m_chat.reset();
  pumpFrames();
  EXPECT_TRUE(outcome.calls.empty());
  // The exchange in flight ended; the queued ones were never sent.
  EXPECT_EQ(std::vector<std::string>{"one"}, service().contents("chat", inbox));
  EXPECT_EQ("", first.getId());
}

TEST_F(MessagingTest, DestroyedDuringAPauseBetweenAttemptsItReturnsAtOnce) {
  vnt::Messaging::Impl::setRetryPause(std::chrono::milliseconds(5000));
  service().reply.set(410, "{\"node\":\"east\"}");
  Outcome outcome;
  m_chat->fetch(Messaging::ActorHandle("u", ""), "", Messaging::FORWARD, 0, nullptr, outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", "/chat/1.0/actor/u/message").size() == 2; }));
  auto const start = std::chrono::steady_clock::now();
  m_chat.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  pumpFrames();
  EXPECT_TRUE(outcome.calls.empty());
}

}  // namespace
