// vnt::Messaging against the messaging services of the test cloud: node routing,
// failures and their codes, and what each operation sends and reports.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MessagingFixture.h"
#include "support/LogCapture.h"
#include "support/TcpServer.h"
#include "support/ThrowingLog.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using messagingtest::MessagingTest;
using messagingtest::Outcome;
using testsupport::ThrowingLog;
using vnt::Message;
using vnt::Messaging;

// The reply the client takes as a redirection: status 410 with the node to use in the body.
std::string const NODE_410_EAST = "{\"node\":\"east\"}";

// Fetches the player's inbox and records the outcome.
void fetchInbox(Messaging& messaging, Outcome& outcome, std::string const& cursor = "") {
  // Type "u" with an empty id stands for the signed-in player's own inbox. The callbacks keep a
  // reference to outcome, so it must outlive the operation. The number of messages becomes part of
  // the record: "success 0" is an empty inbox.
  messaging.fetch(
      Messaging::ActorHandle("u", ""), cursor, Messaging::FORWARD, 0,
      [&outcome](std::vector<Message> const& messages) { outcome.record("success " + std::to_string(messages.size())); },
      outcome.onError());
}

// A service that keeps redirecting must not hold the queue for ever: the first request and ten
// further attempts are sent, then the operation fails with code 3.
TEST_F(MessagingTest, EveryAttemptRedirectedEndsAfterElevenRequests) {
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(410, NODE_410_EAST).beforeRoute().always());
  Outcome outcome;
  fetchInbox(*m_chat, outcome);
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(std::vector<std::string>{"error 3"}, outcome.calls);
  std::vector<testsupport::Request> const sent = chatRequests("GET", "actor/u/message");
  ASSERT_EQ(11u, sent.size());
  // Without a cached node the first request carries "_index"; the later ones carry the node named
  // in the redirection, even though it keeps sending them back to itself.
  EXPECT_EQ("_index", sent[0].header("Node-Key"));
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ("east", sent[i].header("Node-Key")) << i;
}

// The one test of the real pauses: two attempts back to back, then 1 s apart.
TEST_F(MessagingTest, RedirectedAttemptsPauseOneSecondAfterTheSecond) {
  // Attempts 3 to 11 each wait for this pause, so the test takes about nine seconds.
  vnt::Messaging::Impl::setRetryPause(std::chrono::milliseconds(1000));
  // The route handler runs while the test is pumping and may be on another thread, so the times
  // are written and read under this lock.
  std::mutex lock;
  std::vector<std::chrono::steady_clock::time_point> times;
  m_cloud.route("GET", "/chat/1.0/actor/u/message", [&](testsupport::Request const&) {
    std::lock_guard<std::mutex> guard(lock);
    times.push_back(std::chrono::steady_clock::now());
    return testcloud::jsonReply(410, NODE_410_EAST);
  });
  Outcome outcome;
  fetchInbox(*m_chat, outcome);
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(11u, times.size());
  // The second attempt goes at once: sooner than any pause (a loaded machine may
  // still take a while to send it).
  EXPECT_LT(times[1] - times[0], std::chrono::milliseconds(990));
  // The window allows 10 ms of clock error below the pause and ends at 1900 ms, short of two
  // pauses, so a doubled pause would be noticed.
  for (size_t i = 2; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(990)) << i;
    EXPECT_LT(times[i] - times[i - 1], std::chrono::milliseconds(1900)) << i;
  }
}

TEST_F(MessagingTest, ARedirectionIsRecordedAndFollowedAtOnce) {
  // A member of the file that is not ours survives the rewrite.
  vnt::storage::LocalStorage(cacheFile()).setContent("{\"other\":{\"k\":1}}");
  // Places the inbox at a node the client does not know yet, so its first request is answered with
  // a redirection.
  service().setNode("chat", "u-" + m_account, "west");
  Outcome first;
  fetchInbox(*m_chat, first);
  ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
  EXPECT_EQ(std::vector<std::string>{"success 0"}, first.calls);
  std::vector<testsupport::Request> sent = chatRequests("GET", "actor/u/message");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("_index", sent[0].header("Node-Key"));
  EXPECT_EQ("west", sent[1].header("Node-Key"));
  // The entry is stored under the actor as the caller named it, "u", not under the full "u-" key
  // with the account. The unrelated member is written back unchanged.
  EXPECT_EQ("{\"nodes\":{\"u\":\"west\"},\"other\":{\"k\":1}}", cacheContent());

  // Another object of the same account reads the same file.
  vnt::Messaging again(m_player.get(), "chat");
  Outcome second;
  fetchInbox(again, second);
  ASSERT_TRUE(pumpUntil([&] { return second.done(); }));
  sent = chatRequests("GET", "actor/u/message");
  // The count includes the two requests of the first fetch, so the second object needed just one
  // and went straight to the recorded node.
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ("west", sent[2].header("Node-Key"));
}

// The node is read from the whole reply, not from the few KB a failure message keeps.
TEST_F(MessagingTest, ARedirectionWithALongReplyIsFollowed) {
  service().setNode("chat", "u-" + m_account, "east");
  // The node stands at the front, but cutting the 8192 bytes of padding would leave invalid JSON
  // and the redirection would be lost. The fault applies to one request; the next is answered by
  // the service.
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*")
                     .answer(410, "{\"node\":\"east\",\"zpad\":\"" + std::string(8192, 'p') + "\"}")
                     .beforeRoute());
  Outcome outcome;
  fetchInbox(*m_chat, outcome);
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(std::vector<std::string>{"success 0"}, outcome.calls);
  std::vector<testsupport::Request> const sent = chatRequests("GET", "actor/u/message");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("east", sent[1].header("Node-Key"));
}

// A redirection whose node cannot be used ends the operation like another failure: no second
// attempt is made and nothing is written to the cache.
TEST_F(MessagingTest, AMalformedRedirectionIsSentOnceAndLeavesTheFile) {
  vnt::storage::LocalStorage(cacheFile()).setContent("{\"nodes\":{\"x\":\"y\"}}");
  std::string const before = cacheBytes();
  // Guards the comparisons below: two empty results would be equal whatever happened to the file.
  ASSERT_FALSE(before.empty());
  // In order: no JSON, a node that is not a string, no node, an empty one, one that decodes to a
  // text with a line break, which cannot be part of a header value, and one of 257 characters, a
  // single character over the limit.
  std::vector<std::string> const bodies = {
      "not json", "{\"node\":5}", "{\"other\":\"east\"}", "{\"node\":\"\"}", "{\"node\":\"a\\r\\nX-Injected: 1\"}",
      "{\"node\":\"" + std::string(257, 'n') + "\"}"};
  for (std::string const& body : bodies) {
    // Without this the count of one request would include those of the earlier bodies.
    m_cloud.clearRequests();
    m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(410, body).beforeRoute());
    Outcome outcome;
    fetchInbox(*m_chat, outcome);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(std::vector<std::string>{"error 3"}, outcome.calls) << body;
    EXPECT_EQ(1u, chatRequests("GET", "actor/u/message").size()) << body;
    EXPECT_EQ(before, cacheBytes()) << body;
  }
  // The longest key taken.
  std::string const longest(256, 'n');
  // 256 characters are still accepted, which fixes the limit from both sides together with the 257
  // refused above.
  service().setNode("chat", "u-" + m_account, longest);
  Outcome outcome;
  fetchInbox(*m_chat, outcome);
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(std::vector<std::string>{"success 0"}, outcome.calls);
  EXPECT_EQ(longest, chatRequests("GET", "actor/u/message").back().header("Node-Key"));
}

TEST_F(MessagingTest, FailuresMapToCodesAndAreNotRepeated) {
  struct Case {
    int status;
    std::string expected;
  };
  // The codes seen here are 1 for 400, 2 for 403 and 3 for 404 and 500. A fetch treats 204 as an
  // empty list, but 205 as an error of its own, code 0.
  std::vector<Case> const cases = {{400, "error 1"}, {403, "error 2"}, {404, "error 3"},
                                   {500, "error 3"}, {205, "error 0"}, {204, "success 0"}};
  for (Case const& c : cases) {
    m_cloud.clearRequests();
    if (c.status >= 400)
      m_cloud.inject(testcloud::Fault("GET", "/chat/1.0/actor/u/message").fail(c.status));
    else
      m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(c.status, "").beforeRoute());
    Outcome outcome;
    fetchInbox(*m_chat, outcome);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(std::vector<std::string>{c.expected}, outcome.calls) << c.status;
    // Even a 500 is sent once: unlike a redirection, these statuses lead to no further attempt.
    EXPECT_EQ(1u, chatRequests("GET", "actor/u/message").size()) << c.status;
  }
  // 205 where no data is expected is just another status.
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(205, "").beforeRoute());
  Outcome removed;
  m_chat->deleteMessage(Messaging::ActorHandle("u", ""), "m1", removed.onSuccess(), removed.onError());
  ASSERT_TRUE(pumpUntil([&] { return removed.done(); }));
  EXPECT_EQ(std::vector<std::string>{"error 3"}, removed.calls);

  // No server at all.
  testsupport::ClosedPort closed;
  // Nothing listens on this port, so connecting fails. The identity is declared before the
  // Messaging object that points to it and is therefore destroyed after it.
  vnt::Identity offline(testsupport::cloudIdentityParams(m_cloud, "http://127.0.0.1:" + std::to_string(closed.port())));
  vnt::Messaging unreachable(&offline, "chat");
  Outcome network;
  fetchInbox(unreachable, network);
  ASSERT_TRUE(pumpUntil([&] { return network.done(); }));
  // Code 4 reports that no usable answer came over the network, as distinct from code 3 for an
  // answer that was a failure.
  EXPECT_EQ(std::vector<std::string>{"error 4"}, network.calls);
}

// An operation left by an exception other than vnt::Exception (here thrown by a
// game's log listener as the reply comes in) still fails once with ERROR_OTHER,
// and the operations behind it go on.
TEST_F(MessagingTest, AnOperationFailingUnexpectedlyAnswersOnceAndTheNextOnesGoOn) {
  Message message("hello");
  struct Row {
    char const* what;
    std::function<void(Outcome&)> call;
  };
  Row const rows[] = {
      {"fetch", [&](Outcome& o) { fetchInbox(*m_chat, o); }},
      {"tell",
       [&](Outcome& o) {
         m_chat->tell(Messaging::ActorHandle("u", ""), &message, [&o](Message&) { o.record("sent"); }, o.onError());
       }},
      {"delete",
       [&](Outcome& o) { m_chat->deleteMessage(Messaging::ActorHandle("u", ""), "m1", o.onSuccess(), o.onError()); }},
      {"fetch many",
       [&](Outcome& o) {
         m_chat->fetchMany({Messaging::FetchRequest(Messaging::ActorHandle("u", ""), "", Messaging::FORWARD, 0)},
                           [&o](std::vector<Messaging::FetchResponse> const&) { o.record("success"); }, o.onError());
       }},
  };
  for (Row const& row : rows) {
    // Both kinds are needed: a handler for std::exception alone would miss the second, which does
    // not derive from it.
    for (ThrowingLog::Kind const thrown : {ThrowingLog::LENGTH_ERROR, ThrowingLog::GAME_FAILURE}) {
      SCOPED_TRACE(std::string(row.what) + (thrown == ThrowingLog::LENGTH_ERROR ? " std" : " non-std"));
      Outcome outcome;
      {
        // The listener lives in its own block so that it is gone before the follow-up fetch, whose
        // result must not be disturbed.
        testsupport::ThrowingLog throwing("Response: ", thrown);
        row.call(outcome);
        ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
        // Makes sure the failure came from the listener; otherwise an unrelated error 3 would pass
        // the test.
        EXPECT_TRUE(throwing.thrown());
      }
      // A second report of the same failure would be delivered during these updates and show up as
      // an extra call.
      for (int i = 0; i < 5; ++i) vnt::Application::update();
      EXPECT_EQ(std::vector<std::string>{"error 3"}, outcome.calls);
      EXPECT_FALSE(outcome.offHostThread);

      Outcome next;
      fetchInbox(*m_chat, next);
      ASSERT_TRUE(pumpUntil([&] { return next.done(); }));
      // The tell went out all the same: only its answer was lost.
      ASSERT_EQ(1u, next.calls.size());
      // The count is left open because the tell rows leave messages in the inbox, so later fetches
      // find more of them.
      EXPECT_EQ(0u, next.calls[0].rfind("success ", 0)) << next.calls[0];
    }
  }
}

// The failed operation's exception leaves the queue's worker: the one queued
// behind it still goes out and answers.
TEST_F(MessagingTest, AnOperationQueuedBehindAnUnexpectedFailureStillAnswers) {
  Outcome first, second;
  {
    testsupport::ThrowingLog throwing("Response: ", ThrowingLog::GAME_FAILURE);
    // The delay keeps the first fetch in flight while the second is queued, so the second really
    // depends on the worker surviving the failure.
    m_cloud.inject(testcloud::Fault("GET", "/chat/1.0/actor/u/message").delay(std::chrono::milliseconds(300)));
    fetchInbox(*m_chat, first);
    fetchInbox(*m_chat, second);
    ASSERT_TRUE(pumpUntil([&] { return first.done() && second.done(); }));
  }
  // The listener is still installed when the second reply comes in, yet just the first operation
  // fails: it throws once.
  EXPECT_EQ(std::vector<std::string>{"error 3"}, first.calls);
  ASSERT_EQ(1u, second.calls.size());
  EXPECT_EQ(0u, second.calls[0].rfind("success ", 0)) << second.calls[0];
}

// Refusals reach the error callback later, in the order of the calls, and never from inside the
// call. The constructor has no callback and throws instead.
TEST_F(MessagingTest, RefusedArgumentsArePostedInOrderAndSendNothing) {
  EXPECT_THROW(vnt::Messaging(nullptr, "chat"), vnt::Exception);
  try {
    vnt::Messaging(m_player.get(), "");
    ADD_FAILURE();
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Messaging::Messaging: Invalid 'serviceName' argument.", e.what());
  }

  // The late answer puts the valid fetch last although it was called first: refusals do not wait
  // behind operations in flight.
  m_cloud.inject(testcloud::Fault("GET", "/chat/1.0/actor/u/message").delay(std::chrono::milliseconds(200)));
  Outcome calls;
  fetchInbox(*m_chat, calls);  // valid, answered late
  Message message("hi");
  std::vector<Message> none;
  Messaging::ActorHandle const noType("", "1");
  m_chat->tell(noType, &message, [&](Message&) { calls.record("sent"); }, calls.onError());
  // The cast selects the overload for one message; a bare nullptr would fit the one for a vector
  // as well.
  m_chat->tell(Messaging::ActorHandle("u", ""), static_cast<Message*>(nullptr), nullptr, calls.onError());
  m_chat->tell(Messaging::ActorHandle("u", ""), &none, nullptr, calls.onError());
  // "." and ".." are refused as type, id and cursor, because in a URL path such a segment is read
  // as a step within the path and not as a name.
  m_chat->ask(Messaging::ActorHandle("..", ""), &message, nullptr, nullptr, calls.onError());
  m_chat->fetch(Messaging::ActorHandle("u", "."), "", Messaging::FORWARD, 0, nullptr, calls.onError());
  m_chat->fetch(Messaging::ActorHandle("u", ""), "..", Messaging::FORWARD, 0, nullptr, calls.onError());
  m_chat->fetchMany({}, nullptr, calls.onError());
  m_chat->deleteMessage(Messaging::ActorHandle("u", ""), "", nullptr, calls.onError());
  m_chat->createActor("", Messaging::ActorPermissions(), "", nullptr, calls.onError());
  // An empty id is accepted for "u" in a fetch or tell, but deleting needs the id of a particular
  // actor.
  m_chat->deleteActor(Messaging::ActorHandle("room", ""), nullptr, calls.onError());
  m_chat->queryActor(noType, nullptr, calls.onError());
  m_chat->modifyActorPermissions(noType, Messaging::ActorPermissions(), "", nullptr, calls.onError());
  m_chat->tell(noType, &message, nullptr, nullptr);  // nothing to report to
  EXPECT_TRUE(calls.calls.empty());  // never inside the call
  // Twelve refusals and the delayed fetch make 13. The tell without an error callback adds
  // nothing.
  ASSERT_TRUE(pumpUntil([&] { return calls.calls.size() == 13; }));
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ("error 1", calls.calls[i]) << i;
  EXPECT_EQ("success 0", calls.calls[12]);
  EXPECT_FALSE(calls.offHostThread);
  EXPECT_EQ(1u, m_cloud.requestsTo("GET", "/chat/1.0/actor/u/message").size());
  std::string const sessions = "/session/1/apps/" + m_cloud.clientId() + "/sessions";
  // Session requests are taken off the total, which leaves the one valid fetch: no refused call
  // reached the network.
  EXPECT_EQ(1u, m_cloud.requests().size() - m_cloud.requestsTo("POST", sessions).size());
}

TEST_F(MessagingTest, TellAndAskWriteTheServerIdsIntoTheCallersMessages) {
  std::string const inbox = "u-" + m_account;
  Outcome outcome;
  Message one("hello");
  // Kept as a pointer to check that the callback receives the caller's own message and not a copy.
  Message* seen = nullptr;
  m_chat->tell(
      Messaging::ActorHandle("u", ""), &one,
      [&](Message& sent) {
        outcome.record("sent");
        seen = &sent;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(&one, seen);
  EXPECT_FALSE(one.getId().empty());
  std::vector<testsupport::Request> posts = chatRequests("POST", "actor/u/message");
  ASSERT_EQ(1u, posts.size());
  EXPECT_EQ("hello", posts[0].body);
  // One message with plain text goes out as text/plain; several are sent as JSON objects joined
  // without a separator, under application/json.
  EXPECT_EQ("text/plain", posts[0].header("Content-type"));

  // Blanks and braces inside a string must not be taken for the border between two messages, so
  // the second content contains both.
  std::vector<Message> three = {Message("{\"x\":1}"), Message("{\"y\":\"a b {}\"}"), Message("{\"z\":[1]}")};
  outcome.calls.clear();
  m_chat->tell(Messaging::ActorHandle("u", ""), &three, [&](std::vector<Message>&) { outcome.record("sent"); },
               outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(std::vector<std::string>{"sent"}, outcome.calls);
  posts = chatRequests("POST", "actor/u/message");
  EXPECT_EQ("{\"x\":1}{\"y\":\"a b {}\"}{\"z\":[1]}", posts.back().body);
  EXPECT_EQ("application/json", posts.back().header("Content-type"));
  std::vector<std::string> const stored = service().contents("chat", inbox);
  EXPECT_EQ((std::vector<std::string>{"hello", "{\"x\":1}", "{\"y\":\"a b {}\"}", "{\"z\":[1]}"}), stored);
  std::string ids;
  for (Message const& m : three) ids += m.getId() + " ";
  // Ids are handed out in sending order and matched to messages by position. The numbering runs on
  // through the test: m2 to m4 here, m5 and m6 for the first ask, m7 for the last.
  EXPECT_EQ("m2 m3 m4 ", ids);

  // Ask: the sent callback first, then the echo; blanks inside strings stay.
  std::vector<Message> two = {Message("{\"q\":\"a b\"}"), Message("{\"q\":\"}\"}")};
  std::vector<std::string> replies;
  outcome.calls.clear();
  m_chat->ask(
      Messaging::ActorHandle("u", ""), &two, [&](std::vector<Message>&) { outcome.record("sent"); },
      [&](std::vector<Message> const& r) {
        outcome.record("replies");
        // The two empty fields in the expected text show that a reply has no cursor and that its
        // "request" member is not offered as a custom value.
        for (Message const& m : r) replies.push_back(m.getContent() + "|" + m.getCursor() + "|" + m.getCustom("request"));
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.calls.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"sent", "replies"}), outcome.calls);
  EXPECT_EQ((std::vector<std::string>{"{\"q\":\"a b\"}||", "{\"q\":\"}\"}||"}), replies);
  EXPECT_EQ("m5", two[0].getId());
  EXPECT_EQ("m6", two[1].getId());
  // Ask uses the same path as tell; this query is what makes the service hold its answer until the
  // replies are there.
  EXPECT_EQ("wait=true", chatRequests("POST", "actor/u/message").back().query);

  Message question("ping");
  std::string answer;
  outcome.calls.clear();
  m_chat->ask(
      Messaging::ActorHandle("u", ""), &question, [&](Message&) { outcome.record("sent"); },
      [&](Message const& reply) {
        outcome.record("reply");
        answer = reply.getMessageType() + ":" + reply.getContent();
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.calls.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"sent", "reply"}), outcome.calls);
  EXPECT_EQ("echo:ping", answer);
  EXPECT_EQ("m7", question.getId());
  EXPECT_FALSE(outcome.offHostThread);
}

// Players' messages are personal: the HTTP trace shows their sizes, never them.
TEST_F(MessagingTest, MessagesStayOutOfTheTrace) {
  testsupport::LogCapture log;
  Outcome outcome;
  // This text has 21 characters, the size expected in the trace line at the end.
  Message told("meet me at the bridge");
  m_chat->tell(Messaging::ActorHandle("u", ""), &told, [&](Message&) { outcome.record("sent"); },
               outcome.onError());
  Message asked("bring the map");
  m_chat->ask(Messaging::ActorHandle("u", ""), &asked, nullptr, [&](Message const&) { outcome.record("reply"); },
              outcome.onError());
  fetchInbox(*m_chat, outcome);
  // Operations of one object answer in the order they were called, which is why the entries can be
  // checked by index.
  ASSERT_TRUE(pumpUntil([&] { return outcome.calls.size() == 3; }));
  EXPECT_EQ("sent", outcome.calls[0]);
  EXPECT_EQ("reply", outcome.calls[1]);
  EXPECT_EQ(0u, outcome.calls[2].find("success ")) << outcome.calls[2];
  std::string const text = log.allText();
  for (char const* chat : {"meet me at the bridge", "bring the map"}) EXPECT_EQ(std::string::npos, text.find(chat)) << chat;
  // Proves that the requests were traced at all; with logging off, the search for the texts would
  // find nothing either.
  EXPECT_NE(std::string::npos, text.find("Data:[21 bytes of personal content]")) << text;
}

TEST_F(MessagingTest, AReplyOverTheMessagingLimitFailsAsTheNetwork) {
  // The filler alone is as long as the limit, and the JSON around it adds 17 bytes, so the reply
  // is just over it.
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*")
                     .answer(200, "{\"messages\":[\"" + std::string(VNT_REPLY_LIMIT_MESSAGING_BYTES, 'm') + "\"]}")
                     .beforeRoute());
  Outcome outcome;
  fetchInbox(*m_chat, outcome);
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  // Code 4, as for an unreachable server: the reply was given up while it was being received, so
  // its content was never judged.
  EXPECT_EQ(std::vector<std::string>{"error 4"}, outcome.calls);
  EXPECT_EQ(1u, chatRequests("GET", "actor/u/message").size());
}

// A reply has to match the request in status, number and form. If it does not, the operation fails
// as a whole and the sent callback does not run either.
TEST_F(MessagingTest, RepliesThatDoNotAnswerWhatWasSentFail) {
  struct Case {
    bool ask;
    int status;
    char const* reply;
  };
  // Every row is run with two messages, so one id is too few and three replies are too many. The
  // last reply lacks the id and from that a message requires.
  std::vector<Case> const cases = {
      {false, 200, "{\"id\":\"a\"}"},                                 // tell expects 202
      {false, 202, "{\"id\":\"a\"}"},                                 // fewer ids than messages
      {true, 200, "{\"id\":\"a\",\"response\":{\"class\":\"e\",\"id\":\"r\",\"from\":\"x\"}}"
                  "{\"id\":\"b\",\"response\":{\"class\":\"e\",\"id\":\"r\",\"from\":\"x\"}}"
                  "{\"id\":\"c\",\"response\":{\"class\":\"e\",\"id\":\"r\",\"from\":\"x\"}}"},  // more replies
      {true, 200, "{\"id\":\"a\",\"response\":{\"class\":\"e\"}}"},   // unreadable reply
  };
  for (Case const& c : cases) {
    std::vector<Message> two = {Message("{\"a\":1}"), Message("{\"b\":2}")};
    m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(c.status, c.reply).beforeRoute());
    Outcome outcome;
    auto const sent = [&](std::vector<Message>&) { outcome.record("sent"); };
    if (c.ask)
      m_chat->ask(Messaging::ActorHandle("u", ""), &two, sent, nullptr, outcome.onError());
    else
      m_chat->tell(Messaging::ActorHandle("u", ""), &two, sent, outcome.onError());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(std::vector<std::string>{"error 3"}, outcome.calls) << c.reply;
    // The first id could be read in every row but is still not written: the caller's messages are
    // filled after the whole reply has been accepted.
    EXPECT_EQ("", two[0].getId()) << c.reply;
  }
}

TEST_F(MessagingTest, FetchesFromCursorsAndInBatches) {
  std::string const inbox = "u-" + m_account;
  for (char const* text : {"a", "b", "c"}) service().addMessage("chat", inbox, text, "friend");
  std::vector<Message> got;
  Outcome outcome;
  m_chat->fetch(
      Messaging::ActorHandle("u", ""), "", Messaging::FORWARD, 0,
      [&](std::vector<Message> const& messages) {
        outcome.record("success");
        got = messages;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ("a", got[0].getContent());
  EXPECT_EQ("friend", got[0].getSenderId());
  // Without a cursor, an amount or the backward direction, the target ends after the path and has
  // no query.
  EXPECT_EQ("/chat/1.0/actor/u/message", chatRequests("GET", "actor/u/message")[0].target);

  // Cursor, amount and direction on the wire (the pairs in the order added).
  std::string const cursorOfC = got[2].getCursor();
  outcome.calls.clear();
  m_chat->fetch(
      Messaging::ActorHandle("u", m_account), cursorOfC, Messaging::BACKWARD, 1,
      [&](std::vector<Message> const& messages) {
        outcome.record("success");
        got = messages;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("b", got[0].getContent());
  EXPECT_EQ("/chat/1.0/actor/u-" + m_account + "/message/" + cursorOfC + "?amount=1&backwards=true",
            m_cloud.requests().back().target);

  // Odd values travel percent-encoded, each in its own segment.
  outcome.calls.clear();
  // The direction 2 is neither constant and adds no "backwards" to the query. Type and id are
  // encoded and joined by a plain dash, so "u/x" and "a b" become u%2Fx-a%20b; the slash in the
  // cursor becomes %2F too and adds no segment.
  m_chat->fetch(Messaging::ActorHandle("u/x", "a b"), "c/1", static_cast<Messaging::FetchDirection>(2), 20, nullptr,
                outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));  // no such actor
  EXPECT_EQ("/chat/1.0/actor/u%2Fx-a%20b/message/c%2F1?amount=20", m_cloud.requests().back().target);

  // A batch: one actor known, one not; responses in order of their keys.
  std::vector<Messaging::FetchResponse> responses;
  outcome.calls.clear();
  // x is asked for first but answered second, since the responses follow the sorted keys and "u-"
  // comes before "x-".
  m_chat->fetchMany(
      {Messaging::FetchRequest(Messaging::ActorHandle("x", "9"), "", Messaging::FORWARD, 0),
       Messaging::FetchRequest(Messaging::ActorHandle("u", m_account), "", Messaging::BACKWARD, 2)},
      [&](std::vector<Messaging::FetchResponse> const& r) {
        outcome.record("success");
        responses = r;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  ASSERT_EQ(2u, responses.size());
  EXPECT_EQ(m_account, responses[0].getActorHandle().getId());
  // Backwards without a cursor starts at the newest message, but the result is listed from oldest
  // to newest: b, then c.
  ASSERT_EQ(2u, responses[0].getMessages().size());
  EXPECT_EQ("b", responses[0].getMessages()[0].getContent());
  EXPECT_EQ("", responses[0].getErrorMessage());
  EXPECT_EQ("x", responses[1].getActorHandle().getActorType());
  EXPECT_EQ("NotFound", responses[1].getErrorMessage());
  // The request keeps the caller's order, unlike the responses, and the direction is written for
  // forward requests too.
  EXPECT_EQ(R"({"requests":[{"actor":"x-9","backwards":false},{"actor":"u-)" + m_account +
                R"(","amount":2,"backwards":true}]})",
            chatRequests("POST", "batch/message")[0].body);

  // A batch is not redirected, and a reply key it cannot read fails it whole.
  for (auto const& reply : std::vector<std::pair<int, std::string>>{{410, NODE_410_EAST}, {200, "{\"batch\":{\"-1\":{}}}"}}) {
    m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(reply.first, reply.second).beforeRoute());
    // The log still holds the earlier batch, so the check is on the increase: one more request
    // means the 410 was not followed.
    size_t const before = chatRequests("POST", "batch/message").size();
    outcome.calls.clear();
    m_chat->fetchMany({Messaging::FetchRequest(Messaging::ActorHandle("u", ""), "", Messaging::FORWARD, 0)},
                      [&](std::vector<Messaging::FetchResponse> const&) { outcome.record("success"); },
                      outcome.onError());
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(std::vector<std::string>{"error 3"}, outcome.calls);
    EXPECT_EQ(before + 1, chatRequests("POST", "batch/message").size());
  }

  // Delete one message.
  outcome.calls.clear();
  // got still holds b from the backward fetch, as the batch filled a different vector.
  m_chat->deleteMessage(Messaging::ActorHandle("u", ""), got[0].getId(), outcome.onSuccess(), outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(std::vector<std::string>{"success"}, outcome.calls);
  EXPECT_EQ((std::vector<std::string>{"a", "c"}), service().contents("chat", inbox));
  EXPECT_EQ("id=" + got[0].getId(), chatRequests("DELETE", "actor/u/message")[0].query);
}

// Player A signs out and B signs in on the same identity while operations A
// called wait behind a held fetch.
TEST_F(MessagingTest, OperationsCalledBeforeAnAccountSwitchSendNothingUnderTheNextAccount) {
  service().addMessage("chat", "u-" + m_account, "a's", "friend");
  // Holds the queue for 3 s, which has to be long enough for the sign-in below to finish.
  m_cloud.inject(testcloud::Fault("GET", "/chat/1.0/actor/u/message").delay(std::chrono::milliseconds(3000)));
  Outcome held;
  fetchInbox(*m_chat, held);
  Outcome told;
  Outcome read;
  Outcome erased;
  Outcome created;
  Message message("from A");
  m_chat->tell(Messaging::ActorHandle("u", "friend-7"), &message, [&told](Message&) { told.record("sent"); },
               told.onError());
  // Uses the cursor "unread": if this ran under the next account, it would use up that player's
  // unread message.
  fetchInbox(*m_chat, read, "unread");
  m_chat->deleteMessage(Messaging::ActorHandle("u", ""), "1", erased.onSuccess(), erased.onError());
  m_chat->createActor(
      "room", Messaging::ActorPermissions(), "", [&created](Messaging::ActorHandle const&) { created.record("made"); },
      created.onError());
  // The switch must come after the held fetch has left under A, or the fetch would be refused like
  // the rest.
  ASSERT_TRUE(pumpUntil([&] { return chatRequests("GET", "actor/u/message").size() == 1; }));
  size_t const before = m_cloud.requests().size();
  // An ASSERT inside the helper ends just the helper, so the wrapper is needed to stop the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = m_player->getUserProfile().getAccountId();
  ASSERT_NE(m_account, other);
  service().addMessage("chat", "u-" + other, "b's", "friend");
  // Had the fetch ended earlier, the queued operations could have run under A and the test would
  // prove nothing.
  ASSERT_FALSE(held.done()) << "the switch took longer than the held fetch";

  ASSERT_TRUE(pumpUntil([&] { return held.done() && told.done() && read.done() && erased.done() && created.done(); }));
  // Lets late callbacks arrive, so that a second report for an operation would be seen.
  pumpFrames();
  EXPECT_EQ(std::vector<std::string>{"success 1"}, held.calls);  // sent under A before the switch
  for (Outcome const* outcome : {&told, &read, &erased, &created}) {
    // Each queued operation still answers once, with code 4 and on the host thread, instead of
    // vanishing.
    EXPECT_EQ(std::vector<std::string>{"error 4"}, outcome->calls);
    EXPECT_FALSE(outcome->offHostThread);
  }
  // Only the sign-in's own requests went out since the held fetch.
  for (size_t i = before; i < m_cloud.requests().size(); ++i)
    EXPECT_EQ(std::string::npos, m_cloud.requests()[i].path.find("/chat/")) << m_cloud.requests()[i].path;
  EXPECT_TRUE(service().contents("chat", "u-friend-7").empty());

  // B's unread message is still unread, and B's own calls go out.
  Outcome mine;
  // The same object now serves B: "u" follows whoever is signed in, so it need not be created
  // again after a switch.
  fetchInbox(*m_chat, mine, "unread");
  ASSERT_TRUE(pumpUntil([&] { return mine.done(); }));
  EXPECT_EQ(std::vector<std::string>{"success 1"}, mine.calls);
}

TEST_F(MessagingTest, ActorsAreCreatedQueriedSharedAndDeleted) {
  Messaging::ActorPermissions permissions;
  permissions.setPermission("friend", 1);
  Messaging::ActorHandle room;
  Outcome outcome;
  // This overload also takes the ttl and the time to write; the 0 given for the latter leaves it
  // out of the body.
  m_chat->createActor(
      "room", permissions, "lobby", 3600, 0,
      [&](Messaging::ActorHandle const& created) {
        outcome.record("success");
        room = created;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ("room", room.getActorType());
  // The service chooses the id, so the handle from the callback is needed for every later
  // operation on this room.
  EXPECT_FALSE(room.getId().empty());
  std::vector<testsupport::Request> const creations = chatRequests("POST", "actor/room");
  ASSERT_EQ(1u, creations.size());
  // Level 1 is written as "r", and the lobby text becomes the metadata.
  EXPECT_EQ(R"({"metadata":"lobby","permissions":[{"accountId":"friend","attributes":"r"}],"ttl":3600})",
            creations[0].body);

  Messaging::ActorInfo info;
  outcome.calls.clear();
  m_chat->queryActor(
      room,
      [&](Messaging::ActorInfo const& i) {
        outcome.record("success");
        info = i;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(m_account, info.getOwnerAccountId());
  EXPECT_EQ("lobby", info.getMetadata());
  EXPECT_EQ(1, info.getPermissions().getPermissions().at("friend"));

  // A fresh object is needed: setting level 3 on the first one would keep friend at 1, because an
  // existing entry is not replaced.
  Messaging::ActorPermissions shared;
  shared.setPermission("friend", 3);
  outcome.calls.clear();
  m_chat->modifyActorPermissions(room, shared, "", outcome.onSuccess(), outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  EXPECT_EQ(std::vector<std::string>{"success"}, outcome.calls);
  // The empty cursor goes out as "0", and level 3 becomes "rw".
  EXPECT_EQ(R"({"cursor":"0","permissions":[{"accountId":"friend","attributes":"rw"}]})",
            chatRequests("POST", "actor/room-" + room.getId() + "/modify")[0].body);

  // A success status other than the expected one.
  m_cloud.inject(testcloud::Fault("*", "/chat/1.0/*").answer(200, "{\"id\":\"9\"}").beforeRoute());
  outcome.calls.clear();
  m_chat->createActor("room", Messaging::ActorPermissions(), "", [&](Messaging::ActorHandle const&) {
    outcome.record("success");
  }, outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  // The body holds a usable id, but a creation answered with 200 is not taken as done, so no
  // handle is reported.
  EXPECT_EQ(std::vector<std::string>{"error 3"}, outcome.calls);
  EXPECT_EQ("{\"permissions\":[]}", chatRequests("POST", "actor/room").back().body);

  Messaging::ActorHandle deleted;
  outcome.calls.clear();
  m_chat->deleteActor(
      room,
      [&](Messaging::ActorHandle const& h) {
        outcome.record("success");
        deleted = h;
      },
      outcome.onError());
  ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
  // The callback receives the handle of the actor that was deleted, so one handler can serve
  // several deletions.
  EXPECT_EQ(room.getId(), deleted.getId());
  EXPECT_FALSE(service().hasActor("chat", "room-" + room.getId()));
  EXPECT_EQ(1u, m_cloud.requestsTo("DELETE", "/chat/1.0/actor/room-" + room.getId()).size());
}

}  // namespace
