// vnt::OfflineMatchmaker against the test cloud's matchmaking service, signed in
// through the session service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/Log.h"
#include "matchmaking/OfflineMatchmakerImpl.h"
#include "net/HttpRequest.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/ThrowingLog.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/MatchmakingService.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/OfflineMatchmaker.h"

// Runs an OfflineMatchmaker against the test cloud and checks both ends: the answers that reach
// the game's callbacks and the requests that reach the server. Calls that need a request go
// through a queue that sends them one at a time, and answers arrive while pumpUntil() runs, so a
// test makes its calls, pumps until Answers holds enough entries and then compares. Faults that
// delay or replace a reply are injected before the call they are meant for. The implementation
// object can outlive its matchmaker, so tests that destroy one wait until Impl::instances() is 0.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using testsupport::pumpUntil;
using testsupport::ThrowingLog;
using vnt::OfflineMatchmaker;
using vnt::Variant;
using Map = OfflineMatchmaker::AttributeMap;
using Ids = std::vector<std::string>;

// Reads and writes share this path and differ by method alone, GET and POST, so a fault for method
// "*" meets either.
std::string const ATTRIBUTES = "/matchmaking/1.0/attributes";

// Every answer in arrival order, as "what:code", with the maps and lists.
struct Answers {
  std::vector<std::string> order;
  // One entry per read, added for failures too, so index i belongs to the i-th read answered and
  // not to the i-th entry of order.
  std::vector<Map> maps;
  std::vector<Ids> lists;
  // Stays true once a single answer has come outside an update.
  bool outsideUpdate = false;

  void note(std::string const& what, OfflineMatchmaker::ResultCode code) {
    if (!testsupport::insideUpdate()) outsideUpdate = true;
    order.push_back(what + ":" + std::to_string(code));
  }
  // The callback returned here points to this object, which must therefore live until the answer
  // has come or the matchmaker is gone.
  OfflineMatchmaker::AttributesCallback onGet(std::string const& what = "get") {
    return [this, what](OfflineMatchmaker::ResultCode code, Map const& map) {
      note(what, code);
      maps.push_back(map);
    };
  }
  OfflineMatchmaker::ResultCallback onSet(std::string const& what = "set") {
    return [this, what](OfflineMatchmaker::ResultCode code) { note(what, code); };
  }
  OfflineMatchmaker::MatchCallback onMatch(std::string const& what = "match") {
    return [this, what](OfflineMatchmaker::ResultCode code, Ids const& ids) {
      note(what, code);
      lists.push_back(ids);
    };
  }
  // Returns as soon as at least count answers are there, or false when the wait runs out. Tests
  // that need the exact number compare order afterwards.
  bool waitFor(size_t count) {
    return pumpUntil([&] { return order.size() >= count; });
  }
};

class OfflineMatchmakerTest : public ::testing::Test {
 protected:
  void SetUp() override { m_player = testsupport::signedInIdentity(m_cloud); }
  // Waits for the implementation as well as the matchmaker, so that a request still winding down
  // does not reach into the destruction of the identity and the cloud.
  void TearDown() override {
    m_matchmaker.reset();
    EXPECT_TRUE(pumpUntil([] { return OfflineMatchmaker::Impl::instances() == 0; }));
  }

  // Made on first use, and made anew after a test has reset it, which the tests that destroy the
  // matchmaker in a loop rely on.
  OfflineMatchmaker& matchmaker() {
    if (!m_matchmaker) m_matchmaker.reset(new OfflineMatchmaker(m_player.get()));
    return *m_matchmaker;
  }
  testcloud::MatchmakingState& service() { return testcloud::matchmaking(m_cloud); }
  // Returns a text no request would carry when there is no such request, so the comparison fails
  // readably instead of reading past the end.
  std::string body(std::string const& method, std::string const& path, size_t index = 0) {
    std::vector<testsupport::Request> const sent = m_cloud.requestsTo(method, path);
    return index < sent.size() ? sent[index].body : "(not sent)";
  }

  // Requests whose path starts with `prefix`.
  size_t sentUnder(std::string const& prefix) const {
    size_t count = 0;
    // The comparison adds 1 for a path that begins with the prefix and 0 for others, including
    // paths shorter than the prefix.
    for (testsupport::Request const& r : m_cloud.requests()) count += r.path.compare(0, prefix.size(), prefix) == 0;
    return count;
  }

  // The declaration order matters: members are destroyed from the last to the first, so the
  // matchmaker goes before the identity it uses, and the identity before the cloud.
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_player;
  std::unique_ptr<OfflineMatchmaker> m_matchmaker;
};

TEST_F(OfflineMatchmakerTest, ANullIdentityIsRefused) {
  try {
    OfflineMatchmaker refused(nullptr);
    ADD_FAILURE() << "constructed";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ("OfflineMatchmaker: Identity is null.", e.what());
  }
}

TEST_F(OfflineMatchmakerTest, AnswersComeInCallOrderWithTheEmptyMapAnsweredFirstWithoutRequest) {
  Answers answers;
  testsupport::LogCapture log;
  // Holds the first read for 300 ms, so that the later calls are really waiting behind it.
  m_cloud.inject(testcloud::Fault("GET", ATTRIBUTES).delay(std::chrono::milliseconds(300)));
  service().setMatchAccounts("duel", {"p-2", "p-3", "p-2"});
  matchmaker().getAttributes(answers.onGet());
  matchmaker().setAttributes(Map{{"level", 3}}, answers.onSet());
  matchmaker().matchUsers("duel", Map{}, answers.onMatch(), -5);
  matchmaker().setAttributes(Map{}, answers.onSet("empty"));
  matchmaker().setAttributes(Map{}, OfflineMatchmaker::ResultCallback());
  // No callback runs inside the call itself, not even for the empty map, which needs no request.
  EXPECT_TRUE(answers.order.empty());
  // Five calls but four answers, because the last call passes an empty callback.
  ASSERT_TRUE(answers.waitFor(4));
  // The write of the empty map was called fourth and answers first: it does not wait in the queue
  // behind the held read.
  EXPECT_EQ((std::vector<std::string>{"empty:0", "get:0", "set:0", "match:0"}), answers.order);
  EXPECT_FALSE(answers.outsideUpdate);
  // Two lines, one for each empty map, so the call without a callback is logged as well.
  EXPECT_EQ(2u, log.containing("OFFLINEMATCHMAKING|setAttributes() called with zero items in attributes map. "
                               "Nothing to do.").size());

  // One request per non-empty call, in call order; amount -5 goes as 0 and an
  // empty argument map as null; repeated ids stay.
  std::vector<testsupport::Request> const sent = m_cloud.requests();
  // Signing in sent requests of its own, so only the matchmaking ones are kept, as method and
  // path.
  std::vector<std::string> paths;
  for (testsupport::Request const& r : sent)
    if (r.path.find("/matchmaking/") == 0) paths.push_back(r.method + " " + r.path);
  EXPECT_EQ((std::vector<std::string>{"GET " + ATTRIBUTES, "POST " + ATTRIBUTES, "POST /matchmaking/1.0/match/duel"}),
            paths);
  EXPECT_EQ(R"({"amount":0,"arguments":null})", body("POST", "/matchmaking/1.0/match/duel"));
  EXPECT_EQ((Ids{"p-2", "p-3", "p-2"}), answers.lists[0]);
  for (testsupport::Request const& r : m_cloud.requestsTo("POST", ATTRIBUTES))
    EXPECT_EQ(1, r.headerCount("Content-type"));
}

TEST_F(OfflineMatchmakerTest, WrittenAttributesComeBackWithNumbersAsDoublesAndNoneValuesDropped) {
  Answers answers;
  testsupport::LogCapture log;
  // Five values go in and "gone" has no value, so four are sent.
  matchmaker().setAttributes(Map{{"name", "ann"}, {"pro", true}, {"level", 42}, {"skill", 0.5}, {"gone", Variant()}},
                             answers.onSet());
  matchmaker().getAttributes(answers.onGet());
  matchmaker().setAttributes(Map{{"x", Variant()}, {"y", Variant()}}, answers.onSet());
  ASSERT_TRUE(answers.waitFor(3));
  EXPECT_EQ((std::vector<std::string>{"set:0", "get:0", "set:0"}), answers.order);
  EXPECT_EQ(R"({"attributes":{"level":42,"name":"ann","pro":true,"skill":0.5}})", body("POST", ATTRIBUTES));
  // A map holding just none values is not an empty map: it is sent, with null where the object
  // would be. A map without entries sends no request.
  EXPECT_EQ(R"({"attributes":null})", body("POST", ATTRIBUTES, 1));
  // One line for "gone" and one each for "x" and "y".
  EXPECT_EQ(3u, log.containing("|JSON parse error: unsupported property value type for ").size());

  Map const& read = answers.maps[0];
  ASSERT_EQ(4u, read.size());
  // The level was written as the integer 42 and comes back as the double 42.0, since JSON numbers
  // are read as doubles.
  EXPECT_EQ(Variant::VARIANT_DOUBLE, read.at("level").getVariantType());
  EXPECT_EQ(42.0, read.at("level").doubleValue());
  EXPECT_EQ("ann", read.at("name").stringValue());
  EXPECT_TRUE(read.at("pro").boolValue());
  EXPECT_EQ(0.5, read.at("skill").doubleValue());
}

TEST_F(OfflineMatchmakerTest, RepliesMapToResultCodesWithEmptyResultsOnFailure) {
  enum Kind { READ, WRITE, MATCH };
  struct Case {
    char const* name;
    Kind kind;
    int status;
    char const* body;
    OfflineMatchmaker::ResultCode code;
    size_t results;      // entries of the map or list delivered
    char const* logged;  // a line the failure leaves, "" for none expected
  };
  // Only status 200 is a success, so 201 and 204 fail. A read without a usable attributes object
  // still succeeds with an empty map, while a match without an account list, or with one bad id in
  // it, fails as a whole. In the first row n, a and o are dropped and s, b and d remain, which
  // makes 3.
  Case const cases[] = {
      {"read: scalars kept", READ, 200,
       R"({"attributes":{"n":null,"a":[],"o":{},"s":"t","b":true,"d":2}})", OfflineMatchmaker::SUCCESS, 3, ""},
      {"read: no attributes", READ, 200, R"({"other":1})", OfflineMatchmaker::SUCCESS, 0, ""},
      {"read: attributes not an object", READ, 200, R"({"attributes":[1]})", OfflineMatchmaker::SUCCESS, 0, ""},
      {"read: empty body", READ, 200, "", OfflineMatchmaker::SUCCESS, 0, ""},
      {"read: not JSON", READ, 200, "{oops", OfflineMatchmaker::ERROR_GENERAL, 0,
       "OfflineMatchmaker|getAttributes() error: "},
      {"read: 201", READ, 201, R"({"attributes":{"s":"t"}})", OfflineMatchmaker::ERROR_GENERAL, 0, ""},
      {"read: 500", READ, 500, "{}", OfflineMatchmaker::ERROR_GENERAL, 0, ""},
      {"write: 204", WRITE, 204, "", OfflineMatchmaker::ERROR_GENERAL, 0, "OFFLINEMATCHMAKING|setAttributes() error: "},
      {"write: 403", WRITE, 403, "denied", OfflineMatchmaker::ERROR_GENERAL, 0,
       "OFFLINEMATCHMAKING|setAttributes() error: denied"},
      {"match: empty list", MATCH, 200, R"({"accounts":[]})", OfflineMatchmaker::SUCCESS, 0, ""},
      {"match: no accounts", MATCH, 200, R"({"users":[]})", OfflineMatchmaker::ERROR_GENERAL, 0,
       "OfflineMatchmaker|matchUsers() error: "},
      {"match: empty body", MATCH, 200, "", OfflineMatchmaker::ERROR_GENERAL, 0, "OfflineMatchmaker|matchUsers() error: "},
      {"match: an id missing", MATCH, 200, R"({"accounts":[{"id":"a"},{"name":"b"}]})",
       OfflineMatchmaker::ERROR_GENERAL, 0, "OfflineMatchmaker|matchUsers() error: "},
      {"match: an id not a string", MATCH, 200, R"({"accounts":[{"id":5}]})", OfflineMatchmaker::ERROR_GENERAL, 0,
       ""},
      {"match: 404", MATCH, 404, "no match", OfflineMatchmaker::ERROR_GENERAL, 0,
       "OFFLINEMATCHMAKING|matchUsers() error: no match"},
  };
  // The same matchmaker serves all cases, so a failure that left it unusable would show in the
  // next one.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    Answers answers;
    if (c.kind == READ) {
      m_cloud.inject(testcloud::Fault("*", ATTRIBUTES).answer(c.status, c.body));
      matchmaker().getAttributes(answers.onGet());
    } else if (c.kind == WRITE) {
      m_cloud.inject(testcloud::Fault("*", ATTRIBUTES).answer(c.status, c.body));
      matchmaker().setAttributes(Map{{"k", 1}}, answers.onSet());
    } else {
      m_cloud.inject(testcloud::Fault("POST", "/matchmaking/1.0/match/*").answer(c.status, c.body));
      matchmaker().matchUsers("m", Map{{"k", 1}}, answers.onMatch(), 2);
    }
    ASSERT_TRUE(answers.waitFor(1));
    ASSERT_EQ(1u, answers.order.size());
    // Takes the part after the colon, so "get:2", "set:2" and "match:2" are all compared as "2".
    EXPECT_EQ(std::to_string(c.code), answers.order[0].substr(answers.order[0].find(':') + 1));
    if (c.kind == READ) {
      EXPECT_EQ(c.results, answers.maps[0].size());
    } else if (c.kind == MATCH) {
      EXPECT_EQ(c.results, answers.lists[0].size());
    }
    // An empty expected text means that the case makes no claim about the log.
    if (*c.logged) {
      EXPECT_EQ(1u, log.containing(c.logged).size()) << log.allText();
    }
  }
  // A failure leaves the matchmaker as it was.
  Answers after;
  // The injected replies are used up, so this read reaches the service itself.
  matchmaker().getAttributes(after.onGet());
  ASSERT_TRUE(after.waitFor(1));
  EXPECT_EQ("get:0", after.order[0]);
}

TEST_F(OfflineMatchmakerTest, AnExchangeWithoutReplyIsANetworkError) {
  // The limits are defaults for all requests of the process, so they are saved here and put back
  // before any assertion can end the test.
  net::HttpRequest::Limits const saved = net::HttpRequest::getDefaultLimits();
  // The first value is the stall limit in milliseconds. At 300 it runs out long before the 3
  // second delay, so each exchange ends without a reply.
  net::HttpRequest::setDefaultTransferLimits(300, 0);
  // Three times, one for each of the calls below.
  m_cloud.inject(testcloud::Fault("*", "/matchmaking/1.0/*").delay(std::chrono::seconds(3)).times(3));
  Answers answers;
  matchmaker().getAttributes(answers.onGet());
  matchmaker().setAttributes(Map{{"k", "v"}}, answers.onSet());
  matchmaker().matchUsers("m", Map{}, answers.onMatch(), 1);
  // Kept in a variable and asserted later: an ASSERT here would return from the test with the
  // short limits still set.
  bool const answered = answers.waitFor(3);
  net::HttpRequest::setDefaultTransferLimits(saved.stallMilliseconds, saved.totalMilliseconds);
  ASSERT_TRUE(answered);
  // Code 1 sets a missing reply apart from a reply that reports a failure, which gives 2.
  EXPECT_EQ((std::vector<std::string>{"get:1", "set:1", "match:1"}), answers.order);
}

TEST_F(OfflineMatchmakerTest, PathStepNamesAreRefusedAndOtherNamesStayOneSegment) {
  // The service knows the plain name while the request carries the encoded one, so the match
  // succeeds only if the segment decodes to the same name.
  service().setMatchAccounts("a/b c", {"p-9"});
  Answers answers;
  matchmaker().matchUsers("a/b c", Map{}, answers.onMatch(), 1);
  matchmaker().matchUsers("..", Map{}, answers.onMatch("dots"), 1);
  ASSERT_TRUE(answers.waitFor(2));
  // The refused name still gets its answer, with the general error.
  EXPECT_EQ((std::vector<std::string>{"match:0", "dots:2"}), answers.order);
  EXPECT_EQ((Ids{"p-9"}), answers.lists[0]);
  EXPECT_EQ(1u, m_cloud.requestsTo("POST", "/matchmaking/1.0/match/a%2Fb%20c").size());
  // One request in all under the match path, so nothing was sent for "..".
  EXPECT_EQ(1u, sentUnder("/matchmaking/1.0/match/"));
}

TEST_F(OfflineMatchmakerTest, AWriteQueuedForOneAccountIsNeverSentForAnother) {
  std::string const mine = m_player->getSharedAccountId();
  Answers answers;
  // The write waits behind a held read while the game switches to account B.
  m_cloud.inject(testcloud::Fault("GET", ATTRIBUTES).delay(std::chrono::milliseconds(1500)));
  matchmaker().getAttributes(answers.onGet());
  matchmaker().setAttributes(Map{{"level", 3}}, answers.onSet());
  // Once the read has reached the server, the write is certain to be waiting behind it when the
  // accounts change.
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", ATTRIBUTES).size() == 1; }));
  // A fatal failure inside the helper returns from the helper alone, so the macro is needed to
  // stop this test as well.
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = m_player->getSharedAccountId();
  ASSERT_NE(mine, other);
  // If the read had been answered already, the write might have left before the switch and the
  // test would show nothing.
  ASSERT_TRUE(answers.order.empty()) << "the switch took longer than the held read";

  ASSERT_TRUE(answers.waitFor(2));
  // Cuts off "set:" to compare the code alone. The write fails as a network error although no
  // exchange was made.
  EXPECT_EQ(std::to_string(OfflineMatchmaker::ERROR_NETWORK), answers.order[1].substr(4));
  // The second account has no attributes, and the missing POST below shows that the write did not
  // go out for the first one either.
  EXPECT_TRUE(service().attributes(other).isNull()) << service().attributes(other).toString();
  EXPECT_EQ(0u, m_cloud.requestsTo("POST", ATTRIBUTES).size());
}

// The game switches accounts while a read's first exchange is out: its repeat
// after a 401 would answer the call with the other account's attributes. It
// fails instead, as a failed exchange, and nothing more is sent.
TEST_F(OfflineMatchmakerTest, AReadAnswersOnlyWithTheAttributesOfTheAccountOfItsCall) {
  std::string const mine = m_player->getSharedAccountId();
  Answers answers;
  m_cloud.inject(testcloud::Fault("GET", ATTRIBUTES).fail(401).delay(std::chrono::milliseconds(2000)));
  matchmaker().getAttributes(answers.onGet());
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", ATTRIBUTES).size() == 1; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*m_player, ""));
  std::string const other = m_player->getSharedAccountId();
  ASSERT_NE(mine, other);
  // The second account gets attributes of its own, so that an answer taken from it would show up
  // as a map that is not empty.
  util::JSON theirs;
  theirs.parse("{\"level\":9}");
  service().setAttributes(other, theirs);
  ASSERT_TRUE(answers.order.empty()) << "the switch took longer than the held read";

  ASSERT_TRUE(answers.waitFor(1));
  // Further updates give a second answer the chance to arrive before the list is compared.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(std::vector<std::string>{"get:" + std::to_string(OfflineMatchmaker::ERROR_NETWORK)}, answers.order);
  EXPECT_TRUE(answers.maps.at(0).empty());
  // One GET means that the 401 was not followed by a repeat under the new account.
  EXPECT_EQ(1u, m_cloud.requestsTo("GET", ATTRIBUTES).size());
}

// A task left by an exception of no kind the tasks handle (a std::length_error as
// a huge server value could raise, or one of no std type, both thrown by a game's
// log listener) still answers with the general error, and the queue goes on.
TEST_F(OfflineMatchmakerTest, ATaskThrowingAnotherKindOfExceptionStillAnswersAndTheQueueGoesOn) {
  // Each row starts one kind of call and names the answer it must still get when its task is left
  // by an exception.
  struct Row {
    char const* what;
    std::function<void(Answers&)> call;
    char const* answer;
  };
  Row const rows[] = {
      {"set",
       [this](Answers& a) {
         // The write needs a refused reply, because the record "setAttributes() error: " that the
         // first listener throws from is logged only on failure.
         m_cloud.inject(testcloud::Fault("*", ATTRIBUTES).answer(403, "denied"));
         matchmaker().setAttributes(Map{{"k", 1}}, a.onSet());
       },
       "set:2"},
      {"get", [this](Answers& a) { matchmaker().getAttributes(a.onGet()); }, "get:2"},
      {"match", [this](Answers& a) { matchmaker().matchUsers("duel", Map{}, a.onMatch(), 1); }, "match:2"},
  };
  struct Thrown {
    char const* prefix;
    ThrowingLog::Kind thrown;
    char const* alsoFrom;  // a second listener, thrown from a record of the failure: none comes before the answer
  };
  // Each prefix names the record at which the listener throws. In the last entry a second listener
  // also throws while the first exception is being reported.
  Thrown const thrown[] = {
      {"setAttributes() error: ", ThrowingLog::LENGTH_ERROR, nullptr},  // from the task's own failure handler
      {"Response: ", ThrowingLog::LENGTH_ERROR, nullptr},
      {"Response: ", ThrowingLog::GAME_FAILURE, nullptr},
      {"Response: ", ThrowingLog::LENGTH_ERROR, "Got exception: "},
  };
  for (Row const& row : rows) {
    for (Thrown const& t : thrown) {
      // Only a write logs "setAttributes() error: ", so the other rows skip that entry. This
      // leaves 4 runs for the write and 3 each for the read and the match, 10 in all.
      if (std::string(row.what) != "set" && std::string(t.prefix) != "Response: ") continue;
      SCOPED_TRACE(std::string(row.what) + (t.thrown == ThrowingLog::LENGTH_ERROR ? " std from '" : " non-std from '") +
                   t.prefix + "'" + (t.alsoFrom ? std::string(" and '") + t.alsoFrom + "'" : std::string()));
      Answers answers;
      {
        testsupport::ThrowingLog throwing(t.prefix, t.thrown);
        std::unique_ptr<testsupport::ThrowingLog> also;
        if (t.alsoFrom) also.reset(new testsupport::ThrowingLog(t.alsoFrom, ThrowingLog::LENGTH_ERROR));
        row.call(answers);
        // Queued behind it, or called after its answer.
        if (t.thrown == ThrowingLog::LENGTH_ERROR) matchmaker().getAttributes(answers.onGet("next"));
        ASSERT_TRUE(answers.waitFor(1));
        // In the runs with an exception of no std type the next call is made only after the first
        // answer. The test below covers such a call already queued.
        if (t.thrown != ThrowingLog::LENGTH_ERROR) matchmaker().getAttributes(answers.onGet("next"));
        ASSERT_TRUE(answers.waitFor(2)) << testing::PrintToString(answers.order);
        // Makes sure the exception was raised, since the write would answer 2 from its 403 alone.
        EXPECT_TRUE(throwing.thrown());
      }
      EXPECT_EQ((std::vector<std::string>{row.answer, "next:0"}), answers.order);
    }
  }
}

// A call queued behind a task left by an exception of no std type goes out in
// the same run of the queue, without waiting for a later call.
TEST_F(OfflineMatchmakerTest, ACallQueuedBehindATaskLeftByAnExceptionOfNoStdTypeStillAnswers) {
  Answers answers;
  testsupport::ThrowingLog throwing("Response: ", ThrowingLog::GAME_FAILURE);
  // Both calls are made before any pumping, so the second is already in the queue when the first
  // one's task is left.
  matchmaker().getAttributes(answers.onGet());
  matchmaker().getAttributes(answers.onGet("next"));
  ASSERT_TRUE(answers.waitFor(2)) << testing::PrintToString(answers.order);
  EXPECT_TRUE(throwing.thrown());
  EXPECT_EQ((std::vector<std::string>{"get:2", "next:0"}), answers.order);
}

// Inside the read's callback a match is started and an empty write is made, and the callback of
// that write destroys the matchmaker.
TEST_F(OfflineMatchmakerTest, ACallbackMayCallAgainOrDestroyTheMatchmaker) {
  Answers answers;
  // Holds the match for 500 ms, so that it is still out when the matchmaker goes.
  m_cloud.inject(testcloud::Fault("POST", "/matchmaking/1.0/match/m").delay(std::chrono::milliseconds(500)));
  matchmaker().getAttributes([&](OfflineMatchmaker::ResultCode code, Map const&) {
    answers.note("get", code);
    matchmaker().matchUsers("m", Map{}, answers.onMatch(), 1);
    // An empty map needs no request, so its answer overtakes the held match.
    matchmaker().setAttributes(Map{}, [&](OfflineMatchmaker::ResultCode again) {
      answers.note("again", again);
      m_matchmaker.reset();
    });
  });
  ASSERT_TRUE(pumpUntil([] { return OfflineMatchmaker::Impl::instances() == 0; }));
  // The condition is never true, so this pumps for the whole second. That is longer than the 500
  // ms hold, so a late match answer would be seen.
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  // The match still ran when its matchmaker went: it is never answered.
  EXPECT_EQ((std::vector<std::string>{"get:0", "again:0"}), answers.order);
}

TEST_F(OfflineMatchmakerTest, DestructionWithOneRequestRunningAndTwoQueuedReturnsAtOnceAndCallsNothing) {
  Answers answers;
  auto const delay = std::chrono::seconds(5);
  m_cloud.inject(testcloud::Fault("GET", ATTRIBUTES).delay(delay));
  // Signing in has sent requests already, so the test counts from here.
  size_t const before = m_cloud.requests().size();
  matchmaker().getAttributes(answers.onGet());
  matchmaker().setAttributes(Map{{"k", 1}}, answers.onSet());
  matchmaker().matchUsers("m", Map{}, answers.onMatch(), 1);
  // The read has to be at the server first, otherwise the test would destroy a matchmaker with
  // nothing running.
  ASSERT_TRUE(m_cloud.waitForRequests(before + 1));
  auto const start = std::chrono::steady_clock::now();
  m_matchmaker.reset();
  // Less than half of the 5 seconds shows that the destruction does not wait for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, delay / 2);
  ASSERT_TRUE(pumpUntil([] { return OfflineMatchmaker::Impl::instances() == 0; }));
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_TRUE(answers.order.empty());
  // Just the read was sent: the write and the match waiting behind it were dropped with the queue.
  EXPECT_EQ(before + 1, m_cloud.requests().size());
}

// The same for the two calls that use POST. Each row gets a fresh matchmaker, since the previous
// one was reset.
TEST_F(OfflineMatchmakerTest, DestructionWithAWriteOrAMatchHeldReturnsAtOnceAndCallsNothing) {
  struct Row {
    char const* call;
    std::string path;
    std::function<void(Answers&)> start;
  };
  std::vector<Row> const rows = {
      {"setAttributes", ATTRIBUTES, [this](Answers& a) { matchmaker().setAttributes(Map{{"k", 1}}, a.onSet()); }},
      {"matchUsers", "/matchmaking/1.0/match/m",
       [this](Answers& a) { matchmaker().matchUsers("m", Map{}, a.onMatch(), 1); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.call);
    Answers answers;
    // The hold of 60 seconds is far above both time limits below, so waiting it out would break
    // them.
    m_cloud.inject(testcloud::Fault("POST", row.path).delay(std::chrono::seconds(60)));
    row.start(answers);
    ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("POST", row.path).size() == 1; }));
    auto const start = std::chrono::steady_clock::now();
    m_matchmaker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(pumpUntil([] { return OfflineMatchmaker::Impl::instances() == 0; }));
    // The implementation has to be gone within 10 seconds too, so the held exchange is cut short
    // and does not run on in the background.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_TRUE(answers.order.empty());
    // Removes this row's fault, so that the next row starts with its own alone.
    m_cloud.clearFaults();
  }
}

}  // namespace
