// Workers of vnt::Messaging: several objects of one account writing the node
// cache at once, and objects destroyed with work queued or in flight.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

// The objects share one cache file, so recording a node means reading it, adding an entry and
// writing it back. If two of them overlapped without protection, the later write would erase the
// other's entry and the final count would fall short.
TEST_F(MessagingTest, ObjectsOfOneAccountRecordingNodesAtOnceLoseNoEntry) {
  // Each object follows redirections of actors of its own, all at the same time.
  int const objects = 6;
  int const actorsEach = 6;
  std::vector<std::unique_ptr<Messaging>> messaging;
  // Odd objects use "chat" and even ones "messaging", so the shared file is written across
  // services as well as within one.
  for (int o = 0; o < objects; ++o) messaging.emplace_back(new Messaging(m_player.get(), o % 2 ? "chat" : "messaging"));
  for (int o = 0; o < objects; ++o) {
    for (int a = 0; a < actorsEach; ++a) {
      // Numbers run through all objects, so no key repeats: object 2 with actor 3 gives 2 * 6 + 3,
      // box-15. A repeated key would merge two entries and spoil the count.
      std::string const key = "box-" + std::to_string(o * actorsEach + a);
      service().addMessage(messaging[o]->getServiceName(), key, "x");
      service().setNode(messaging[o]->getServiceName(), key, "node" + std::to_string(o));
    }
  }
  // Sized in full before the first call because the callbacks keep references to the elements;
  // growing the vector later would leave them dangling.
  std::vector<Outcome> outcomes(objects * actorsEach);
  // The actor loop is the outer one so that successive calls go to different objects, which keeps
  // their operations overlapping.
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
  // 6 objects times 6 actors makes 36 entries; a smaller number means that one rewrite dropped
  // another's node.
  EXPECT_EQ(static_cast<size_t>(objects * actorsEach), cache.getObject("nodes").size());
}

// Covers one write in flight with three more writes, a read and a deletion queued behind it.
// Writes outlive the object, reads do not, and no callback runs for either.
TEST_F(MessagingTest, DestroyedWithWritesQueuedItReturnsAtOnceAndTheWritesStillGoOut) {
  std::string const inbox = "u-" + m_account;
  std::string const old = service().addMessage("chat", inbox, "old", "friend");
  auto const delay = std::chrono::seconds(3);
  // Holds the first tell for 3 s, which keeps the other operations in the queue while the object
  // is destroyed.
  m_cloud.inject(testcloud::Fault("POST", "/chat/1.0/actor/u/message").delay(delay));
  size_t const before = m_cloud.requests().size();
  Outcome outcome;
  Message first("one");
  Message second("two");
  std::vector<Message> third = {Message("{\"a\":1}")};
  Message fourth("asked");
  Messaging::ActorHandle const own("u", "");
  m_chat->tell(own, &first, [&](Message&) { outcome.record("sent"); }, outcome.onError());
  m_chat->tell(own, &second, [&](Message&) { outcome.record("sent"); }, outcome.onError());
  m_chat->tell(own, &third, [&](std::vector<Message>&) { outcome.record("sent"); }, outcome.onError());
  m_chat->fetch(own, "", Messaging::FORWARD, 0, [&](std::vector<Message> const&) { outcome.record("fetched"); },
                outcome.onError());
  m_chat->ask(own, &fourth, nullptr, [&](Message const&) { outcome.record("reply"); }, outcome.onError());
  m_chat->deleteMessage(own, old, outcome.onSuccess(), outcome.onError());
  // Destroying the object earlier could catch the first tell still queued, and the case of a
  // request in flight would go untested.
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));

  auto const start = std::chrono::steady_clock::now();
  m_chat.reset();
  // The bound is 1.5 s, half of the delay: a destructor that waited for the held tell would take
  // close to 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay / 2);
  // Every write the game handed over reaches the service, in order; the read
  // queued among them is dropped.
  std::vector<std::string> const expected = {"one", "two", "{\"a\":1}", "asked"};
  // "old" is missing from the expected contents, so this also proves that the queued deletion went
  // out.
  EXPECT_TRUE(pumpUntil([&] { return service().contents("chat", inbox) == expected; }))
      << ::testing::PrintToString(service().contents("chat", inbox));
  // Once the workers have ended nothing can be sent any more, so the second comparison rules out a
  // late or repeated write.
  waitForReleasedWorkers();
  EXPECT_EQ(expected, service().contents("chat", inbox));
  EXPECT_TRUE(chatRequests("GET", "actor/u/message").empty());
  EXPECT_TRUE(outcome.calls.empty());
  // The message belongs to the caller, who may free it once the object is gone, so the id from the
  // server must not be written into it.
  EXPECT_EQ("", first.getId());
}

TEST_F(MessagingTest, DestroyedWithEachKindOfReadHeldItReturnsAtOnceAndCallsNothing) {
  Messaging::ActorHandle const own("u", "");
  Outcome outcome;
  struct Row {
    char const* method;
    char const* path;
    std::function<void()> start;
  };
  // The lambdas capture m_chat by reference and look at it when run, so they use the object that
  // the loop creates anew for each row.
  std::vector<Row> const rows = {
      {"GET", "actor/u/message",
       [&] {
         m_chat->fetch(own, "", Messaging::FORWARD, 0, [&](std::vector<Message> const&) { outcome.record("fetched"); },
                       outcome.onError());
       }},
      {"POST", "batch/message",
       [&] {
         m_chat->fetchMany({Messaging::FetchRequest(own, "", Messaging::FORWARD, 0)},
                           [&](std::vector<Messaging::FetchResponse> const&) { outcome.record("fetched"); },
                           outcome.onError());
       }},
      {"GET", "actor/u",
       [&] {
         m_chat->queryActor(own, [&](Messaging::ActorInfo const&) { outcome.record("info"); }, outcome.onError());
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.path);
    if (!m_chat) m_chat.reset(new Messaging(m_player.get(), "chat"));
    size_t const before = chatRequests(row.method, row.path).size();
    // 60 s is far beyond both bounds below, so meeting them shows that the held read was cut short
    // and not waited for.
    m_cloud.inject(testcloud::Fault(row.method, std::string("/chat/1.0/") + row.path).delay(std::chrono::seconds(60)));
    row.start();
    ASSERT_TRUE(pumpUntil([&] { return chatRequests(row.method, row.path).size() == before + 1; }));
    auto const start = std::chrono::steady_clock::now();
    m_chat.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    waitForReleasedWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Gives a callback that was already queued for the game the chance to run, so that an empty
    // list means something.
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_TRUE(outcome.calls.empty());
    // Keeps this row's delay from holding up a request of the next row.
    m_cloud.clearFaults();
  }
}

TEST_F(MessagingTest, DestroyedDuringAPauseBetweenAttemptsAReadEndsAtOnceAndAWriteWaitsItOut) {
  auto const pause = std::chrono::seconds(4);
  // Long enough for the bound of half of it, 2 s, to tell an interrupted pause from one that was
  // waited out.
  vnt::Messaging::Impl::setRetryPause(pause);
  // The second attempt follows the first at once and the pause comes after it, so two redirections
  // bring the worker into the pause.
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(410, "{\"node\":\"east\"}").beforeRoute().times(2));
  Outcome outcome;
  m_chat->fetch(Messaging::ActorHandle("u", ""), "", Messaging::FORWARD, 0, nullptr, outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return chatRequests("GET", "actor/u/message").size() == 2; }));
  auto const start = std::chrono::steady_clock::now();
  m_chat.reset();
  waitForReleasedWorkers();
  EXPECT_LT(std::chrono::steady_clock::now() - start, pause / 2);
  // Still two: the read made no third attempt after its object was gone.
  EXPECT_EQ(2u, chatRequests("GET", "actor/u/message").size());

  // A write in the same place goes on after the pause, at the node it was sent to.
  std::string const inbox = "u-" + m_account;
  // The service now keeps this inbox at the node named in the redirections, so the third attempt
  // is accepted there.
  service().setNode("chat", inbox, "east");
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(410, "{\"node\":\"east\"}").beforeRoute().times(2));
  m_chat.reset(new Messaging(m_player.get(), "chat"));
  Message message("after the pause");
  m_chat->tell(Messaging::ActorHandle("u", ""), &message, nullptr, outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return chatRequests("POST", "actor/u/message").size() == 2; }));
  m_chat.reset();
  EXPECT_TRUE(pumpUntil([&] { return !service().contents("chat", inbox).empty(); }));
  waitForReleasedWorkers();
  EXPECT_EQ(std::vector<std::string>{"after the pause"}, service().contents("chat", inbox));
  // Two redirected attempts and the one that stored the message, although the object was destroyed
  // between them.
  EXPECT_EQ(3u, chatRequests("POST", "actor/u/message").size());
  EXPECT_TRUE(outcome.calls.empty());
}

}  // namespace

// Each callback may let the object go, or start the next call, from inside
// itself: a destroyed object reports nothing more and a call made inside runs.
TEST_F(MessagingTest, TheGameMayDestroyTheObjectOrCallAgainInsideEachCallback) {
  Messaging::ActorHandle const own("u", "");
  Message one("one");
  std::vector<Message> many = {Message("{\"a\":1}")};
  Outcome outcome;
  // Each callback's reaction: set per row and case.
  std::function<void()> react;
  // Records the callback, then runs the pending reaction once. The shared reaction is cleared
  // before it runs, so the reply callback of an ask does not react a second time.
  auto reacting = [&](std::string const& what) {
    outcome.record(what);
    if (react) {
      // A local copy keeps the function alive while it runs, since the next line empties the
      // shared one.
      std::function<void()> const once = react;
      react = nullptr;
      once();
    }
  };
  struct Row {
    char const* name;
    std::function<void()> start;
    std::string first;  // the callback that reacts
  };
  std::vector<Row> const rows = {
      {"tell", [&] { m_chat->tell(own, &one, [&](Message&) { reacting("sent"); }, outcome.onError()); }, "sent"},
      {"tell many",
       [&] { m_chat->tell(own, &many, [&](std::vector<Message>&) { reacting("sent"); }, outcome.onError()); }, "sent"},
      {"ask",
       [&] {
         m_chat->ask(own, &one, [&](Message&) { reacting("sent"); }, [&](Message const&) { reacting("reply"); },
                     outcome.onError());
       },
       "sent"},
      {"ask many",
       [&] {
         m_chat->ask(own, &many, [&](std::vector<Message>&) { reacting("sent"); },
                     [&](std::vector<Message> const&) { reacting("reply"); }, outcome.onError());
       },
       "sent"},
      {"fetch",
       [&] {
         m_chat->fetch(own, "", Messaging::FORWARD, 0, [&](std::vector<Message> const&) { reacting("fetched"); },
                       outcome.onError());
       },
       "fetched"},
      {"error",
       [&] {
         // The type ".." is refused without a request, so this row exercises an error callback
         // that no server reply caused.
         m_chat->tell(Messaging::ActorHandle("..", ""), &one, nullptr,
                      [&](Messaging::ErrorCode) { reacting("error"); });
       },
       "error"},
  };
  for (Row const& row : rows) {
    for (bool destroy : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (destroy ? " destroy" : " call again"));
      if (!m_chat) m_chat.reset(new Messaging(m_player.get(), "chat"));
      outcome.calls.clear();
      // The nested tell writes an id into this message, so it must live until "again" has been
      // recorded.
      Message next("next");
      if (destroy)
        react = [&] { m_chat.reset(); };
      else
        react = [&] { m_chat->tell(own, &next, [&](Message&) { outcome.record("again"); }, outcome.onError()); };
      row.start();
      ASSERT_TRUE(pumpUntil([&] { return !outcome.calls.empty(); }));
      EXPECT_EQ(row.first, outcome.calls.front());
      if (destroy) {
        waitForReleasedWorkers();
        for (int i = 0; i < 3; ++i) vnt::Application::update();
        // For the ask rows this also shows that destroying the object in "sent" suppresses the
        // reply that would follow.
        EXPECT_EQ(std::vector<std::string>{row.first}, outcome.calls);
      } else {
        // Searched for anywhere in the list, as an ask's own "reply" may be recorded before it.
        EXPECT_TRUE(pumpUntil([&] {
          return std::find(outcome.calls.begin(), outcome.calls.end(), "again") != outcome.calls.end();
        })) << ::testing::PrintToString(outcome.calls);
        EXPECT_FALSE(next.getId().empty());
      }
    }
  }
}
