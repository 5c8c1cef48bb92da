// vnt::Flow against the test cloud's flow router and its loopback relays, signed
// in through the session service, with the update clock the tests drive: the 5-,
// 8- and 10-second rules pass in frames of update time, not in waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flow/FlowControlMessage.pb.h"
#include "flow/FlowImpl.h"
#include "identity/IdentityImpl.h"
#include "support/FakeClock.h"
#include "support/TcpServer.h"
#include "support/TestRelay.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/FlowRouterService.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"
#include "vnt/Flow.h"
#include "vnt/Identity.h"
#include "WireBytes.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::ThrowingLog;
using testsupport::RelayFrame;
using testsupport::TestRelay;
using vnt::Flow;
using Result = vnt::Flow::Response;

namespace control = com::velko::qv::flowrouter::message::control;

// Copies by length, so messages with zero bytes inside go through whole.
std::vector<unsigned char> bytesOf(std::string const& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

// Everything one Flow told the game, with the update pass it came in.
struct Heard {
  // Points at the fixture's pass counter and is read when a handler runs, so each entry is stamped
  // with the pass that delivered it. The handlers capture this object, which therefore has to
  // outlive the calls made through them.
  int const* pass;
  std::vector<std::pair<Flow::ConnectionStateType, int>> states;
  std::vector<std::pair<Result, int>> results;
  // Filled by the create callback alone, while results also takes join results. An index into one
  // matches the other only in a test that uses just create on this object.
  std::vector<std::string> flowIds;
  std::vector<std::string> data;
  std::vector<Flow::Participant> participants;

  explicit Heard(int const* pass) : pass(pass) {}

  Flow::StateChangedHandler onState() {
    return [this](Flow::ConnectionStateType s) { states.emplace_back(s, *pass); };
  }
  Flow::JoinCallback onJoin() {
    return [this](Result const& r) { results.emplace_back(r, *pass); };
  }
  Flow::CreateCallback onCreate() {
    return [this](Result const& r, std::string const& id) {
      results.emplace_back(r, *pass);
      flowIds.push_back(id);
    };
  }
  // Data and participant events have setters of their own and are not part of the constructor or
  // of join. A test that skips this call simply records none of them.
  void listen(Flow& flow) {
    flow.setDataReceivedHandler([this](std::vector<unsigned char> const& d) { data.emplace_back(d.begin(), d.end()); });
    flow.setParticipantStateChangedHandler([this](Flow::Participant const& p) { participants.push_back(p); });
  }
  std::vector<Flow::ConnectionStateType> stateList() const {
    std::vector<Flow::ConnectionStateType> out;
    for (auto const& s : states) out.push_back(s.first);
    return out;
  }
};

// Gives each test its own cloud, clock and signed-in player. Nothing moves in the flow's update
// passes unless a test asks for it: update and pumpUntil run passes with the clock at rest,
// passMillis runs passes that also move it. Network work goes on in real time on other threads, so
// tests pump until something has arrived and only then let update time pass.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_player = testsupport::signedInIdentity(m_cloud);
    m_me = m_player->getSharedAccountId();
  }
  // Runs after the flows local to the test body are gone. An engine can outlive its Flow while a
  // worker still uses it, so the passes continue here until the count is zero; otherwise an engine
  // could reach into the next test.
  void TearDown() override {
    // Every engine is freed once its work has ended.
    EXPECT_TRUE(pumpUntil([] { return Flow::Impl::instances() == 0; }));
  }

  testcloud::FlowRouterState& router() { return testcloud::flowRouter(m_cloud); }
  TestRelay& relay() { return router().relay(); }

  // One update with the clock standing still.
  void update() {
    // Counted up before the frame runs, so that callbacks made in this frame are stamped with its
    // own number and not with the previous one.
    ++m_pass;
    m_clock.frame(0);
  }
  bool pumpUntil(std::function<bool()> const& done) {
    // The limit is real time because it waits for threads and sockets. Update time stands still in
    // this loop, so a slow machine cannot trip the flow's 5, 8 or 10 second rules here. The
    // condition is tested before the first pass, so one that already holds costs no pass, and a
    // timeout returns false for the caller to assert on.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      update();
      std::this_thread::yield();
    }
    return true;
  }
  // Update time in frames of 0.2 s (the longest step update takes).
  void passMillis(int64_t millis) {
    // The length is rounded up to whole frames: 1000 gives five of them, 500 would give three and
    // so 600 ms. The limits checked below rely on multiples of 200.
    for (int64_t t = 0; t < millis; t += 200) {
      ++m_pass;
      m_clock.frame(200);
    }
  }

  // A flow joined by `flow`, once CONNECTED is reported.
  void joinAndConnect(Flow& flow, Heard& heard, std::string const& flowId) {
    // Two waits are needed because the callback comes before the CONNECTED report. The second one
    // asks for the recorded state as well as the getter, since the getter can change before the
    // handler has been called. A failed assertion here leaves this helper but not the calling
    // test.
    flow.join(flowId, heard.onJoin());
    ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
    ASSERT_EQ(Result::SUCCESS, heard.results.back().first.result) << heard.results.back().first.message;
    ASSERT_TRUE(pumpUntil([&] { return flow.getConnectionState() == Flow::CONNECTED && !heard.states.empty() &&
                                       heard.states.back().first == Flow::CONNECTED; }));
  }

  // The relay connection of the latest handshake.
  int relayConnection(TestRelay& r) {
    // Uses the session handed out last, so with several flows it must be called right after the
    // join it is meant for. It gives 0 when no session has been handed out.
    std::vector<std::string> const sessions = router().sessions();
    return sessions.empty() ? 0 : r.waitForHandshake(sessions.back());
  }

  // Members are destroyed in reverse order, so the player goes first, while the cloud and the
  // clock it was used with still exist.
  testcloud::TestCloud m_cloud;
  testsupport::FakeClock m_clock;
  std::unique_ptr<vnt::Identity> m_player;
  std::string m_me;
  int m_pass = 0;
};

TEST_F(FlowTest, JoinReportsConnectingThenTheCallbackThenConnectedAPassApart) {
  // The local player stands between two others, which lets the test see that getParticipants
  // leaves the player out and keeps the router's order for the rest.
  std::string const flowId = router().addFlow({"public-x", m_me, "public-y"});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  EXPECT_EQ(Flow::NOT_CONNECTED, flow.getConnectionState());
  int const joinedAt = m_pass;
  flow.join(flowId, heard.onJoin());
  // join does not call back from within itself: the getter already says CONNECTING, but the
  // handler hears of it in the next pass, which is checked below as joinedAt + 1.
  EXPECT_TRUE(heard.states.empty());
  EXPECT_EQ(Flow::CONNECTING, flow.getConnectionState());

  ASSERT_TRUE(pumpUntil([&] { return heard.states.size() == 2; }));
  ASSERT_EQ(1u, heard.results.size());
  EXPECT_EQ(Result::SUCCESS, heard.results[0].first.result);
  EXPECT_EQ("", heard.results[0].first.message);
  EXPECT_EQ((std::vector<Flow::ConnectionStateType>{Flow::CONNECTING, Flow::CONNECTED}), heard.stateList());
  EXPECT_EQ(joinedAt + 1, heard.states[0].second);
  // The success callback and the CONNECTED report come in neighbouring passes. A game may rely on
  // its join callback having finished before it is told that the flow is connected.
  EXPECT_EQ(heard.results[0].second + 1, heard.states[1].second);

  EXPECT_EQ(flowId, flow.getFlowId());
  std::vector<Flow::Participant> const others = flow.getParticipants();
  ASSERT_EQ(2u, others.size());
  EXPECT_EQ("public-x", others[0].accountId);
  EXPECT_EQ("public-y", others[1].accountId);
  EXPECT_EQ(Flow::NOT_CONNECTED, others[0].state);

  // The handshake carried the router's session; the request path held the id as one segment.
  std::vector<RelayFrame> const handshakes = relay().frames(TestRelay::HANDSHAKE, true);
  ASSERT_EQ(1u, handshakes.size());
  control::HandshakeRequestMessage handshake;
  ASSERT_TRUE(handshake.ParseFromString(handshakes[0].payload));
  EXPECT_EQ(router().sessions().back(), handshake.sessionid());
}

TEST_F(FlowTest, TwoPlayersExchangeDataHearEachOtherAndChooseRecipients) {
  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  std::string const them = other->getSharedAccountId();

  Heard heardA(&m_pass);
  Flow a(m_player.get(), heardA.onState());
  heardA.listen(a);
  // The third account never connects. It makes the participant list long enough for index 2 to be
  // used in the recipient check and shows that create does not wait for the other members.
  a.create({m_me, them, "public-z"}, 60, heardA.onCreate());
  ASSERT_TRUE(pumpUntil([&] { return !heardA.results.empty(); }));
  ASSERT_EQ(Result::SUCCESS, heardA.results[0].first.result) << heardA.results[0].first.message;
  std::string const flowId = heardA.flowIds[0];
  EXPECT_EQ(flowId, a.getFlowId());

  // The create request's body: ttl in milliseconds, the accounts in order.
  std::vector<testsupport::Request> const creates = m_cloud.requestsTo("POST", "/flowrouter/1.0/flow");
  ASSERT_EQ(1u, creates.size());
  util::JSON body;
  body.parse(creates[0].body);
  EXPECT_EQ(60000, body.getInt64("ttl"));
  ASSERT_EQ(3u, body.getArray("participants").size());
  EXPECT_EQ(them, body.getArray("participants")[1].getString());

  Heard heardB(&m_pass);
  // Kept on the heap so that it can be destroyed in the middle of the test while the first flow
  // stays connected.
  std::unique_ptr<Flow> b(new Flow(other.get(), heardB.onState()));
  heardB.listen(*b);
  joinAndConnect(*b, heardB, flowId);

  // The relay announces each joining member to all, the newcomer included: a
  // hears b; b hears nothing of its own arrival.
  ASSERT_TRUE(pumpUntil([&] { return !heardA.participants.empty(); }));
  EXPECT_EQ(them, heardA.participants[0].accountId);
  EXPECT_EQ(Flow::CONNECTED, heardA.participants[0].state);
  // Three accounts belong to the flow, and a player's own entry is left out, so two remain whether
  // or not they are connected.
  EXPECT_EQ(2u, b->getParticipants().size());
  EXPECT_TRUE(heardB.participants.empty());

  a.send(bytesOf("hello"));
  // The length is given because the text starts with a zero byte; taken as a C string it would be
  // empty.
  b->send(bytesOf(std::string("\0\1\2", 3)));
  ASSERT_TRUE(pumpUntil([&] { return !heardA.data.empty() && !heardB.data.empty(); }));
  EXPECT_EQ("hello", heardB.data[0]);
  EXPECT_EQ(std::string("\0\1\2", 3), heardA.data[0]);

  // Recipients by index in the router's list: z and the local player give 2, 0.
  a.setRecipients({"public-z", "nobody", m_me});
  a.clearRecipients();
  ASSERT_TRUE(pumpUntil([&] { return relay().frames(TestRelay::SET_RECIPIENTS, true).size() == 2; }));
  std::vector<RelayFrame> const lists = relay().frames(TestRelay::SET_RECIPIENTS, true);
  control::SetRecipientsRequestMessage recipients;
  ASSERT_TRUE(recipients.ParseFromString(lists[0].payload));
  // "nobody" is not in the flow and is left out without an error, while the other two keep the
  // order of the call.
  EXPECT_EQ((std::vector<int>{2, 0}), std::vector<int>(recipients.participantid().begin(), recipients.participantid().end()));
  // clearRecipients goes out as the same kind of frame with an empty payload, which is a message
  // without any participant ids.
  EXPECT_EQ("", lists[1].payload);

  // b leaves: a hears it; the game's own connection is untouched.
  heardA.participants.clear();
  b.reset();
  ASSERT_TRUE(pumpUntil([&] { return !heardA.participants.empty(); }));
  EXPECT_EQ(them, heardA.participants[0].accountId);
  EXPECT_EQ(Flow::DISCONNECTED, heardA.participants[0].state);
  EXPECT_EQ(Flow::CONNECTED, a.getConnectionState());
}

// The point of failure decides what becomes of the instance. If the lookup fails, it returns to
// NOT_CONNECTED and can be used again; from the session request on, a failure ends in
// DISCONNECTED, which is final. The HTTP status chooses the result, so 403 means access denied in
// both steps, while 404 on the lookup means a wrong flow id.
TEST_F(FlowTest, RouterFailuresMapToResultsAndStates) {
  struct Case {
    char const* name;
    std::function<void(testcloud::TestCloud&, testcloud::FlowRouterState&)> fault;
    Result::ResultType result;
    // Compared as a prefix, because the parser's own error text follows it. An empty string
    // accepts whatever message comes.
    char const* messageStart;
    Flow::ConnectionStateType stateAfter;
  };
  std::string const flowId = router().addFlow({m_me});
  std::string const info = "/flowrouter/1.0/flow/" + flowId;
  std::string const session = info + "/session";
  // Thrown by a game's log listener as a reply comes in: of no std type.
  std::unique_ptr<testsupport::ThrowingLog> throwing;
  Case const cases[] = {
      {"lookup left by an exception of no std type",
       [&](testcloud::TestCloud&, testcloud::FlowRouterState&) {
         // Kept in the outer pointer so that the listener is still there after this lambda returns
         // and while the join runs. The loop removes it again before the instance is reused.
         throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::GAME_FAILURE));
       },
       Result::ERROR_GENERAL, "", Flow::NOT_CONNECTED},
      {"lookup 404",
       [&](testcloud::TestCloud& c, testcloud::FlowRouterState&) {
         c.inject(testcloud::Fault("GET", info).fail(404, "gone"));
       },
       Result::ERROR_INVALID_FLOW_ID, "", Flow::NOT_CONNECTED},
      {"lookup 403",
       [&](testcloud::TestCloud& c, testcloud::FlowRouterState&) { c.inject(testcloud::Fault("GET", info).fail(403)); },
       Result::ERROR_ACCESS_DENIED, "", Flow::NOT_CONNECTED},
      {"lookup 500",
       [&](testcloud::TestCloud& c, testcloud::FlowRouterState&) { c.inject(testcloud::Fault("GET", info).fail(500)); },
       Result::ERROR_GENERAL, "", Flow::NOT_CONNECTED},
      {"lookup unreadable",
       [&](testcloud::TestCloud& c, testcloud::FlowRouterState&) {
         c.inject(testcloud::Fault("GET", info).answer(200, "{\"address\":1}"));
       },
       Result::ERROR_GENERAL,
       "fetchFlowInfo: An error occurred while parsing the JSON: {\"address\":1} | Error was: ", Flow::NOT_CONNECTED},
      {"session 403",
       [&](testcloud::TestCloud& c, testcloud::FlowRouterState&) {
         c.inject(testcloud::Fault("GET", session).answer(403, "{\"error\":\"no\"}"));
       },
       Result::ERROR_ACCESS_DENIED, "", Flow::DISCONNECTED},
      {"session unreadable",
       [&](testcloud::TestCloud& c, testcloud::FlowRouterState&) {
         c.inject(testcloud::Fault("GET", session).answer(200, "[]"));
       },
       Result::ERROR_GENERAL,
       "getSessionId: An error occurred while parsing the JSON: [] | Error was: ", Flow::DISCONNECTED},
      {"no relay at the address",
       [](testcloud::TestCloud&, testcloud::FlowRouterState& r) { r.setAddress("127.0.0.1:70000"); },
       Result::ERROR_NETWORK, "Connection error: ", Flow::DISCONNECTED},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(m_cloud, router());
    Heard heard(&m_pass);
    Flow flow(m_player.get(), heard.onState());
    flow.join(flowId, heard.onJoin());
    // Two states are awaited, CONNECTING and the final one. The result alone is not enough, since
    // the final state is reported separately from the callback.
    ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty() && heard.states.size() == 2; }));
    EXPECT_EQ(c.result, heard.results[0].first.result) << heard.results[0].first.message;
    EXPECT_EQ(0u, heard.results[0].first.message.find(c.messageStart)) << heard.results[0].first.message;
    EXPECT_EQ(c.stateAfter, flow.getConnectionState());
    EXPECT_EQ(c.stateAfter, heard.states.back().first);
    // The row's disturbance is taken away before the rejoin below, which needs a working router
    // and relay.
    router().setAddress("");
    m_cloud.clearFaults();
    throwing.reset();
    if (c.stateAfter == Flow::NOT_CONNECTED) {
      // A failed lookup leaves the instance usable.
      heard.results.clear();
      joinAndConnect(flow, heard, flowId);
    }
  }

  // A transport failure (no HTTP status at all) is a network error.
  m_cloud.route("GET", "/flowrouter/1.0/flow/*", [](testsupport::Request const&) {
    testsupport::Reply reply;
    reply.useRaw = true;
    return reply;
  });
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  flow.join(flowId, heard.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
  EXPECT_EQ(Result::ERROR_NETWORK, heard.results[0].first.result);
  EXPECT_EQ(Flow::NOT_CONNECTED, flow.getConnectionState());
}

// A single instance goes through the four failures in turn, which itself shows that a failed
// create leaves it usable. The callback still receives a flow id argument, and it is empty.
TEST_F(FlowTest, CreateFailuresGiveNoFlowIdAndLeaveTheInstanceUsable) {
  struct Case {
    int status;
    char const* body;
    Result::ResultType result;
  };
  // Two of the rows are answered with status 200 and yet fail: one body has no flowId, the other
  // has "..", an id that join refuses as well.
  Case const cases[] = {{403, "{}", Result::ERROR_ACCESS_DENIED},
                        {500, "{}", Result::ERROR_GENERAL},
                        {200, "{\"id\":\"f\"}", Result::ERROR_GENERAL},
                        {200, "{\"flowId\":\"..\"}", Result::ERROR_GENERAL}};
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  for (Case const& c : cases) {
    SCOPED_TRACE(c.body);
    heard.results.clear();
    heard.flowIds.clear();
    m_cloud.inject(testcloud::Fault("POST", "/flowrouter/1.0/flow").answer(c.status, c.body));
    flow.create({m_me}, 10, heard.onCreate());
    ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
    EXPECT_EQ(c.result, heard.results[0].first.result);
    EXPECT_EQ("", heard.flowIds[0]);
    EXPECT_EQ(Flow::NOT_CONNECTED, flow.getConnectionState());
    // Only a reply with status 200 gets as far as being parsed, so only there is the message with
    // the body text expected.
    if (c.status == 200) {
      EXPECT_EQ(0u, heard.results[0].first.message.find(std::string("create: An error occurred while parsing the JSON: ") +
                                                        c.body + " | Error was: "));
    }
  }
  // Each attempt reports CONNECTING and then NOT_CONNECTED, so the four rows give eight states.
  // The last report may still be waiting for its pass when the final result arrives, hence the
  // extra wait.
  ASSERT_TRUE(pumpUntil([&] { return heard.states.size() == 2 * (sizeof(cases) / sizeof(cases[0])); }));
  EXPECT_EQ(Flow::NOT_CONNECTED, heard.states.back().first);
}

// A refusal is delivered like other results, in a later pass and not from within the call. Which
// message comes depends on the state: no usable id, an attempt already running, a connection that
// has ended, or an attempt that failed.
TEST_F(FlowTest, MisuseIsRefusedWithTheGuardMessagesInTheNextPass) {
  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());

  // The id becomes a segment of the request path, where "." and ".." have a meaning of their own,
  // so they are treated like a missing id. The state stays NOT_CONNECTED, so the same instance can
  // go on.
  for (std::string const id : {"", ".", ".."}) {
    flow.join(id, heard.onJoin());
    EXPECT_TRUE(heard.results.empty());
    update();
    ASSERT_EQ(1u, heard.results.size());
    EXPECT_EQ(Result::ERROR_INVALID_FLOW_ID, heard.results[0].first.result);
    EXPECT_EQ("Attempt to join flow without specifying a flow Id.", heard.results[0].first.message);
    EXPECT_EQ(Flow::NOT_CONNECTED, flow.getConnectionState());
    heard.results.clear();
  }

  flow.join(flowId, heard.onJoin());
  // The second call is refused while the first is still under way. Its refusal needs no network
  // and so arrives first, which the empty list inside the callback proves. It is recorded with
  // pass -1, and the first join's success then becomes entry 1.
  flow.join(flowId, [&](Result const& r) {
    EXPECT_EQ(Result::ERROR_ALREADY_CONNECTED, r.result);
    EXPECT_EQ("Failed to join flow with ID: " + flowId +
                  ". This instance is currently connecting or already connected to a flow.",
              r.message);
    EXPECT_TRUE(heard.results.empty());
    heard.results.emplace_back(r, -1);
  });
  ASSERT_TRUE(pumpUntil([&] { return heard.results.size() == 2; }));
  EXPECT_EQ(Result::SUCCESS, heard.results[1].first.result);

  // The connection ends: the instance is used up.
  relay().close(relayConnection(relay()));
  // From here on the instance is in DISCONNECTED. Unlike NOT_CONNECTED, that state does not allow
  // another create or join.
  ASSERT_TRUE(pumpUntil([&] { return flow.getConnectionState() == Flow::DISCONNECTED; }));
  heard.results.clear();
  flow.create({m_me}, 10, heard.onCreate());
  ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
  EXPECT_EQ(Result::ERROR_INSTANCE_ALREADY_USED, heard.results[0].first.result);
  EXPECT_EQ(
      "Flow creation failed. This instance has already been used to connect to a flow. A new Flow instance is "
      "needed to continue.",
      heard.results[0].first.message);
  EXPECT_EQ("", heard.flowIds.back());

  // After a failed attempt the message names the attempt.
  Flow failed(m_player.get(), Flow::StateChangedHandler());
  m_cloud.inject(testcloud::Fault("GET", "/flowrouter/1.0/flow/" + flowId + "/session").answer(500, "{}"));
  Heard heardFailed(&m_pass);
  failed.join(flowId, heardFailed.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return !heardFailed.results.empty(); }));
  failed.join(flowId, heardFailed.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return heardFailed.results.size() == 2; }));
  EXPECT_EQ(Result::ERROR_INSTANCE_ALREADY_USED, heardFailed.results[1].first.result);
  EXPECT_EQ("Failed to join flow with ID: " + flowId +
                ". This instance has already been used in a connection attempt and cannot be used again. Create a "
                "new instance to connect to another flow.",
            heardFailed.results[1].first.message);

  try {
    // The constructor must throw, so the next statement is reached only if a null identity was
    // accepted.
    Flow nothing(nullptr, Flow::StateChangedHandler());
    ADD_FAILURE() << "no identity accepted";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("Flow: Identity is null.", e.what());
  }
}

// A refused handshake gives its result at once, but the state stays CONNECTING until the
// five-second limit ends the attempt. Without an answer, result and end come together. In both
// cases the callback runs once.
TEST_F(FlowTest, HandshakeRefusalsAndSilenceEndTheAttempt) {
  struct Case {
    char const* name;
    std::function<void(TestRelay&)> fault;
    Result::ResultType result;
    std::string message;
  };
  Case const cases[] = {
      {"invalid session", [](TestRelay& r) { r.refuseHandshakes(3, "unknown session"); }, Result::ERROR_INVALID_SESSION,
       "The server handshake failed: (3) unknown session"},
      {"other refusal", [](TestRelay& r) { r.refuseHandshakes(4, "wrong node"); }, Result::ERROR_GENERAL,
       "The server handshake failed: (4) wrong node"},
      {"unanswered", [](TestRelay& r) { r.setSilent(true); }, Result::ERROR_NETWORK,
       "Response to handshake was never received."},
  };
  std::string const flowId = router().addFlow({m_me});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    c.fault(relay());
    Heard heard(&m_pass);
    Flow flow(m_player.get(), heard.onState());
    flow.join(flowId, heard.onJoin());
    // Waits with the clock at rest until the handshake has reached the relay, so that the time
    // measured below is not spent before the connection exists.
    ASSERT_TRUE(pumpUntil([&] { return relay().frames(TestRelay::HANDSHAKE, true).size() > 0; }));
    bool const answered = c.result != Result::ERROR_NETWORK;
    if (answered) {
      ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
      EXPECT_EQ(Flow::CONNECTING, flow.getConnectionState());
    }
    // The attempt ends within a second after 5 s since the connect.
    passMillis(4600);
    EXPECT_EQ(Flow::CONNECTING, flow.getConnectionState());
    // 4600 ms were still inside the limit; with these 1600 the total is 6200 ms, past the 5 s and
    // the further second within which the limit is noticed.
    passMillis(1600);
    EXPECT_EQ(Flow::DISCONNECTED, flow.getConnectionState());
    ASSERT_TRUE(pumpUntil([&] { return heard.states.size() == 2; }));
    ASSERT_EQ(1u, heard.results.size());
    EXPECT_EQ(c.result, heard.results[0].first.result);
    EXPECT_EQ(c.message, heard.results[0].first.message);
    relay().clearFaults();
    // The recorded frames are dropped because the next row waits for a handshake frame and would
    // otherwise be satisfied by this one.
    relay().clearFrames();
  }
}

TEST_F(FlowTest, ARelayThatClosesDuringTheHandshakeEndsCreateAndJoinWithANetworkError) {
  std::string const flowId = router().addFlow({m_me});
  for (bool const create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "join");
    // A silent relay keeps the handshake open, which holds the attempt at exactly the point where
    // the connection is to be cut.
    relay().setSilent(true);
    Heard heard(&m_pass);
    Flow flow(m_player.get(), heard.onState());
    if (create)
      flow.create({m_me}, 60, heard.onCreate());
    else
      flow.join(flowId, heard.onJoin());
    int connection = 0;
    ASSERT_TRUE(pumpUntil([&] {
      std::vector<RelayFrame> const handshakes = relay().frames(TestRelay::HANDSHAKE, true);
      if (!handshakes.empty()) connection = handshakes.back().connection;
      return connection != 0;
    }));
    // No update time passes between here and the result, so the network error comes from the
    // closed connection and not from the five-second limit, although the message is the same.
    ASSERT_TRUE(relay().close(connection));
    ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty() && heard.states.size() == 2; }));
    EXPECT_EQ(Result::ERROR_NETWORK, heard.results[0].first.result);
    EXPECT_EQ("Response to handshake was never received.", heard.results[0].first.message);
    EXPECT_EQ((std::vector<Flow::ConnectionStateType>{Flow::CONNECTING, Flow::DISCONNECTED}), heard.stateList());
    EXPECT_EQ(Flow::DISCONNECTED, flow.getConnectionState());
    if (create) {
      // create had already succeeded at the router when the relay failed. The callback therefore
      // gets the new flow's id together with the error, and getFlowId gives the same one, whereas
      // a create refused by the router gives an empty id.
      ASSERT_EQ(1u, heard.flowIds.size());
      EXPECT_FALSE(heard.flowIds[0].empty());
      EXPECT_EQ(heard.flowIds[0], flow.getFlowId());
    }
    // Past the handshake rule: still the one answer.
    passMillis(6000);
    EXPECT_EQ(1u, heard.results.size());
    EXPECT_EQ(2u, heard.states.size());
    relay().clearFaults();
    relay().clearFrames();
  }
}

// The receiver goes by the type and the length alone. An unknown type is skipped without ending
// the connection, and neither the version byte nor the reserved bytes lead to a frame being
// dropped.
TEST_F(FlowTest, FramesOfAnyVersionAndReservedValueAreReadByTheirType) {
  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  heard.listen(flow);
  joinAndConnect(flow, heard, flowId);
  struct Row {
    int version;
    int reserved;
    int type;
    std::string payload;
    bool delivered;
  };
  Row const rows[] = {
      {1, 0x0000, TestRelay::DATA, "v1", true},
      {7, 0x0000, TestRelay::DATA, "v7", true},
      {255, 0x0000, TestRelay::DATA, "v255", true},
      {1, 0xFFFF, TestRelay::DATA, "v1 reserved ffff", true},
      {7, 0xFFFF, TestRelay::DATA, "v7 reserved ffff", true},
      {255, 0xFFFF, TestRelay::DATA, "v255 reserved ffff", true},
      {7, 0xFFFF, 9, "unknown type", false},
      {1, 0x0000, 200, "unknown type", false},
      {0, 0x0001, TestRelay::DATA, "end", true},
  };
  int const connection = relayConnection(relay());
  std::vector<std::string> expected;
  for (Row const& row : rows) {
    std::string frame = TestRelay::frame(row.type, row.payload);
    // Only byte 0 and bytes 2 and 3 are overwritten; the type in byte 1 and the length behind the
    // reserved bytes stay as frame() wrote them. A reserved value of 0x0001 becomes the bytes 00
    // 01.
    frame[0] = static_cast<char>(row.version);
    frame[2] = static_cast<char>(row.reserved >> 8);
    frame[3] = static_cast<char>(row.reserved & 0xFF);
    ASSERT_TRUE(relay().sendRaw(connection, frame));
    if (row.delivered) expected.push_back(row.payload);
  }
  // Each one is cut by its length: the frames after it stay in step.
  ASSERT_TRUE(pumpUntil([&] { return !heard.data.empty() && heard.data.back() == "end"; }));
  // The row "end" is sent last, and a TCP stream keeps its order, so once it has arrived the
  // earlier frames have been handled too. The exact comparison then shows both that nothing was
  // lost and that the two unknown types were not delivered.
  EXPECT_EQ(expected, heard.data);
  EXPECT_EQ(Flow::CONNECTED, flow.getConnectionState());
}

TEST_F(FlowTest, UndecodableHandshakeAnswersAreRefusals) {
  std::string const flowId = router().addFlow({m_me});
  // Lengths are given explicitly because two of the answers contain zero bytes, which would cut a
  // C string short.
  std::string const answers[] = {
      std::string("\x10\x00", 2),  // requestMessageType 0 without a status
      std::string("\x08\x07\x10\x00", 4),  // status 7, unknown
      std::string("\xff\xff", 2),  // no message at all
  };
  for (std::string const& answer : answers) {
    relay().setSilent(true);
    Heard heard(&m_pass);
    Flow flow(m_player.get(), heard.onState());
    flow.join(flowId, heard.onJoin());
    int connection = 0;
    ASSERT_TRUE(pumpUntil([&] {
      std::vector<RelayFrame> const hs = relay().frames(TestRelay::HANDSHAKE, true);
      if (!hs.empty()) connection = hs.back().connection;
      return connection != 0;
    }));
    ASSERT_TRUE(relay().sendFrame(connection, TestRelay::RESPONSE, answer));
    ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
    EXPECT_EQ(Result::ERROR_GENERAL, heard.results[0].first.result);
    // Only the start of the message is compared, up to the bracket before the status number, so
    // the number and text reported for such answers are left open. As with an ordinary refusal,
    // the state remains CONNECTING at first.
    EXPECT_EQ(0u, heard.results[0].first.message.find("The server handshake failed: ("));
    EXPECT_EQ(Flow::CONNECTING, flow.getConnectionState());
    relay().clearFaults();
    relay().clearFrames();
  }
}

TEST_F(FlowTest, AConnectionWhosePingsGoUnansweredIsLostAfterTenSeconds) {
  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  joinAndConnect(flow, heard, flowId);
  // Answered pings (one every 5 s) keep it alive well past 10 s. The relay echoes
  // a lone player's data: once the echo of a frame sent after a ping is back, the
  // ping's answer, ahead of it on the stream, has been taken in.
  heard.listen(flow);
  for (size_t i = 1; i <= 16; ++i) {
    // Sixteen rounds of one second go well past the ten-second limit. Update time runs much faster
    // than real time here, so without the wait for the echo in each round the limit could pass
    // before an answer had travelled back.
    passMillis(1000);
    flow.send(bytesOf("tick"));
    ASSERT_TRUE(pumpUntil([&] { return heard.data.size() == i; }));
  }
  EXPECT_EQ(Flow::CONNECTED, flow.getConnectionState());
  EXPECT_GE(relay().frames(TestRelay::PING, true).size(), 4u);

  // Unanswered from the handshake on: lost at the first check 10 s after it.
  relay().setPingsUnanswered(true);
  Heard silent(&m_pass);
  Flow unanswered(m_player.get(), silent.onState());
  joinAndConnect(unanswered, silent, flowId);
  // 9800 ms is just short of the limit. The 1400 ms after it bring the total to 11200, which
  // leaves room for the check that runs about once a second.
  passMillis(9800);
  EXPECT_EQ(Flow::CONNECTED, unanswered.getConnectionState());
  passMillis(1400);
  EXPECT_EQ(Flow::DISCONNECTED, unanswered.getConnectionState());
  ASSERT_TRUE(pumpUntil([&] { return silent.states.back().first == Flow::DISCONNECTED; }));
  // Losing the connection later is reported through the state handler; the join callback is not
  // called a second time.
  EXPECT_EQ(1u, silent.results.size());
}

TEST_F(FlowTest, ASwitchoverIsFollowedUnreportedWithQueuedDataInOrder) {
  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  joinAndConnect(flow, heard, flowId);
  // Remembered so that the end of the test can show that the move to the other relay caused no
  // state report at all.
  size_t const statesBefore = heard.states.size();
  TestRelay& second = router().secondRelay();

  int const connection = relayConnection(relay());
  ASSERT_TRUE(relay().orderSwitchover(connection, second.address()));
  // The acknowledgement, byte for byte.
  ASSERT_TRUE(pumpUntil([&] {
    // Eight header bytes come first: version 1, type 4, two reserved bytes and a length of 4. In
    // the payload, field 1 is the status 0 and field 2 the requestMessageType 3, which names the
    // order being answered.
    for (RelayFrame const& f : relay().frames(TestRelay::RESPONSE, true))
      if (TestRelay::frame(f.type, f.payload) == flowtest::bytes("01 04 00 00 00 00 00 04 08 00 10 03")) return true;
    return false;
  }));
  // These calls come while the move is under way. Data and recipient changes wait in one queue, so
  // "two" must not overtake the recipient list that was set before it.
  flow.send(bytesOf("one"));
  flow.setRecipients({m_me});
  flow.send(bytesOf("two"));
  ASSERT_TRUE(pumpUntil([&] { return second.frames(TestRelay::DATA, true).size() == 2; }));
  std::vector<RelayFrame> const frames = second.frames();
  std::vector<std::string> order;
  // Pings are left out because their timing depends on the clock and is no part of the order being
  // checked. Each entry starts with the frame type: 0 for the handshake, 1 for data, 2 for
  // recipients.
  for (RelayFrame const& f : frames)
    if (f.fromClient && f.type != TestRelay::PING) order.push_back(std::to_string(f.type) + ":" + f.payload);
  ASSERT_EQ(4u, order.size());
  EXPECT_EQ('0', order[0][0]);  // the handshake first, with the same session
  EXPECT_EQ("1:one", order[1]);
  EXPECT_EQ('2', order[2][0]);
  EXPECT_EQ("1:two", order[3]);
  // Nothing was sent to the old relay after the order was acknowledged, so no message can be
  // delivered twice or lost with the old connection.
  EXPECT_TRUE(relay().frames(TestRelay::DATA, true).empty());
  EXPECT_EQ(Flow::CONNECTED, flow.getConnectionState());
  // One more pass, in which a state change that was still waiting would be reported, before the
  // counts are compared.
  update();
  EXPECT_EQ(statesBefore, heard.states.size());
}

TEST_F(FlowTest, BadSwitchoverAddressesEndTheConnection) {
  std::string const flowId = router().addFlow({m_me});
  // The four texts lack a port, lack a host, exceed 65535 and contain a letter. The endpoint
  // parser turns them into an empty host or port 0, as its own test at the end shows.
  for (std::string const address : {"relay2", ":7000", "relay2:70000", "relay2:x"}) {
    SCOPED_TRACE(address);
    Heard heard(&m_pass);
    Flow flow(m_player.get(), heard.onState());
    // Each address needs a new flow, because the bad order leaves the instance in DISCONNECTED for
    // good.
    joinAndConnect(flow, heard, flowId);
    ASSERT_TRUE(relay().orderSwitchover(relayConnection(relay()), address));
    ASSERT_TRUE(pumpUntil([&] { return heard.states.back().first == Flow::DISCONNECTED; }));
    // An order that cannot be followed is not acknowledged, so the relay is not told that the
    // client is on its way.
    EXPECT_TRUE(relay().frames(TestRelay::RESPONSE, true).empty());
    relay().clearFrames();
  }
}

TEST_F(FlowTest, ASwitchoverNobodyFinishesEndsAfterEightSeconds) {
  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  joinAndConnect(flow, heard, flowId);
  // The order arrives, but the old relay never closes.
  ASSERT_TRUE(relay().sendFrame(relayConnection(relay()), TestRelay::SWITCHOVER, TestRelay::switchover("127.0.0.1:9")));
  ASSERT_TRUE(pumpUntil([&] { return !relay().frames(TestRelay::RESPONSE, true).empty(); }));
  // 7400 ms lie within the eight seconds allowed for a switchover, and the game still sees
  // CONNECTED. With the 1400 ms after it the total is 8800, and the connection counts as lost.
  passMillis(7400);
  EXPECT_EQ(Flow::CONNECTED, flow.getConnectionState());
  passMillis(1400);
  EXPECT_EQ(Flow::DISCONNECTED, flow.getConnectionState());
}

// The new relay takes every connection and drops it at once: the engine connects
// again, but not past the switchover's eight seconds; then the connection is lost.
TEST_F(FlowTest, ASwitchoverToARelayThatDropsEveryConnectionEndsAfterEightSeconds) {
  // The handler returns at once, which ends the connection right after it was accepted.
  testsupport::TcpServer dropper([](testsupport::Connection&) {});
  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  joinAndConnect(flow, heard, flowId);
  ASSERT_TRUE(relay().orderSwitchover(relayConnection(relay()), "127.0.0.1:" + std::to_string(dropper.port())));
  // A round: the next connection is taken and dropped, then a second of update
  // time passes (less than the handshake's five).
  int rounds = 0;
  // A round adds one second of update time, so the number of rounds is the number of seconds the
  // engine kept trying. The cap of 20 ends the loop if it never gives up.
  while (rounds < 20 && flow.getConnectionState() != Flow::DISCONNECTED) {
    ++rounds;
    // A real-time limit for one connect to show up. The inner loop leaves the clock at rest, so a
    // slow connect does not use up any of the switchover's eight seconds.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dropper.connectionCount() < rounds && flow.getConnectionState() != Flow::DISCONNECTED &&
           std::chrono::steady_clock::now() < deadline) {
      update();
      std::this_thread::yield();
    }
    passMillis(1000);
  }
  EXPECT_EQ(Flow::DISCONNECTED, flow.getConnectionState());
  // Eight seconds, and at most one handshake's five more.
  EXPECT_LE(rounds, 15);
  // At least two connections prove that the engine tried again and did not merely wait for the
  // limit after the first drop.
  EXPECT_GE(dropper.connectionCount(), 2);
  ASSERT_FALSE(heard.states.empty());
  EXPECT_EQ(Flow::DISCONNECTED, heard.states.back().first);
  // No more connects once it is over.
  int const connections = dropper.connectionCount();
  passMillis(2000);
  EXPECT_EQ(connections, dropper.connectionCount());
}

// The first connection to the new relay is dropped, and the host's thread tears
// it down before the connect's own result has come home (the order the threads
// may take): the engine connects again, and the late result of the dropped
// connection must leave the new one alone.
TEST_F(FlowTest, ALateResultOfADroppedSwitchoverConnectionLeavesTheNextOneAlone) {
  class DroppedOnceClient : public vnt::flow::NetClient {
   public:
    ConnectionResponse connect(std::string const& host, uint16_t port, int64_t timeoutMillis,
                               StateListener const& onState, DataListener const& onData) override {
      // The real connect runs first, so the new relay sees a genuine connection. Only the order in
      // which the engine learns of its fate is changed.
      ConnectionResponse const response = NetClient::connect(host, port, timeoutMillis, onState, onData);
      // The first connect goes to the old relay and the second is the first one to the new relay,
      // so this picks out the connection made for the switchover.
      if (++m_connects == 2 && response.result == 1) {
        // The teardown and both state reports happen before this method returns. The engine thus
        // hears that the connection is gone and receives its successful connect result afterwards,
        // the very order the test is about.
        NetClient::disconnect();
        onState(DISCONNECTING);
        onState(DISCONNECTED);
      }
      return response;
    }

   private:
    int m_connects = 0;  // the engine's worker only
  };

  std::string const flowId = router().addFlow({m_me});
  Heard heard(&m_pass);
  // The engine is built directly because this constructor takes a client, which the other tests do
  // not pass through Flow. It is released with deleteLater at the end, and the fixture then waits
  // for it to go.
  Flow::Impl* const engine = new Flow::Impl(m_player.get(), heard.onState(), new DroppedOnceClient());
  engine->join(flowId, heard.onJoin());
  ASSERT_TRUE(pumpUntil([&] { return engine->getState() == Flow::Impl::CONNECTED_HANDSHAKE_DONE; }));
  TestRelay& second = router().secondRelay();
  ASSERT_TRUE(relay().orderSwitchover(relayConnection(relay()), second.address()));

  // The second connection to the new relay carries the handshake and the data.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A loop of its own with a shorter limit and no assertion, so that a missing handshake is
  // reported by the check below and the engine is still released.
  while (second.frames(TestRelay::HANDSHAKE, true).empty() && std::chrono::steady_clock::now() < deadline) {
    update();
    std::this_thread::yield();
  }
  EXPECT_EQ(1u, second.frames(TestRelay::HANDSHAKE, true).size());
  EXPECT_TRUE(pumpUntil([&] { return !second.frames(TestRelay::RESPONSE, false).empty(); }));
  engine->send(bytesOf("after"));
  EXPECT_TRUE(pumpUntil([&] { return !second.frames(TestRelay::DATA, true).empty(); }));
  // Six seconds go past the five-second handshake limit. Had the late result disturbed the new
  // connection's handshake state, the connection would be ended within this time.
  passMillis(6000);
  EXPECT_EQ(Flow::CONNECTED, engine->getUserConnectionState());
  // The dropped connection and its successor; a third would mean that the late result had started
  // yet another connect.
  EXPECT_EQ(2, second.connectionCount());
  engine->deleteLater();
}

// Player A joins a flow B is in too; B signs in on the same identity while the
// flow's lookup is held: the join's next steps are A's, never sent under B's token.
TEST_F(FlowTest, AJoinCalledBeforeAnAccountSwitchSendsNothingUnderTheNextAccount) {
  // The tokens of both accounts are collected before the flow starts, so that the switch during
  // the held lookup is a single sign-in. The player is then returned to the first account, under
  // which the join has to begin.
  std::string const first = testsupport::storedRefreshToken();
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = m_player->getSharedAccountId();
  std::string const second = testsupport::storedRefreshToken();
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, first));
  ASSERT_EQ(m_me, m_player->getSharedAccountId());
  ASSERT_NE(m_me, other);
  std::string const flowId = router().addFlow({m_me, other});
  std::string const lookup = "/flowrouter/1.0/flow/" + flowId;
  // Long enough for a complete sign-in to take place while the lookup's reply is held back.
  m_cloud.inject(testcloud::Fault("GET", lookup).delay(std::chrono::milliseconds(3000)));

  Heard heard(&m_pass);
  Flow flow(m_player.get(), heard.onState());
  flow.join(flowId, heard.onJoin());
  // The lookup must have reached the router before the switch, or it would itself be sent under
  // the second account and the test would check something else.
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", lookup).size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, second));
  ASSERT_EQ(other, m_player->getSharedAccountId());
  // If the reply came before the switch was complete, the remaining checks would prove nothing, so
  // this case fails with its own message.
  ASSERT_TRUE(heard.results.empty()) << "the switch took longer than the held lookup";

  ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
  EXPECT_EQ(Result::ERROR_NETWORK, heard.results[0].first.result) << heard.results[0].first.message;
  // The lookup may finish, but nothing follows it: no session request, no session and no
  // handshake. The attempt ends with a network error and the instance is used up, as after a
  // failure at the session step.
  EXPECT_TRUE(m_cloud.requestsTo("GET", lookup + "/session").empty());
  EXPECT_TRUE(router().sessions().empty());
  EXPECT_TRUE(relay().frames(TestRelay::HANDSHAKE, true).empty());
  EXPECT_EQ(Flow::DISCONNECTED, flow.getConnectionState());
}

TEST_F(FlowTest, ReachabilityConnectsToTheTestAddress) {
  std::vector<int> outcomes;
  Flow::checkReachability(m_player.get(), 3, [&](bool ok) { outcomes.push_back(ok ? 1 : 0); });
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 1; }));
  EXPECT_EQ(1, outcomes[0]);
  // The true outcome rests on a real connection to the relay, not just on the router's reply.
  EXPECT_TRUE(pumpUntil([&] { return relay().connectionCount() == 1; }));

  // No address in the reply; then nobody listening there.
  m_cloud.inject(testcloud::Fault("GET", "/flowrouter/1.0/test/flow").answer(200, "{}"));
  Flow::checkReachability(m_player.get(), 3, [&](bool ok) { outcomes.push_back(ok ? 1 : 0); });
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(0, outcomes[1]);
  // The router hands out an address where nothing listens, so the address is read correctly this
  // time and it is the connect that fails.
  router().setAddress("127.0.0.1:1");
  Flow::checkReachability(m_player.get(), 3, [&](bool ok) { outcomes.push_back(ok ? 1 : 0); });
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 3; }));
  EXPECT_EQ(0, outcomes[2]);

  try {
    // Bad arguments throw from the call itself. The callback would add a 9, so a report made in
    // spite of the exception would show in the outcomes.
    Flow::checkReachability(nullptr, 3, [&](bool) { outcomes.push_back(9); });
    ADD_FAILURE();
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("invalid input parameters", e.what());
  }
  EXPECT_THROW(Flow::checkReachability(m_player.get(), 3, std::function<void(bool)>()), vnt::Exception);
  // A pass in which a callback queued by the refused calls would run; the count must stay at
  // three.
  update();
  EXPECT_EQ(3u, outcomes.size());
}

// The game's ttl and timeout are taken in seconds and sent or used in
// milliseconds: values past the 64-bit range of milliseconds saturate. The body
// carries numbers as doubles, so the cap arrives as 2^63 - 1024.
TEST_F(FlowTest, CreateSendsTheTtlInMillisecondsSaturated) {
  // The extreme values of long are used as seconds. With a 64-bit long, most / 1000 is the last
  // number of whole seconds that still fits after multiplying by 1000.
  long const most = std::numeric_limits<long>::max();
  long const least = std::numeric_limits<long>::min();
  // This is the largest double below 2^63. Doubles of this size are 1024 apart, so the exact
  // maximum 2^63 - 1 cannot be carried in the body.
  long long const cap = 9223372036854774784LL;
  struct Row {
    // In the fourth row the seconds are one more than most / 1000, the smallest value whose
    // product no longer fits; it must give the cap and not wrap to a negative number. Ordinary
    // negative values are multiplied and sent as they are.
    long ttl;
    long long sent;
  } const rows[] = {{0, 0}, {-5, -5000}, {2147483648L, 2147483648000LL}, {most / 1000 + 1, cap},
                    {most, cap}, {least, -cap}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.ttl);
    // The rows share one cloud and its list of requests grows, so the count beforehand shows that
    // this create sent exactly one.
    size_t const before = m_cloud.requestsTo("POST", "/flowrouter/1.0/flow").size();
    Heard heard(&m_pass);
    Flow flow(m_player.get(), heard.onState());
    flow.create({m_me}, row.ttl, heard.onCreate());
    ASSERT_TRUE(pumpUntil([&] { return !heard.results.empty(); }));
    std::vector<testsupport::Request> const creates = m_cloud.requestsTo("POST", "/flowrouter/1.0/flow");
    ASSERT_EQ(before + 1, creates.size());
    util::JSON body;
    body.parse(creates.back().body);
    EXPECT_EQ(row.sent, body.getInt64("ttl"));
  }
}

TEST_F(FlowTest, ReachabilityTakesAnyTimeout) {
  // Zero, negative and overflowing timeouts must neither fail the check nor keep it from
  // reporting: the relay is reachable, so each of them is expected to give true.
  for (long const timeout : {0L, -1L, std::numeric_limits<long>::max() / 1000 + 1, std::numeric_limits<long>::max(),
                             std::numeric_limits<long>::min()}) {
    SCOPED_TRACE(timeout);
    int outcome = -1;
    Flow::checkReachability(m_player.get(), timeout, [&](bool ok) { outcome = ok ? 1 : 0; });
    ASSERT_TRUE(pumpUntil([&] { return outcome != -1; }));
    EXPECT_EQ(1, outcome);
  }
}

// Destroys the flow at four points of its life and counts the callbacks made afterwards. The
// engine may still have work on other threads at each point, so the silence has to hold through
// later passes and not just at the moment of destruction.
TEST_F(FlowTest, DestroyingAFlowMidWayCallsNothing) {
  std::string const flowId = router().addFlow({m_me});
  enum Moment { DURING_LOOKUP, DURING_HANDSHAKE, CONNECTED_NOW, DURING_SWITCHOVER };
  for (Moment const moment : {DURING_LOOKUP, DURING_HANDSHAKE, CONNECTED_NOW, DURING_SWITCHOVER}) {
    SCOPED_TRACE(moment);
    int calls = 0;
    std::unique_ptr<Flow> flow(new Flow(m_player.get(), [&](Flow::ConnectionStateType) { ++calls; }));
    flow->setDataReceivedHandler([&](std::vector<unsigned char> const&) { ++calls; });
    flow->setParticipantStateChangedHandler([&](Flow::Participant const&) { ++calls; });
    bool joined = false;
    size_t const requestsBefore = m_cloud.requests().size();
    if (moment == DURING_LOOKUP)
      m_cloud.inject(testcloud::Fault("GET", "/flowrouter/1.0/flow/*").delay(std::chrono::milliseconds(300)));
    if (moment == DURING_HANDSHAKE) relay().setSilent(true);
    flow->join(flowId, [&](Result const&) { joined = true; });
    if (moment == DURING_LOOKUP) {
      // Waits without running update passes, so the flow is destroyed while the request is at the
      // router and its reply is still held back.
      ASSERT_TRUE(m_cloud.waitForRequests(requestsBefore + 1));
    } else if (moment == DURING_HANDSHAKE) {
      ASSERT_TRUE(pumpUntil([&] { return !relay().frames(TestRelay::HANDSHAKE, true).empty(); }));
    } else {
      // Waits for the callback and not for the CONNECTED report, so the report may still be due
      // when the flow is destroyed.
      ASSERT_TRUE(pumpUntil([&] { return joined; }));
      if (moment == DURING_SWITCHOVER) {
        relay().sendFrame(relayConnection(relay()), TestRelay::SWITCHOVER,
                          TestRelay::switchover(router().secondRelay().address()));
        ASSERT_TRUE(pumpUntil([&] { return !relay().frames(TestRelay::RESPONSE, true).empty(); }));
      }
      // Sent just before the destruction, so the data may be on its way or already received but
      // undelivered. It must not reach the handler any more.
      relay().sendFrame(relayConnection(relay()), TestRelay::DATA, "late");
    }
    // Calls made up to here were legitimate, so the counters start again right before the flow
    // goes.
    joined = false;
    calls = 0;
    flow.reset();
    ASSERT_TRUE(pumpUntil([] { return Flow::Impl::instances() == 0; }));
    // Gives timers and queued work a second of passes in which a forgotten callback would show.
    passMillis(1000);
    EXPECT_FALSE(joined);
    EXPECT_EQ(0, calls);
    // The relay saw the connection go.
    TestRelay& second = router().secondRelay();
    // Both relays are asked because after a switchover order the client may have a connection to
    // either of them.
    EXPECT_TRUE(pumpUntil([&] { return relay().openConnections() == 0 && second.openConnections() == 0; }));
    relay().clearFaults();
    relay().clearFrames();
  }
}

TEST_F(FlowTest, DestroyedWithARouterRequestHeldItReturnsAtOnceAndCallsNothing) {
  std::string const flowId = router().addFlow({m_me});
  struct Row {
    char const* name;
    char const* method;
    char const* path;
  };
  Row const rows[] = {
      {"create", "POST", "/flowrouter/1.0/flow"},
      {"lookup", "GET", "/flowrouter/1.0/flow/*"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    int calls = 0;
    std::unique_ptr<Flow> flow(new Flow(m_player.get(), [&](Flow::ConnectionStateType) { ++calls; }));
    size_t const requests = m_cloud.requests().size();
    // The delay is far longer than the limits below, so the flow can end in time only if the held
    // request is given up and not waited for.
    m_cloud.inject(testcloud::Fault(row.method, row.path).delay(std::chrono::seconds(60)));
    if (std::string(row.name) == "create")
      flow->create({m_me}, 60, [&](Result const&, std::string const&) { ++calls; });
    else
      flow->join(flowId, [&](Result const&) { ++calls; });
    ASSERT_TRUE(m_cloud.waitForRequests(requests + 1));
    auto const start = std::chrono::steady_clock::now();
    flow.reset();
    // The destructor runs on the game's thread and must not wait for the worker's request. The
    // limit is generous for slow machines but far below the delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(pumpUntil([] { return Flow::Impl::instances() == 0; }));
    // Measured from the same start: the engine behind the flow has to be released soon as well,
    // not only the object the game held.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    passMillis(1000);
    EXPECT_EQ(0, calls);
    // Takes the long delay away so that it cannot hold up the next row.
    m_cloud.clearFaults();
  }
}

// The game's usual shutdown: the flow, then its identity, at once, with a router
// request queued or running on the flow's worker. The worker holds the identity's
// implementation, never the vnt::Identity being deleted, and calls nothing back.
TEST_F(FlowTest, TheFlowThenItsIdentityDestroyedWithARouterRequestInFlight) {
  std::string const flowId = router().addFlow({"public-x"});
  struct Row {
    char const* name;
    char const* method;
    char const* path;
  };
  Row const rows[] = {
      {"create", "POST", "/flowrouter/1.0/flow"},
      {"lookup", "GET", "/flowrouter/1.0/flow/*"},
  };
  enum Moment { AT_ONCE, WHILE_ANSWERED };
  // The fixture's own player already accounts for an implementation, so the checks compare with
  // this count and not with zero.
  int const identitiesBefore = vnt::identity::IdentityImpl::instanceCount();
  for (Row const& row : rows) {
    // At once: the task starts while the game's objects go (a few rounds, for
    // the worker's start to fall inside their destruction). Then with the reply
    // held back: the running request keeps the implementation until it ends.
    for (Moment const moment : {AT_ONCE, AT_ONCE, AT_ONCE, AT_ONCE, WHILE_ANSWERED}) {
      SCOPED_TRACE(std::string(row.name) + (moment == AT_ONCE ? " at once" : " while answered"));
      std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(m_cloud);
      int calls = 0;
      std::unique_ptr<Flow> flow(new Flow(identity.get(), [&](Flow::ConnectionStateType) { ++calls; }));
      // Taken before the call so that the wait below reacts to this round's request and not to
      // those of the sign-in or of earlier rounds.
      size_t const requests = m_cloud.requests().size();
      if (moment == WHILE_ANSWERED)
        m_cloud.inject(testcloud::Fault(row.method, row.path).delay(std::chrono::milliseconds(1000)));
      if (std::string(row.name) == "create")
        flow->create({identity->getSharedAccountId()}, 60, [&](Result const&, std::string const&) { ++calls; });
      else
        flow->join(flowId, [&](Result const&) { ++calls; });
      if (moment == WHILE_ANSWERED) {
        ASSERT_TRUE(m_cloud.waitForRequests(requests + 1));
      }
      // The flow goes first and the identity directly after it, with no update pass between, so no
      // cleanup in a pass can help the worker let go of the identity in time.
      flow.reset();
      identity.reset();
      if (moment == WHILE_ANSWERED) {
        // The public identity is deleted, but its implementation is still counted because the
        // running request holds on to it. It is released once the request has ended, which the
        // wait below confirms together with the engine.
        EXPECT_EQ(identitiesBefore + 1, vnt::identity::IdentityImpl::instanceCount());
      }
      ASSERT_TRUE(pumpUntil([&] {
        return Flow::Impl::instances() == 0 && vnt::identity::IdentityImpl::instanceCount() == identitiesBefore;
      }));
      passMillis(1000);
      EXPECT_EQ(0, calls);
      m_cloud.clearFaults();
    }
  }
}

// A relay that accepts any handshake and then sends `count` DATA frames as fast as
// TCP lets it, each numbered (4 bytes, big-endian) and `size` bytes long; then it
// reads until the client goes.
class FloodingRelay {
 public:
  // Both numbers are captured by value, since the server calls the handler on connections made
  // after this constructor has returned.
  FloodingRelay(uint32_t count, size_t size)
      : m_server([count, size](testsupport::Connection& c) { serve(c, count, size); }) {}
  std::string address() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

 private:
  static void serve(testsupport::Connection& c, uint32_t count, size_t size) {
    std::string header;
    std::string handshake;
    if (!c.readExactly(header, 8)) return;
    // The length is big-endian in the header's last bytes; the two lowest are enough for a
    // handshake. The bytes 01 2C give 256 + 44 = 300. The casts keep a byte above 127 from turning
    // negative.
    size_t const length = (static_cast<size_t>(static_cast<unsigned char>(header[6])) << 8) |
                          static_cast<unsigned char>(header[7]);
    if (!c.readExactly(handshake, length)) return;
    // The acceptance of the handshake opens the first batch, so the client receives data in the
    // same stretch of bytes and must not lose what stands behind the answer.
    std::string batch = TestRelay::frame(TestRelay::RESPONSE, TestRelay::response(TestRelay::HANDSHAKE, 0));
    std::string payload(size, 'f');
    for (uint32_t i = 0; i < count; ++i) {
      // Writes the number with its highest byte first: 258 becomes 00 00 01 02. The payload must
      // be at least four bytes long for this.
      for (int b = 0; b < 4; ++b) payload[static_cast<size_t>(b)] = static_cast<char>(i >> (24 - 8 * b));
      batch += TestRelay::frame(TestRelay::DATA, payload);
      // Frames are collected into blocks of about 64 KiB so that the relay sends faster than the
      // game reads. The second condition sends the last, partly filled block, which would
      // otherwise be left behind.
      if (batch.size() >= 64 * 1024 || i + 1 == count) {
        if (!c.write(batch)) return;
        batch.clear();
      }
    }
    // Returning would close the connection, so the relay stays here until the client leaves; the
    // test expects the flow to be still connected after the last frame.
    c.readToEnd();
  }

  testsupport::TcpServer m_server;
};

TEST_F(FlowTest, AFloodingRelayIsTakenInAShareAPassWithBoundedMemoryAndInOrder) {
  uint32_t const count = 50000;
  size_t const size = 56;
  FloodingRelay flood(count, size);
  router().setAddress(flood.address());
  std::string const flowId = router().addFlow({m_me});

  // The engine behind vnt::Flow, for its count of held bytes.
  Heard heard(&m_pass);
  Flow::Impl* const engine = new Flow::Impl(m_player.get(), heard.onState());
  uint32_t next = 0;
  bool inOrder = true;
  size_t thisPass = 0;
  engine->setDataReceivedHandler([&](std::vector<unsigned char> const& bytes) {
    ++thisPass;
    // The four bytes are put together again as the relay wrote them. A message of the wrong size
    // gives the largest 32-bit value, which does not match an expected number and so counts as out
    // of order.
    uint32_t const number = bytes.size() == size ? (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                                                       (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3])
                                                 : ~0u;
    if (number != next) inOrder = false;
    // Counts on even after a mismatch, so that the loop below still ends and the failure is
    // reported as wrong order and not as a timeout.
    ++next;
  });
  engine->join(flowId, heard.onJoin());

  size_t mostInAPass = 0;
  size_t mostHeld = 0;
  int passes = 0;
  EXPECT_TRUE(pumpUntil([&] {
    // The condition is evaluated between passes, so thisPass holds what the last pass delivered
    // and is cleared for the next one. The bytes held are sampled at the same moments.
    mostInAPass = std::max(mostInAPass, thisPass);
    mostHeld = std::max(mostHeld, engine->receivedBytesHeld());
    thisPass = 0;
    ++passes;
    return next >= count;
  }));
  ASSERT_EQ(1u, heard.results.size());
  EXPECT_EQ(Result::SUCCESS, heard.results[0].first.result);
  EXPECT_EQ(count, next);
  EXPECT_TRUE(inOrder);
  EXPECT_LE(mostInAPass, static_cast<size_t>(VNT_FLOW_FRAMES_PER_UPDATE));
  // The share for one pass also sets a lower limit for the number of passes; finishing in fewer
  // would mean that some pass delivered more than its share.
  EXPECT_GE(passes, static_cast<int>(count / VNT_FLOW_FRAMES_PER_UPDATE));
  // Held by the client up to its limit (and the chunk that crossed it), and as
  // frames waiting for their pass up to the limit (and one chunk's frames).
  size_t const frameBytes = size + 8;
  // Two stores of one limit each, a chunk of 1024 bytes by which each may overshoot, and one frame
  // that is not complete yet.
  size_t const bound = 2 * (VNT_FLOW_RECEIVE_LIMIT_BYTES + 1024) + frameBytes;
  EXPECT_LE(mostHeld, bound);
  // The flood is 50000 frames of 64 bytes, 3.2 million bytes. If that were not far more than the
  // bound, staying below it would say nothing about memory.
  EXPECT_GT(count * frameBytes, 4 * bound) << "the flood outgrows the bound";
  EXPECT_EQ(Flow::CONNECTED, engine->getUserConnectionState());
  engine->deleteLater();
}

// A peer floods the game with more than the game takes in before the ping rule's
// ten seconds (a share a pass, a pass every 200 ms of update time). The relay's
// ping answers come behind the flood on the stream and are acted on as they
// arrive: nobody is disconnected, and every message reaches the game in order.
TEST_F(FlowTest, AFloodingPeerWithPingsDisconnectsNobodyAndEveryMessageArrivesInOrder) {
  // Counts, on the client's own threads, the pings sent and the bytes received.
  class CountingClient : public vnt::flow::NetClient {
   public:
    ConnectionResponse connect(std::string const& host, uint16_t port, int64_t timeoutMillis,
                               StateListener const& onState, DataListener const& onData) override {
      return NetClient::connect(host, port, timeoutMillis, onState,
                                [this, onData](std::vector<unsigned char> const& chunk) {
                                  // The chunk is handed on before it is counted. Once the counter
                                  // shows that the bytes are in, the engine has therefore already
                                  // dealt with them.
                                  onData(chunk);
                                  received += chunk.size();
                                });
    }
    void send(std::vector<unsigned char> const& block) override {
      // Byte 1 of a frame is its type, and the size check keeps shorter blocks from being read
      // past their end. The ping is counted before it is sent, so the relay cannot have seen more
      // pings than are counted here.
      if (block.size() > 1 && block[1] == TestRelay::PING) ++pings;
      NetClient::send(block);
    }
    // Atomic because the client's threads write the counters while the test's thread reads them.
    std::atomic<size_t> received{0};
    std::atomic<size_t> pings{0};
  };
  struct Member {
    Flow::Impl* engine;
    CountingClient* client;
    int connection;
  };

  std::unique_ptr<vnt::Identity> other = testsupport::signedInIdentity(m_cloud);
  std::string const flowId = router().addFlow({m_me, other->getSharedAccountId()});
  Heard heard(&m_pass);
  Heard peerHeard(&m_pass);
  uint32_t next = 0;
  bool inOrder = true;
  auto joined = [&](vnt::Identity* identity, Heard& h) {
    CountingClient* const client = new CountingClient();
    Flow::Impl* const engine = new Flow::Impl(identity, h.onState(), client);
    engine->join(flowId, h.onJoin());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda has
    // to return a Member.
    EXPECT_TRUE(pumpUntil([&] { return engine->getState() == Flow::Impl::CONNECTED_HANDSHAKE_DONE; }));
    // Looked up right after this member's join. Asked for after both joins, it would give the
    // second member's connection for each of them.
    return Member{engine, client, relayConnection(relay())};
  };
  Member const game = joined(m_player.get(), heard);
  Member const peer = joined(other.get(), peerHeard);
  ASSERT_NE(0, game.connection);
  ASSERT_NE(0, peer.connection);
  game.engine->setDataReceivedHandler([&](std::vector<unsigned char> const& bytes) {
    uint32_t const number = bytes.size() == 4 ? (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) |
                                                    (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3])
                                              : ~0u;
    if (number != next) inOrder = false;
    ++next;
  });

  // Small messages, all within the client's receive limit: with the ping answers
  // behind them they would wait count / VNT_FLOW_FRAMES_PER_UPDATE passes.
  uint32_t const count = 12000;
  // 12000 messages of 4 bytes with 8-byte headers come to 144000 bytes. With the allowance for
  // other frames they must stay below the receive limit, or the client would stop reading and the
  // ping answers could not get through.
  ASSERT_LT(count * (8 + 4) + 4096, static_cast<uint32_t>(VNT_FLOW_RECEIVE_LIMIT_BYTES));
  // At one share per pass and 200 ms per pass, the flood must last more than 15 seconds. Otherwise
  // it would be over before the ten-second ping limit could do any harm.
  ASSERT_GT(count / VNT_FLOW_FRAMES_PER_UPDATE * 200, 15000u);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char const number[] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                    static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    peer.engine->send(std::vector<unsigned char>(number, number + 4));
  }
  // Update time starts only when the relay has passed on the whole flood, so the ping answers that
  // follow really do stand behind it on the stream.
  ASSERT_TRUE(relay().waitFor(
      [&](std::vector<RelayFrame> const& frames) {
        uint32_t forwarded = 0;
        for (RelayFrame const& f : frames)
          if (f.connection == game.connection && !f.fromClient && f.type == TestRelay::DATA) ++forwarded;
        return forwarded == count;
      },
      std::chrono::seconds(30)));

  // Before each pass: the relay has answered every ping it was sent, and each
  // member's client has received all that the relay wrote to it.
  auto settled = [&](Member const& m) {
    size_t written = 0;
    size_t pingsRead = 0;
    size_t answers = 0;
    // With no waiting time and a condition that is true at once, this call serves just to go over
    // the relay's recorded frames.
    relay().waitFor(
        [&](std::vector<RelayFrame> const& frames) {
          for (RelayFrame const& f : frames) {
            if (f.connection != m.connection) continue;
            if (f.fromClient) {
              if (f.type == TestRelay::PING) ++pingsRead;
            } else {
              written += 8 + f.payload.size();
              if (f.type == TestRelay::RESPONSE) ++answers;
            }
          }
          return true;
        },
        std::chrono::milliseconds(0));
    // The one answer beyond the pings belongs to the handshake. Received may exceed written,
    // because the client can take in bytes sent after the frames were counted.
    return pingsRead == m.client->pings && answers == pingsRead + 1 && m.client->received >= written;
  };
  auto settle = [&] {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits in real time without running a pass, so network delay never counts against the ping
    // limit. What the test then measures is how the engine treats answers that have arrived.
    while (!settled(game) || !settled(peer)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  // The cap of 150 passes stands for 30 seconds of update time; the checks after the loop report a
  // flood that was not finished by then.
  for (int pass = 0; pass < 150 && next < count; ++pass) {
    ASSERT_TRUE(settle()) << "pass " << pass;
    ++m_pass;
    m_clock.frame(200);
    ASSERT_EQ(Flow::CONNECTED, game.engine->getUserConnectionState()) << "pass " << pass;
    ASSERT_EQ(Flow::CONNECTED, peer.engine->getUserConnectionState()) << "pass " << pass;
  }
  EXPECT_EQ(count, next);
  EXPECT_TRUE(inOrder);
  // Without several pings during the flood, staying connected would prove nothing about their
  // answers.
  EXPECT_GE(game.client->pings.load(), 4u) << "pinged all along";
  std::vector<Flow::ConnectionStateType> const connected{Flow::CONNECTING, Flow::CONNECTED};
  EXPECT_EQ(connected, heard.stateList());
  EXPECT_EQ(connected, peerHeard.stateList());
  game.engine->deleteLater();
  peer.engine->deleteLater();
}

// The text is split at the first colon. A port counts only if it is a whole number from 1 to
// 65535; otherwise it becomes 0 while the host is kept. The port ends at a second colon, so
// "a:1:2" gives 1, but a letter as in "a:12x" spoils it.
TEST(FlowEndpointTest, AddressesSplitIntoHostAndPort) {
  struct Case {
    char const* text;
    char const* host;
    unsigned short port;
  };
  Case const cases[] = {{"relay2:7000", "relay2", 7000}, {"relay2", "relay2", 0},     {":7000", "", 7000},
                        {"", "", 0},                     {"a:70000", "a", 0},         {"a:0", "a", 0},
                        {"a:65535", "a", 65535},         {"a:12x", "a", 0},           {"a:1:2", "a", 1},
                        {"a:-1", "a", 0}};
  for (Case const& c : cases) {
    // Both outputs start with values that occur in none of the rows, so a parser that leaves one
    // untouched is noticed.
    std::string host = "old";
    unsigned short port = 9;
    vnt::parseIncomingEndpointString(c.text, host, port);
    EXPECT_EQ(c.host, host) << c.text;
    EXPECT_EQ(c.port, port) << c.text;
  }
}

}  // namespace
