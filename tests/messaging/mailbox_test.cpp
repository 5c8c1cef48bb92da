// vnt::Mailbox on the "messaging" service of the test cloud, with the update
// clock the tests drive.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MessagingFixture.h"
#include "support/FakeClock.h"
#include "vnt/Exception.h"
#include "vnt/Mailbox.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::Mailbox;
using vnt::Message;

std::string contentsOf(std::vector<Message> const& messages) {
  std::string out;
  for (Message const& m : messages) out += m.getContent() + " ";
  return out;
}

class MailboxTest : public messagingtest::MessagingTest {
 protected:
  void SetUp() override {
    MessagingTest::SetUp();
    m_inbox = "u-" + m_account;
    m_mailbox.reset(new Mailbox(m_player.get()));
    m_mailbox->setStateChangedCallback([this](Mailbox::StateType state) {
      if (!messagingtest::onHostThread()) m_offHostThread = true;
      m_events.push_back("state " + std::to_string(state));
    });
    m_mailbox->setMessagesReceivedCallback([this](std::vector<Message> const& batch) {
      m_events.push_back("received " + contentsOf(batch));
    });
  }
  void TearDown() override {
    m_mailbox.reset();
    EXPECT_FALSE(m_offHostThread);
    MessagingTest::TearDown();
  }

  void add(int count, std::string const& prefix) {
    for (int i = 1; i <= count; ++i) service().addMessage("messaging", m_inbox, prefix + std::to_string(i), "friend");
  }

  // Syncs and pumps until the state leaves STATE_SYNCING.
  void syncAndWait() {
    m_mailbox->sync();
    ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() != Mailbox::STATE_SYNCING; }));
  }

  // GET requests to the inbox, as "<cursor path>?<query>".
  std::vector<std::string> fetches() const {
    std::vector<std::string> out;
    std::string const prefix = "/messaging/1.0/actor/u/message";
    for (testsupport::Request const& r : m_cloud.requests()) {
      if (r.method != "GET" || r.path.compare(0, prefix.size(), prefix) != 0) continue;
      out.push_back(r.path.substr(prefix.size()) + "?" + r.query);
    }
    return out;
  }

  void passSeconds(int seconds) {
    for (int i = 0; i < seconds * 5; ++i) m_clock.frame(200);
  }

  testsupport::FakeClock m_clock;
  std::string m_inbox;
  std::unique_ptr<Mailbox> m_mailbox;
  std::vector<std::string> m_events;
  bool m_offHostThread = false;
};

TEST_F(MailboxTest, FullSyncReportsTheUnreadAndStoresTheOlderBeforeThem) {
  add(10, "old");
  service().markRead("messaging", m_inbox);
  add(3, "new");
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "received new1 new2 new3 ", "state 2"}), m_events);
  EXPECT_EQ("old1 old2 old3 old4 old5 old6 old7 old8 old9 old10 new1 new2 new3 ",
            contentsOf(m_mailbox->getMessages()));
  std::string const firstUnread = m_mailbox->getMessages()[10].getCursor();
  EXPECT_EQ((std::vector<std::string>{"/unread?", "/" + firstUnread + "?backwards=true"}), fetches());

  // Nothing new: no messages call; then one new message.
  m_events.clear();
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "state 2"}), m_events);
  add(1, "later");
  m_events.clear();
  m_mailbox->sync();
  m_mailbox->sync();  // while syncing: nothing
  ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() == Mailbox::STATE_SYNCED; }));
  EXPECT_EQ((std::vector<std::string>{"state 1", "received later1 ", "state 2"}), m_events);
  EXPECT_EQ(14u, m_mailbox->getMessages().size());
  EXPECT_EQ(4u, fetches().size());
  EXPECT_EQ("/unread?", fetches().back());
}

TEST_F(MailboxTest, AFailedPhaseIsRepeatedByTheNextSync) {
  add(2, "old");
  service().markRead("messaging", m_inbox);
  add(1, "new");  // the service's cursors: 1, 2, 3
  m_cloud.inject(testcloud::Fault("GET", "/messaging/1.0/actor/u/message/unread").fail(500).beforeRoute());
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "state 0"}), m_events);
  EXPECT_TRUE(m_mailbox->getMessages().empty());

  // The first phase again; this time the second fails.
  m_events.clear();
  m_cloud.inject(testcloud::Fault("GET", "/messaging/1.0/actor/u/message/3").fail(503).beforeRoute());
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "received new1 ", "state 0"}), m_events);
  EXPECT_EQ("new1 ", contentsOf(m_mailbox->getMessages()));

  // The next sync fetches back from the same cursor, and only that.
  m_events.clear();
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "state 2"}), m_events);
  EXPECT_EQ("old1 old2 new1 ", contentsOf(m_mailbox->getMessages()));
  EXPECT_EQ((std::vector<std::string>{"/unread?", "/unread?", "/3?backwards=true", "/3?backwards=true"}), fetches());
}

TEST_F(MailboxTest, WithoutUnreadMessagesTheSecondPhaseReadsBackFromTheEnd) {
  add(2, "old");
  service().markRead("messaging", m_inbox);
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "state 2"}), m_events);
  EXPECT_EQ("old1 old2 ", contentsOf(m_mailbox->getMessages()));
  EXPECT_EQ((std::vector<std::string>{"/unread?", "?backwards=true"}), fetches());
}

TEST_F(MailboxTest, MonitoringSyncsEverySixtySecondsAfterEachTick) {
  m_mailbox->stopMonitoring();  // not monitoring: nothing
  m_mailbox->startMonitoring();
  m_mailbox->startMonitoring();
  EXPECT_EQ(std::vector<std::string>{"state 1"}, m_events);  // one sync, at once
  ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() == Mailbox::STATE_SYNCED; }));
  for (int tick = 1; tick <= 2; ++tick) {
    m_events.clear();
    // The first tick is due 60 s after the start, the next 60 s after the first
    // ran (about a second before this check).
    passSeconds(tick == 1 ? 59 : 58);
    EXPECT_TRUE(m_events.empty()) << tick;
    passSeconds(2);
    EXPECT_EQ(std::vector<std::string>{"state 1"}, m_events) << tick;  // one timer only
    ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() == Mailbox::STATE_SYNCED; }));
  }
  m_mailbox->stopMonitoring();
  m_events.clear();
  passSeconds(130);
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(4u, fetches().size());  // full sync, then two unread ones
}

TEST_F(MailboxTest, SendGoesToTheRecipientsInboxAndEraseRemovesTheLaterCopy) {
  int sent = 0;
  std::vector<int> errors;
  auto const onError = [&errors](Mailbox::ErrorCode code) { errors.push_back(code); };
  m_mailbox->send("", "to myself", [&sent] { ++sent; }, onError);
  m_mailbox->send("friend-7", "to a friend", [&sent] { ++sent; }, onError);
  ASSERT_TRUE(pumpUntil([&] { return sent == 2; }));
  EXPECT_EQ(std::vector<std::string>{"to myself"}, service().contents("messaging", m_inbox));
  EXPECT_EQ(std::vector<std::string>{"to a friend"}, service().contents("messaging", "u-friend-7"));
  EXPECT_TRUE(m_mailbox->getMessages().empty());  // not stored

  size_t const requests = m_cloud.requests().size();
  try {
    m_mailbox->send("", "", nullptr, onError);
    ADD_FAILURE();
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Message::Message: Invalid 'content' argument.", e.what());
  }
  m_cloud.inject(testcloud::Fault("POST", "/messaging/1.0/actor/u/message").fail(403).beforeRoute());
  m_mailbox->send("", "refused", nullptr, onError);
  ASSERT_TRUE(pumpUntil([&] { return errors.size() == 1; }));
  EXPECT_EQ(Mailbox::ERROR_FORBIDDEN, errors[0]);
  EXPECT_EQ(requests + 1, m_cloud.requests().size());

  // The same message twice in the store (the service sent it in both phases).
  std::string const twice =
      R"({"messages":[{"cursor":"1","message":{"class":"t","id":"dup","from":"f"}},)"
      R"({"cursor":"2","message":{"class":"t","id":"dup","from":"f"}}]})";
  m_cloud.inject(testcloud::Fault("*", "/messaging/1.0/*")
                     .answer(200, twice)
                     .beforeRoute()
                     .times(3));  // the two fetches and the delete
  syncAndWait();
  ASSERT_EQ(4u, m_mailbox->getMessages().size());
  int erased = 0;
  m_mailbox->erase("dup", [&erased] { ++erased; }, onError);
  ASSERT_TRUE(pumpUntil([&] { return erased == 1; }));
  std::string cursors;
  for (Message const& m : m_mailbox->getMessages()) cursors += m.getCursor();
  EXPECT_EQ("121", cursors);
  EXPECT_EQ("id=dup", m_cloud.requestsTo("DELETE", "/messaging/1.0/actor/u/message").back().query);

  m_mailbox->erase("", [&erased] { ++erased; }, onError);
  ASSERT_EQ(2u, errors.size());  // before returning
  EXPECT_EQ(Mailbox::ERROR_INVALID_REQUEST, errors[1]);
  m_cloud.inject(testcloud::Fault("DELETE", "/messaging/1.0/actor/u/message").fail(404).beforeRoute());
  m_mailbox->erase("dup", [&erased] { ++erased; }, onError);
  ASSERT_TRUE(pumpUntil([&] { return errors.size() == 3; }));
  EXPECT_EQ(Mailbox::ERROR_OTHER, errors[2]);
  EXPECT_EQ(3u, m_mailbox->getMessages().size());
}

// Player A signs out and B signs in on the same identity while the mailbox lives on.
TEST_F(MailboxTest, AfterAnAccountSwitchNoneOfTheFormerAccountsMessagesIsShownOrActedOn) {
  std::string const secret = service().addMessage("messaging", m_inbox, "a-secret", "friend");
  syncAndWait();
  ASSERT_EQ("a-secret ", contentsOf(m_mailbox->getMessages()));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = m_player->getUserProfile().getAccountId();
  ASSERT_NE(m_account, other);
  service().addMessage("messaging", "u-" + other, "b-news", "friend");

  // Erasing A's message under B: the list is dropped (the synced list is no
  // more), and the erase fails once without a request.
  m_events.clear();
  std::vector<int> errors;
  int erased = 0;
  m_mailbox->erase(secret, [&erased] { ++erased; }, [&errors](Mailbox::ErrorCode code) { errors.push_back(code); });
  pumpFrames();
  EXPECT_EQ(std::vector<int>{Mailbox::ERROR_OTHER}, errors);
  EXPECT_EQ(0, erased);
  EXPECT_TRUE(m_cloud.requestsTo("DELETE", "/messaging/1.0/actor/u/message").empty());
  EXPECT_EQ(std::vector<std::string>{"a-secret"}, service().contents("messaging", m_inbox));
  EXPECT_TRUE(m_mailbox->getMessages().empty());
  EXPECT_EQ(std::vector<std::string>{"state 0"}, m_events);

  // B's first sync is a full one of B's inbox.
  m_events.clear();
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "received b-news ", "state 2"}), m_events);
  EXPECT_EQ("b-news ", contentsOf(m_mailbox->getMessages()));

  // A third account; the game lets the mailbox go when the dropped list is
  // announced: the erase still answers, once.
  std::string const news = m_mailbox->getMessages()[0].getId();
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  m_mailbox->setStateChangedCallback([this](Mailbox::StateType) { m_mailbox.reset(); });
  errors.clear();
  m_mailbox->erase(news, [&erased] { ++erased; }, [&errors](Mailbox::ErrorCode code) { errors.push_back(code); });
  pumpFrames();
  EXPECT_FALSE(m_mailbox);
  EXPECT_EQ(std::vector<int>{Mailbox::ERROR_OTHER}, errors);
  EXPECT_EQ(0, erased);
  EXPECT_TRUE(m_cloud.requestsTo("DELETE", "/messaging/1.0/actor/u/message").empty());
}

TEST_F(MailboxTest, WorkOfTheFormerAccountAnsweringAfterTheSwitchAddsNothingAndSendsNothingUnderTheNewOne) {
  std::string const secret = service().addMessage("messaging", m_inbox, "a-secret", "friend");
  m_cloud.inject(
      testcloud::Fault("GET", "/messaging/1.0/actor/u/message/unread").delay(std::chrono::milliseconds(3000)));
  m_mailbox->sync();
  // Queued behind the fetch under A: they come to the network after the switch.
  std::vector<std::string> heard;
  m_mailbox->send(
      "friend-7", "from A", [&heard] { heard.push_back("sent"); },
      [&heard](Mailbox::ErrorCode code) { heard.push_back("send error " + std::to_string(code)); });
  m_mailbox->erase(
      secret, [&heard] { heard.push_back("erased"); },
      [&heard](Mailbox::ErrorCode code) { heard.push_back("erase error " + std::to_string(code)); });
  ASSERT_TRUE(pumpUntil([&] { return fetches().size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = m_player->getUserProfile().getAccountId();
  ASSERT_NE(m_account, other);
  service().addMessage("messaging", "u-" + other, "b-news", "friend");
  ASSERT_EQ(std::vector<std::string>{"state 1"}, m_events) << "the switch took longer than the held fetch";

  ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() != Mailbox::STATE_SYNCING && heard.size() == 2; }));
  pumpFrames();
  EXPECT_EQ((std::vector<std::string>{"state 1", "state 0"}), m_events);
  EXPECT_TRUE(m_mailbox->getMessages().empty());
  EXPECT_EQ((std::vector<std::string>{"send error 3", "erase error 3"}), heard);
  EXPECT_TRUE(service().contents("messaging", "u-friend-7").empty());
  EXPECT_TRUE(m_cloud.requestsTo("DELETE", "/messaging/1.0/actor/u/message").empty());
  EXPECT_EQ(1u, fetches().size());  // no second phase, under either account

  // B's unread messages are still unread: B's first sync reports them.
  m_events.clear();
  syncAndWait();
  EXPECT_EQ((std::vector<std::string>{"state 1", "received b-news ", "state 2"}), m_events);
  EXPECT_EQ("b-news ", contentsOf(m_mailbox->getMessages()));
}

TEST_F(MailboxTest, DestroyedWithAFetchInFlightCallsNothingAndTheQueuedWritesStillGoOut) {
  EXPECT_THROW(Mailbox(nullptr), vnt::Exception);
  std::string const stale = service().addMessage("messaging", m_inbox, "stale", "friend");
  m_cloud.inject(
      testcloud::Fault("GET", "/messaging/1.0/actor/u/message/unread").delay(std::chrono::milliseconds(300)));
  m_mailbox->sync();
  // A send and an erase queued behind the fetch: their callbacks are dropped
  // (and the sent message freed with them: LeakSanitizer checks at exit).
  int heard = 0;
  m_mailbox->send("friend-7", "handed over", [&heard] { ++heard; }, [&heard](Mailbox::ErrorCode) { ++heard; });
  m_mailbox->erase(stale, [&heard] { ++heard; }, [&heard](Mailbox::ErrorCode) { ++heard; });
  ASSERT_TRUE(pumpUntil([&] { return fetches().size() == 1; }));
  m_events.clear();
  m_mailbox.reset();
  EXPECT_TRUE(pumpUntil([&] {
    return !service().contents("messaging", "u-friend-7").empty() && service().contents("messaging", m_inbox).empty();
  }));
  waitForReleasedWorkers();
  EXPECT_EQ(std::vector<std::string>{"handed over"}, service().contents("messaging", "u-friend-7"));
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(0, heard);
}

// A held read is ended; a held write goes on to its end. Neither reports.
TEST_F(MailboxTest, DestroyedWithASyncASendOrAnEraseHeldReturnsAtOnceAndReportsNothing) {
  std::string const stale = service().addMessage("messaging", m_inbox, "stale", "friend");
  int heard = 0;
  struct Row {
    char const* method;
    std::string path;
    std::chrono::milliseconds hold;
    std::function<void()> start;
  };
  std::vector<Row> const rows = {
      {"GET", "/messaging/1.0/actor/u/message/unread", std::chrono::seconds(60), [&] { m_mailbox->sync(); }},
      {"POST", "/messaging/1.0/actor/u-friend-7/message", std::chrono::seconds(2),
       [&] { m_mailbox->send("friend-7", "held", [&] { ++heard; }, [&](Mailbox::ErrorCode) { ++heard; }); }},
      {"DELETE", "/messaging/1.0/actor/u/message", std::chrono::seconds(2),
       [&] { m_mailbox->erase(stale, [&] { ++heard; }, [&](Mailbox::ErrorCode) { ++heard; }); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.method);
    if (!m_mailbox) m_mailbox.reset(new Mailbox(m_player.get()));
    m_cloud.inject(testcloud::Fault(row.method, row.path).delay(row.hold));
    row.start();
    ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo(row.method, row.path).size() == 1; }));
    m_events.clear();
    auto const start = std::chrono::steady_clock::now();
    m_mailbox.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    waitForReleasedWorkers();
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(0, heard);
    m_cloud.clearFaults();
  }
}

TEST_F(MailboxTest, StoppingInsideTheStateCallbackEndsThePolling) {
  struct Row {
    char const* name;
    int stopInSync;  // the synchronisation whose state callback stops monitoring
    size_t fetches;
  } const rows[] = {
      {"in the sync that starting makes", 1, 2},  // the full synchronisation
      {"in the first tick's sync", 2, 3},         // and one unread synchronisation
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_mailbox.reset(new Mailbox(m_player.get()));
    size_t const before = fetches().size();
    int syncs = 0;
    m_mailbox->setStateChangedCallback([&](Mailbox::StateType state) {
      if (state == Mailbox::STATE_SYNCING && ++syncs == row.stopInSync) m_mailbox->stopMonitoring();
    });
    m_mailbox->startMonitoring();
    for (int sync = 1; sync <= row.stopInSync; ++sync) {
      if (sync > 1) passSeconds(61);
      ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() == Mailbox::STATE_SYNCED; }));
    }
    passSeconds(130);
    EXPECT_EQ(row.stopInSync, syncs);
    EXPECT_EQ(row.fetches, fetches().size() - before);
    // Monitoring starts again as usual.
    m_mailbox->startMonitoring();
    ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() == Mailbox::STATE_SYNCED; }));
    passSeconds(61);
    EXPECT_EQ(row.stopInSync + 2, syncs);
    ASSERT_TRUE(pumpUntil([&] { return m_mailbox->getState() == Mailbox::STATE_SYNCED; }));
    m_mailbox->stopMonitoring();
    m_mailbox->setStateChangedCallback(nullptr);
  }
}

// The game may let the mailbox go, or replace the callback it is in, inside each
// of its callbacks: nothing of the mailbox is touched afterwards.
TEST_F(MailboxTest, TheGameMayDestroyTheMailboxOrReplaceACallbackInsideIt) {
  struct Row {
    char const* name;
    bool synced;               // a full synchronisation ran first: an unread one acts
    bool received;             // in the messages-received callback, else the state one
    Mailbox::StateType state;  // the state whose callback acts
    bool replace;              // replaces the callback instead of destroying
  } const rows[] = {
      {"destroyed when syncing starts", false, false, Mailbox::STATE_SYNCING, false},
      {"destroyed by the unread of the full synchronisation", false, true, Mailbox::STATE_SYNCING, false},
      {"destroyed by the unread of an unread synchronisation", true, true, Mailbox::STATE_SYNCING, false},
      {"destroyed when synced", false, false, Mailbox::STATE_SYNCED, false},
      {"state callback replaced when syncing starts", false, false, Mailbox::STATE_SYNCING, true},
      {"messages callback replaced by the unread", false, true, Mailbox::STATE_SYNCING, true},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_mailbox.reset(new Mailbox(m_player.get()));
    if (row.synced) syncAndWait();
    add(1, "new");
    // Big enough to live on the heap: its closure outlives a replacement only if
    // the mailbox called a copy.
    std::string const tag(200, 't');
    bool acted = false;
    auto const act = [this, &acted, row]() {
      acted = true;
      if (!row.replace) {
        m_mailbox.reset();
      } else if (row.received) {
        m_mailbox->setMessagesReceivedCallback(nullptr);
      } else {
        m_mailbox->setStateChangedCallback(nullptr);
      }
    };
    std::string seen;
    m_mailbox->setStateChangedCallback([act, tag, &seen, row](Mailbox::StateType state) {
      if (row.received || state != row.state) return;
      act();
      seen = tag;
    });
    m_mailbox->setMessagesReceivedCallback([act, tag, &seen, row](std::vector<Message> const&) {
      if (!row.received) return;
      act();
      seen = tag;
    });
    m_mailbox->sync();
    ASSERT_TRUE(pumpUntil([&] { return acted && (!m_mailbox || m_mailbox->getState() != Mailbox::STATE_SYNCING); }));
    pumpFrames();
    EXPECT_EQ(tag, seen);
    if (m_mailbox) {
      EXPECT_EQ(Mailbox::STATE_SYNCED, m_mailbox->getState());
      m_mailbox->setStateChangedCallback(nullptr);
      m_mailbox->setMessagesReceivedCallback(nullptr);
    }
    waitForReleasedWorkers();
  }
}

}  // namespace
