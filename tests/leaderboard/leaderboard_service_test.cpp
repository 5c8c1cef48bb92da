// vnt::Leaderboard against the leaderboard service of the test cloud, behind a
// real signed-in vnt::Identity.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LeaderboardFixture.h"
#include "identity/FriendsImpl.h"
#include "io/AppDataOutputStream.h"
#include "lang/Event.h"
#include "io/AppDataFileLock.h"
#include "support/FileSizeLimitZero.h"
#include "support/ProcessUsage.h"
#include "support/ThrowingLog.h"
#include "vnt/BuildSettings.h"
#include "vnt/storage/SecureStorage.h"

// Drives vnt::Leaderboard through submitting, reading, failing, restarting and switching accounts
// against a test cloud that records requests and can fail, delay or damage them on demand. A test
// starts a call, pumps frames until the expected number of events stands in m_events, then
// compares those events, the requests the cloud saw and the queue kept in the scores file. Scores
// stay in that file until the service has dealt with them, so a later call or a later Leaderboard
// sends what an earlier one left. Faults have to be injected before the call they are meant for.
// leaderboard() makes the object anew after m_leaderboard is reset, which is how a restart is
// played.
VNT_IDENTITY_TEST_ENVIRONMENT();

namespace leaderboardtest {
namespace {

using std::chrono::milliseconds;
using testsupport::ThrowingLog;

// Submissions are the POSTs to this one path, so a fault armed on it leaves the GETs of the reads
// alone.
char const* const SCORE_PATH = "/leaderboard/1.0/score";

// Carries points only; putScore supplies the account and the level. A score placed this way goes
// straight into the service and does not count among its submissions.
testcloud::LeaderboardScore rival(int64_t points) {
  testcloud::LeaderboardScore s;
  s.points = points;
  return s;
}

// Nothing is checked here, so tests can pass an empty level, a limit of 0 or a window value cast
// from a number and see how the leaderboard itself reacts. The leaderboard id is fixed to
// "weekly".
Leaderboard::QueryParams query(std::string const& level, Leaderboard::QueryParams::WindowType window, uint32_t limit) {
  Leaderboard::QueryParams params;
  params.setLeaderboardId("weekly");
  params.setLevel(level);
  params.setWindow(window);
  params.setFetchLimit(limit);
  return params;
}

// Keeps the order of the results, so comparing with a list checks the ranking order as well as who
// is in it.
std::vector<std::string> accountsOf(std::vector<Leaderboard::Result> const& results) {
  std::vector<std::string> ids;
  for (Leaderboard::Result const& r : results) ids.push_back(r.getScore().getAccountId());
  return ids;
}

// With 100, 50 and 10 points on the level the signed-in account ranks 2 and rival-2 ranks 3; the
// expectations below rest on that. The first wait ends before the reads start, so the submission
// is already settled and one POST has to be the total at the end.
TEST_F(LeaderboardFixture, SubmittedScoresComeBackThroughEveryQuery) {
  service().putScore("rival-1", "lv", rival(100));
  service().putScore("rival-2", "lv", rival(10));
  Leaderboard::Score mine = score("lv", 50);
  // Properties are strings: "42.5" stays quoted in the body sent, beside the unquoted number in
  // points.
  mine.setProperty("time", "42.5");
  leaderboard().submitScore(mine, onSubmitted("submit"), onFailure("submit"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ("submitted", m_events[0].what);
  ASSERT_EQ(1u, service().submissions().size());
  EXPECT_EQ(std::vector<std::string>{R"({"level":"lv","score":{"points":50,"time":"42.5"}})"},
            service().submissions()[0]);

  // Six reads are started without waiting in between. The order of the seven events then shows
  // that answers come back in the order of the calls.
  leaderboard().fetchScore("weekly", "lv", onResult("own"), onFailure("own"));
  leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_TOP, 2), onResults("top"), onFailure("top"));
  leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_NEIGHBORS, 3), onResults("around"),
                            onFailure("around"));
  leaderboard().matchmake("weekly", "lv", 0, 2, onResults("match"), onFailure("match"));
  // Asked for in the order rival-2, own account, and answered in that order, not by rank: the
  // first result has rank 3.
  leaderboard().fetchScores({"rival-2", m_account}, "weekly", "lv", onResults("friends"), onFailure("friends"));
  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(7));

  std::vector<std::string> order;
  for (Event const& e : m_events) {
    order.push_back(e.call + ":" + e.what);
    EXPECT_TRUE(e.insideUpdate);
  }
  EXPECT_EQ((std::vector<std::string>{"submit:submitted", "own:result", "top:results", "around:results",
                                      "match:results", "friends:results", "ids:ids"}),
            order);
  Leaderboard::Result const& own = m_events[1].results.at(0);
  EXPECT_EQ("weekly", own.getLeaderboardId());
  EXPECT_EQ(2, own.getRank());
  EXPECT_EQ(m_account, own.getScore().getAccountId());
  EXPECT_EQ("lv", own.getScore().getLevel());
  EXPECT_EQ(50, own.getScore().getPoints());
  EXPECT_EQ((std::map<std::string, std::string>{{"time", "42.5"}}), own.getScore().getProperties());
  // A limit of 2 cuts rival-2 off the top list, while the neighbors query with 3 has room for all
  // three accounts. The match result leaves the player's own account out.
  EXPECT_EQ((std::vector<std::string>{"rival-1", m_account}), accountsOf(m_events[2].results));
  EXPECT_EQ((std::vector<std::string>{"rival-1", m_account, "rival-2"}), accountsOf(m_events[3].results));
  EXPECT_EQ((std::vector<std::string>{"rival-1", "rival-2"}), accountsOf(m_events[4].results));
  EXPECT_EQ((std::vector<std::string>{"rival-2", m_account}), accountsOf(m_events[5].results));
  EXPECT_EQ(3, m_events[5].results[0].getRank());
  EXPECT_EQ((std::vector<std::string>{"weekly", "all-time"}), m_events[6].ids);
  // Nothing was queued after the submission: no further POST.
  EXPECT_EQ(1u, submissionRequests().size());
}

// Leaderboard id and level are joined by a hyphen and percent-encoded as one path segment: the
// level "a/b c?" becomes a%2Fb%20c%3F, so its slash opens no new segment and its question mark no
// query. Repeated friend ids are sent as given, a match offset of 0 is left out, and -3 follows
// the amount.
TEST_F(LeaderboardFixture, RequestsCarryTheKeyAsOneSegmentAndTheirQueryPairsInOrder) {
  using W = Leaderboard::QueryParams;
  struct Row {
    std::function<void()> call;
    std::string target;
  } const rows[] = {
      {[this] { leaderboard().fetchScore("weekly", "lv", onResult("r"), onFailure("r")); },
       "/leaderboard/1.0/weekly-lv"},
      {[this] { leaderboard().fetchScore("all-time", "a/b c?", onResult("r"), onFailure("r")); },
       "/leaderboard/1.0/all-time-a%2Fb%20c%3F"},
      {[this] {
         leaderboard().fetchScores({"a", "b", "a"}, "weekly", "lv", onResults("r"), onFailure("r"));
       },
       "/leaderboard/1.0/weekly-lv/query/friends?friends=a&friends=b&friends=a"},
      {[this] { leaderboard().queryScores(query("lv", W::WINDOW_TOP, 5), onResults("r"), onFailure("r")); },
       "/leaderboard/1.0/weekly-lv/query/top?amount=5"},
      {[this] { leaderboard().queryScores(query("lv", W::WINDOW_NEIGHBORS, 4), onResults("r"), onFailure("r")); },
       "/leaderboard/1.0/weekly-lv/query/neighbors?amount=4"},
      {[this] {
         // The window value 7, cast in, ends at the neighbors route. The limit is the largest
         // uint32_t; passed through a signed 32-bit integer on its way into the text it would come
         // out as -1.
         leaderboard().queryScores(query("lv", static_cast<W::WindowType>(7), 4294967295u), onResults("r"),
                                   onFailure("r"));
       },
       "/leaderboard/1.0/weekly-lv/query/neighbors?amount=4294967295"},
      {[this] { leaderboard().matchmake("weekly", "lv", 0, 3, onResults("r"), onFailure("r")); },
       "/leaderboard/1.0/weekly-lv/match?amount=3"},
      {[this] { leaderboard().matchmake("weekly", "lv", -3, 3, onResults("r"), onFailure("r")); },
       "/leaderboard/1.0/weekly-lv/match?amount=3&offset=-3"},
      {[this] { leaderboard().fetchLeaderboardIds(onIds("r"), onFailure("r")); }, "/leaderboard/1.0/types"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.target);
    // An answer left from the row before would end the wait at once, and lastQuery() would be read
    // too early.
    m_events.clear();
    row.call();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(row.target, lastQuery());
  }
  EXPECT_TRUE(submissionRequests().empty());  // an empty queue sends nothing
}

// A connected network raises a flag that adds nocache=1 to the next friends query sent without
// ids. A query that succeeds lowers the flag, even one that carried ids and so did not show it; a
// query that fails leaves it raised.
TEST_F(LeaderboardFixture, FriendsQueryAsksForFreshFriendsOnceAfterANetworkConnects) {
  // Frames are pumped after the post so that the event is delivered before the next query is
  // built.
  auto const connect = [this] {
    lang::event::post(vnt::friends::FriendsImpl::SOCIAL_NETWORK_CONNECTED, vnt::User::SOCIAL_NETWORK_FACEBOOK);
    pumpFrames(2);
  };
  std::string const path = "/leaderboard/1.0/weekly-lv/query/friends";
  // Waits for the answer before returning, because the flag is settled by the outcome and not by
  // sending. The wait uses EXPECT_TRUE since the fatal ASSERT macros need a function that returns
  // void.
  auto const friends = [this](std::vector<std::string> const& ids) {
    m_events.clear();
    leaderboard().fetchScores(ids, "weekly", "lv", onResults("f"), onFailure("f"));
    EXPECT_TRUE(waitForEvents(1));
    return lastQuery();
  };
  // Makes the object before the event is posted; a leaderboard created afterwards would not have
  // heard it.
  leaderboard();
  connect();
  EXPECT_EQ(path + "?nocache=1", friends({}));
  EXPECT_EQ(path, friends({}));

  // Ids sent instead; the answer still spends the flag.
  connect();
  EXPECT_EQ(path + "?friends=x", friends({"x"}));
  EXPECT_EQ(path, friends({}));

  // A failed query leaves it for the next one.
  connect();
  // The fault names the path without a query and still meets the request that carries nocache=1.
  // It is spent by that one request, so the repeat below succeeds.
  m_cloud.inject(testcloud::Fault("GET", path).fail(500));
  EXPECT_EQ(path + "?nocache=1", friends({}));
  EXPECT_EQ("failed", m_events.at(0).what);
  EXPECT_EQ(path + "?nocache=1", friends({}));
  EXPECT_EQ("results", m_events.at(0).what);
}

// Runs all ten faults against each of the five reads, 50 cases. No read succeeds in this test, so
// fetchScore has no kept result to fall back on and must report the failure itself; a successful
// fetch added before the loops would change its outcome for several rows.
TEST_F(LeaderboardFixture, FailuresMapToTheirCodes) {
  struct Fault {
    std::string name;
    // Receives the path of the operation under test. Rows that fault the wildcard path or the log
    // ignore it.
    std::function<void(std::string const& path)> arm;
    Leaderboard::ErrorCode code;
  };
  // Thrown by a game's log listener as the reply comes in: not vnt::Exception.
  std::unique_ptr<testsupport::ThrowingLog> throwing;
  std::vector<Fault> const faults = {
      {"404", [this](std::string const& p) { m_cloud.inject(testcloud::Fault("GET", p).fail(404)); },
       Leaderboard::ERROR_NOT_FOUND},
      {"400", [this](std::string const& p) { m_cloud.inject(testcloud::Fault("GET", p).fail(400)); },
       Leaderboard::ERROR_BAD_REQUEST},
      {"403", [this](std::string const& p) { m_cloud.inject(testcloud::Fault("GET", p).fail(403)); },
       Leaderboard::ERROR_OTHER},
      {"500", [this](std::string const& p) { m_cloud.inject(testcloud::Fault("GET", p).fail(500)); },
       Leaderboard::ERROR_OTHER},
      {"closed",
       [this](std::string const& p) { m_cloud.inject(testcloud::Fault("GET", p).damage(testcloud::Fault::DROP)); },
       Leaderboard::ERROR_NETWORK},
      {"204",
       [this](std::string const&) { m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").answer(204, "")); },
       Leaderboard::ERROR_OTHER},
      {"unreadable",
       [this](std::string const&) {
         // Valid JSON of the wrong shape: scores is a number where a list belongs, so it is
         // reading the reply that fails, not parsing it.
         m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").answer(200, R"({"scores":7})"));
       },
       Leaderboard::ERROR_OTHER},
      {"past the service's reply limit",
       [this](std::string const&) {
         // Sized from the limit constant itself, so the row follows a changed limit. Breaking the
         // limit counts as ERROR_NETWORK, like a dropped connection, while a complete but
         // unreadable reply counts as ERROR_OTHER.
         m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*")
                            .answer(200, testsupport::tinyValuesJson(VNT_REPLY_LIMIT_LEADERBOARD_BYTES)));
       },
       Leaderboard::ERROR_NETWORK},
      {"std exception",
       [&](std::string const&) {
         // Throws from the log record that starts with "Response: ", while the reply is being
         // handled. The failure callback still has to come, with ERROR_OTHER.
         throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::LENGTH_ERROR));
       },
       Leaderboard::ERROR_OTHER},
      {"non-std exception",
       [&](std::string const&) {
         throwing.reset(new testsupport::ThrowingLog("Response: ", ThrowingLog::GAME_FAILURE));
       },
       Leaderboard::ERROR_OTHER},
  };
  struct Operation {
    std::string path;
    std::function<void()> call;
  };
  std::vector<Operation> const operations = {
      {"/leaderboard/1.0/weekly-lv",
       [this] { leaderboard().fetchScore("weekly", "lv", onResult("op"), onFailure("op")); }},
      {"/leaderboard/1.0/weekly-lv/query/friends",
       [this] { leaderboard().fetchScores({}, "weekly", "lv", onResults("op"), onFailure("op")); }},
      {"/leaderboard/1.0/weekly-lv/query/top",
       [this] {
         leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_TOP, 1), onResults("op"),
                                   onFailure("op"));
       }},
      {"/leaderboard/1.0/weekly-lv/match",
       [this] { leaderboard().matchmake("weekly", "lv", 1, 1, onResults("op"), onFailure("op")); }},
      {"/leaderboard/1.0/types", [this] { leaderboard().fetchLeaderboardIds(onIds("op"), onFailure("op")); }},
  };
  for (Operation const& operation : operations) {
    for (Fault const& fault : faults) {
      SCOPED_TRACE(operation.path + " " + fault.name);
      m_events.clear();
      fault.arm(operation.path);
      operation.call();
      ASSERT_TRUE(waitForEvents(1));
      // Extra frames give a second callback the time to show up; the count after them proves that
      // the failure was reported once.
      pumpFrames(3);
      ASSERT_EQ(1u, m_events.size());
      EXPECT_EQ("failed", m_events[0].what);
      EXPECT_EQ(fault.code, m_events[0].code);
      // The listener must go before the next case. Left in place after the last fault it would
      // throw into the next operation's 404 as well, and ERROR_OTHER would arrive where
      // ERROR_NOT_FOUND is expected.
      throwing.reset();
    }
  }
}

// A reply far past what the service answers (15 MiB of tiny values) ends at the
// service's limit: no seconds of parsing, no gigabytes.
TEST_F(LeaderboardFixture, AHugeReplyFailsFastWithinBoundedMemory) {
  // 15 << 20 is 15728640 bytes.
  m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").answer(200, testsupport::tinyValuesJson(15 << 20)));
  testsupport::LogCapture log;
  // A peak only rises, so the difference taken later is what this call adds above the highest
  // point the process had reached before it.
  long long const peakBefore = testsupport::peakResidentBytes();
  auto const workBefore = testsupport::processorTime();
  // Measured apart because waitForEvents pumps frames on this thread and uses processor time for
  // as long as it waits.
  auto const pumpingBefore = testsupport::threadProcessorTime();
  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(1));
  // The call's work, without this thread's pumping, which grows with the wait.
  auto const work = (testsupport::processorTime() - workBefore) - (testsupport::threadProcessorTime() - pumpingBefore);
  EXPECT_LT(work, std::chrono::seconds(10));
  // 256ll << 20 is 268435456 bytes, about 17 times the size of the reply.
  EXPECT_LT(testsupport::peakResidentBytes() - peakBefore, 256ll << 20);
  EXPECT_EQ("failed", m_events[0].what);
  EXPECT_EQ(Leaderboard::ERROR_NETWORK, m_events[0].code);
  std::string const failure =
      "Response: failed: Reply body larger than " + std::to_string(VNT_REPLY_LIMIT_LEADERBOARD_BYTES) + " bytes";
  // The message is built from the same constant as the limit, and exactly one record may hold it,
  // so the reply was stopped by size and reported once.
  EXPECT_EQ(1u, log.containing(failure).size()) << log.allText();
}

// A refused read still sends queued scores first, which the second POST shows. After that the
// queue is empty, so the calls in the table must cause no request of any kind.
TEST_F(LeaderboardFixture, InvalidArgumentsFailWithoutARequestButStillSendTheQueue) {
  // A score kept in the queue by an unavailable service.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute());
  // Both callbacks are empty, so the 503 adds no event and the wait further down counts only the
  // refused fetch.
  leaderboard().submitScore(score("lv", 1), Leaderboard::SubmitSuccess(), Leaderboard::Failure());
  // The next call may start only once the first POST has arrived; otherwise the injected 503 might
  // meet a different send.
  ASSERT_TRUE(identitytest::pumpUntil([this] { return submissionRequests().size() == 1; }));

  leaderboard().fetchScore("weekly", "", onResult("empty level"), onFailure("empty level"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(Leaderboard::ERROR_BAD_REQUEST, m_events[0].code);
  EXPECT_EQ(2u, submissionRequests().size());
  // Two POSTs but one submission: the 503 was given before the service's route took the body.
  EXPECT_EQ(1u, service().submissions().size());

  using W = Leaderboard::QueryParams;
  std::vector<std::function<void()>> const calls = {
      [this] { leaderboard().fetchScore("", "lv", onResult("x"), onFailure("x")); },
      [this] { leaderboard().fetchScores({"a"}, "weekly", "", onResults("x"), onFailure("x")); },
      [this] { leaderboard().queryScores(query("lv", W::WINDOW_TOP, 0), onResults("x"), onFailure("x")); },
      [this] { leaderboard().queryScores(query("", W::WINDOW_TOP, 3), onResults("x"), onFailure("x")); },
      [this] { leaderboard().matchmake("weekly", "lv", 2, 0, onResults("x"), onFailure("x")); },
      [this] { leaderboard().submitScore(score("", 3), onSubmitted("x"), onFailure("x")); },
      [this] { leaderboard().submitScore(score("lv", -1), onSubmitted("x"), onFailure("x")); },
      [this] { leaderboard().submitScores({}, onSubmitted("x"), onFailure("x")); },
      // One bad score refuses the list: its 4xx would drop the other scores.
      [this] {
        leaderboard().submitScores({score("lv", 4), score("", 5)}, onSubmitted("x"), onFailure("x"));
      },
  };
  // Counts the requests of all methods, POSTs included, so the comparison after the loop also
  // rules out a submission.
  size_t const gets = m_cloud.requests().size();
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    m_events.clear();
    calls[i]();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ("failed", m_events[0].what);
    EXPECT_EQ(Leaderboard::ERROR_BAD_REQUEST, m_events[0].code);
  }
  pumpFrames();
  EXPECT_EQ(1u, m_events.size());
  EXPECT_EQ(gets, m_cloud.requests().size());
  // None of the refused scores may be stored either, including the valid one with 4 points that
  // shared a list with a bad one.
  EXPECT_TRUE(readFile().getArray("scoresToSend").empty());
}

// The last good result for a level is kept and handed out when a later fetch fails, the caller
// being told "result" as usual. A 404 or a 400 is an answer about the level itself and is reported
// as a failure in spite of the kept result.
TEST_F(LeaderboardFixture, FetchScoreFallsBackToTheLastResultUnlessTheLevelIsRefused) {
  // The account is alone on the level, so the result that gets kept has 50 points and rank 1; the
  // cached rows look for exactly these numbers.
  leaderboard().submitScore(score("lv", 50), onSubmitted("submit"), onFailure("submit"));
  leaderboard().fetchScore("weekly", "lv", onResult("fresh"), onFailure("fresh"));
  ASSERT_TRUE(waitForEvents(2));
  ASSERT_EQ("result", m_events[1].what);

  std::string const path = "/leaderboard/1.0/weekly-lv";
  struct Row {
    std::string name;
    std::function<void()> arm;
    std::string outcome;  // "cached", or the failure code
  };
  std::vector<Row> const rows = {
      {"500", [&] { m_cloud.inject(testcloud::Fault("GET", path).fail(500)); }, "cached"},
      {"closed",
       [this] { m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").damage(testcloud::Fault::DROP)); },
       "cached"},
      {"204", [this] { m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").answer(204, "")); }, "cached"},
      {"no score",
       [this] { m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").answer(200, R"({"scores":[]})")); },
       "cached"},
      {"unreadable", [this] { m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").answer(200, "[")); },
       "cached"},
      {"404", [&] { m_cloud.inject(testcloud::Fault("GET", path).fail(404)); }, "0"},
      {"400", [&] { m_cloud.inject(testcloud::Fault("GET", path).fail(400)); }, "1"},
  };
  // The ASSERT macros return from this lambda only, so a row that fails does not stop the rows
  // after it.
  auto const check = [&](Row const& row) {
    SCOPED_TRACE(row.name);
    m_events.clear();
    row.arm();
    leaderboard().fetchScore("weekly", "lv", onResult("again"), onFailure("again"));
    ASSERT_TRUE(waitForEvents(1));
    pumpFrames(3);
    ASSERT_EQ(1u, m_events.size());
    if (row.outcome == "cached") {
      ASSERT_EQ("result", m_events[0].what);
      EXPECT_EQ(50, m_events[0].results.at(0).getScore().getPoints());
      EXPECT_EQ(1, m_events[0].results.at(0).getRank());
    } else {
      EXPECT_EQ("failed", m_events[0].what);
      // Codes are compared as text: a 404 must arrive as 0, the value of ERROR_NOT_FOUND, and a
      // 400 as 1, the value of ERROR_BAD_REQUEST.
      EXPECT_EQ(row.outcome, std::to_string(m_events[0].code));
    }
  };
  for (Row const& row : rows) check(row);

  // The kept result outlives the leaderboard: the next one reads it from the file.
  m_leaderboard.reset();
  // Runs after the 404 and 400 rows, so it also shows that a refusal does not erase the kept
  // result.
  check(rows[0]);
  // Another level has nothing to fall back on.
  m_events.clear();
  // The level "other" was never fetched, so the 500 comes through as ERROR_OTHER where "lv" would
  // have answered from the kept result.
  m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/weekly-other").fail(500));
  leaderboard().fetchScore("weekly", "other", onResult("other"), onFailure("other"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(Leaderboard::ERROR_OTHER, m_events[0].code);
}

// One submitScores call gives one POST and one callback for its three scores. The scores "d" and
// "e" are submitted without waiting in between and still travel in a POST of their own each.
TEST_F(LeaderboardFixture, QueuedScoresGoOutBackToBackInOneEncryptedPost) {
  testsupport::LogCapture logs;
  leaderboard().submitScores({score("a", 1), score("b", 2), score("c", 3)}, onSubmitted("three"), onFailure("three"));
  ASSERT_TRUE(waitForEvents(1));
  leaderboard().submitScore(score("d", 4), onSubmitted("d"), onFailure("d"));
  leaderboard().submitScore(score("e", 5), onSubmitted("e"), onFailure("e"));
  ASSERT_TRUE(waitForEvents(3));
  pumpFrames();
  ASSERT_EQ(3u, m_events.size());
  EXPECT_EQ("three:submitted d:submitted e:submitted", m_events[0].call + ":" + m_events[0].what + " " +
                                                           m_events[1].call + ":" + m_events[1].what + " " +
                                                           m_events[2].call + ":" + m_events[2].what);

  auto const requests = submissionRequests();
  ASSERT_EQ(3u, requests.size());
  // The plain body is the score objects written one after the other, with no brackets around them
  // and no commas between them.
  std::string const plain = R"({"level":"a","score":{"points":1}})"
                            R"({"level":"b","score":{"points":2}})"
                            R"({"level":"c","score":{"points":3}})";
  // The access token opens the body, so it must still be the one in use when the POST went out. No
  // login happens in between here.
  std::string const token = m_identity->getAccessToken();
  std::string text;
  ASSERT_TRUE(testcloud::decryptScores(requests[0].body, token, text));
  EXPECT_EQ(plain, text);
  EXPECT_EQ("1", requests[0].header("EM"));
  EXPECT_EQ("application/json", requests[0].header("Content-type"));
  EXPECT_TRUE(requests[0].query.empty());
  auto const submissions = service().submissions();
  EXPECT_EQ(std::vector<std::string>{R"({"level":"d","score":{"points":4}})"}, submissions.at(1));
  EXPECT_EQ(std::vector<std::string>{R"({"level":"e","score":{"points":5}})"}, submissions.at(2));
  // Waits instead of reading once, because the file may be rewritten only after the callbacks have
  // run.
  EXPECT_TRUE(waitForQueueInFile(0));

  // Neither the token nor a score in plain reaches a log record.
  EXPECT_FALSE(logs.startingWith("Request: POST").empty());
  for (std::string const& line : logs.lines()) {
    EXPECT_EQ(std::string::npos, line.find(token)) << line;
    EXPECT_EQ(std::string::npos, line.find(R"("points":)")) << line;
  }
}

// A 403 on a submission refuses everything queued, the older score included, and reports
// ERROR_BAD_REQUEST. The same status on a read gives ERROR_OTHER.
TEST_F(LeaderboardFixture, RefusedSubmissionDropsTheWholeQueue) {
  // Kept by an unavailable service, without a failure callback to spend.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute());
  leaderboard().submitScore(score("kept", 1), onSubmitted("kept"), Leaderboard::Failure());
  ASSERT_TRUE(waitForQueueInFile(1));

  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(403).beforeRoute());
  leaderboard().submitScore(score("refused", 2), onSubmitted("refused"), onFailure("refused"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ("failed", m_events[0].what);
  EXPECT_EQ(Leaderboard::ERROR_BAD_REQUEST, m_events[0].code);
  EXPECT_TRUE(waitForQueueInFile(0));

  // A successful id list sends whatever is still queued. The number of submissions staying at two
  // therefore shows that the refused scores are gone from memory as well as from the file.
  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(2));
  pumpFrames();
  EXPECT_EQ(2u, m_events.size());  // "kept" never reports
  EXPECT_EQ(2u, submissionRequests().size());
}

// Callbacks are used up by the first outcome they can report. The failure of "a" spends its pair,
// while "b" has no failure callback and keeps its success callback until a send succeeds.
TEST_F(LeaderboardFixture, UnavailableSubmissionIsSentAgainByTheNextFetchAndReportedOnce) {
  // Two uses: one for the POST of "a" and one for the POST after "b" is added. The third POST,
  // made by the fetch, gets through.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute().times(2));
  leaderboard().submitScore(score("a", 1), onSubmitted("a"), onFailure("a"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(Leaderboard::ERROR_NETWORK, m_events[0].code);
  leaderboard().submitScore(score("b", 2), onSubmitted("b"), Leaderboard::Failure());
  ASSERT_TRUE(waitForQueueInFile(2));

  // The queue is sent before the read goes out, so "b" is reported ahead of the result, and the
  // result already holds the 1 point just submitted for "a". That score itself is not reported a
  // second time.
  leaderboard().fetchScore("weekly", "a", onResult("fetch"), onFailure("fetch"));
  ASSERT_TRUE(waitForEvents(3));
  pumpFrames();
  ASSERT_EQ(3u, m_events.size());
  EXPECT_EQ("b", m_events[1].call);
  EXPECT_EQ("submitted", m_events[1].what);
  EXPECT_EQ("result", m_events[2].what);
  EXPECT_EQ(1, m_events[2].results.at(0).getScore().getPoints());
  EXPECT_EQ(3u, submissionRequests().size());
  EXPECT_EQ(
      (std::vector<std::string>{R"({"level":"a","score":{"points":1}})", R"({"level":"b","score":{"points":2}})"}),
      service().submissions().at(0));
}

// Failing to send the queue, even by an exception out of a log listener, must not swallow the read
// that caused the send: its failure callback still runs, once. The id list has no row because it
// does not send the queue ahead of its own request.
TEST_F(LeaderboardFixture, AReadStillAnswersWhenSendingTheQueuedScoresThrows) {
  // Each read sends the queued scores first; the queue's file fails here.
  auto const unusable = makeFileUnusable();
  ASSERT_TRUE(unusable);
  struct Row {
    char const* name;
    std::function<void()> call;
  } const rows[] = {
      {"fetchScore", [this] { leaderboard().fetchScore("weekly", "lv", onResult("op"), onFailure("op")); }},
      {"fetchScores", [this] { leaderboard().fetchScores({}, "weekly", "lv", onResults("op"), onFailure("op")); }},
      {"queryScores",
       [this] {
         leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_TOP, 1), onResults("op"),
                                   onFailure("op"));
       }},
      {"matchmake", [this] { leaderboard().matchmake("weekly", "lv", 1, 1, onResults("op"), onFailure("op")); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_events.clear();
    // Thrown by a game's log listener from the record of that failure.
    testsupport::ThrowingLog throwing("The scores file", ThrowingLog::LENGTH_ERROR);
    row.call();
    ASSERT_TRUE(waitForEvents(1));
    pumpFrames(3);
    ASSERT_EQ(1u, m_events.size());
    EXPECT_EQ("failed", m_events[0].what);
    EXPECT_EQ(Leaderboard::ERROR_OTHER, m_events[0].code);
    // Confirms that the listener did throw; ERROR_OTHER alone could have another cause.
    EXPECT_TRUE(throwing.thrown());
  }
}

// Writes the file as an earlier run would have left it. Creating the leaderboard and pumping
// frames sends nothing; only a call does.
TEST_F(LeaderboardFixture, ScoresInTheFileGoOutWithTheFirstTaskAfterARestart) {
  util::JSON file;
  std::vector<util::JSON> queue;
  for (auto const& s : {score("x", 7), score("y", 8)}) {
    util::JSON entry;
    // Each queue entry holds the score as a string of JSON, not as a nested object.
    entry["score"] = s.toString();
    queue.push_back(entry);
  }
  file["scoresToSend"] = queue;
  file["cachedScores"] = std::vector<util::JSON>();
  writeFile(file.toString(false));

  leaderboard();
  pumpFrames();
  EXPECT_TRUE(submissionRequests().empty());
  // A failed id list sends nothing.
  m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/types").fail(500));
  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_TRUE(submissionRequests().empty());

  // The level "x" is empty on the service until the queued scores are posted. Finding the account
  // in this result shows that the POST came before the GET.
  leaderboard().queryScores(query("x", Leaderboard::QueryParams::WINDOW_TOP, 5), onResults("top"), onFailure("top"));
  ASSERT_TRUE(waitForEvents(2));
  pumpFrames();
  EXPECT_EQ(2u, m_events.size());
  ASSERT_EQ(1u, service().submissions().size());
  EXPECT_EQ(
      (std::vector<std::string>{R"({"level":"x","score":{"points":7}})", R"({"level":"y","score":{"points":8}})"}),
      service().submissions()[0]);
  EXPECT_EQ(std::vector<std::string>{m_account}, accountsOf(m_events[1].results));
  EXPECT_TRUE(readFile().getArray("scoresToSend").empty());
}

// The queue survives because a refusal that follows a token change is reported as ERROR_NETWORK
// and not taken as a verdict on the scores. Treated as an ordinary refusal, it would have dropped
// them.
TEST_F(LeaderboardFixture, RefusalOfARepeatUnderARenewedTokenKeepsTheQueue) {
  // The first POST meets 401; the client logs in again and repeats the body,
  // still encrypted under the old token, which the service cannot read.
  m_cloud.identity().revokeAccessTokens();
  leaderboard().submitScore(score("lv", 9), onSubmitted("s"), onFailure("s"));
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(Leaderboard::ERROR_NETWORK, m_events[0].code);
  // The POST answered with 401 and its repeat; neither leaves a submission at the service.
  EXPECT_EQ(2u, submissionRequests().size());
  EXPECT_TRUE(service().submissions().empty());

  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(2));
  // The submission has already reported its failure and has no callback left, so its arrival is
  // watched at the service.
  ASSERT_TRUE(identitytest::pumpUntil([this] { return service().submissions().size() == 1; }));
  EXPECT_EQ(std::vector<std::string>{R"({"level":"lv","score":{"points":9}})"}, service().submissions()[0]);
}

// The scores file only backs up what the object holds in memory: submitting, fetching and listing
// give the same answers without it, and the loss shows in the log alone.
TEST_F(LeaderboardFixture, UnwritableFileChangesNoOutcome) {
  auto const unusable = makeFileUnusable();
  ASSERT_TRUE(unusable);
  testsupport::LogCapture logs;

  leaderboard().submitScore(score("lv", 3), onSubmitted("submit"), onFailure("submit"));
  leaderboard().fetchScore("weekly", "lv", onResult("fetch"), onFailure("fetch"));
  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(3));
  pumpFrames();
  ASSERT_EQ(3u, m_events.size());
  EXPECT_EQ("submitted", m_events[0].what);
  EXPECT_EQ("result", m_events[1].what);
  EXPECT_EQ("ids", m_events[2].what);
  // Destroying the object comes before reading the log, since its destructor tries a last write
  // and records the failure.
  m_leaderboard.reset();
  EXPECT_FALSE(logs.startingWith("The scores file was not written").empty());
}

// A destructor that waited for the reply would take up to 60 seconds; the limit of 5 tells the two
// apart. The calls still waiting behind the stalled POST are dropped without a callback, but their
// scores stay in the file.
TEST_F(LeaderboardFixture, DestroyedWithAStalledSubmissionReturnsAtOnceAndTheNextOneSendsTheScores) {
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).delay(std::chrono::seconds(60)));
  leaderboard().submitScore(score("first", 1), onSubmitted("first"), onFailure("first"));
  // The POST must be at the cloud before the next two calls are made, so that they line up behind
  // it.
  ASSERT_TRUE(identitytest::pumpUntil([this] { return submissionRequests().size() == 1; }));
  leaderboard().submitScore(score("second", 2), onSubmitted("second"), onFailure("second"));
  leaderboard().fetchScore("weekly", "first", onResult("fetch"), onFailure("fetch"));

  auto const start = std::chrono::steady_clock::now();
  m_leaderboard.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  pumpFrames(20);
  EXPECT_TRUE(m_events.empty());
  EXPECT_EQ(1u, submissionRequests().size());

  // The new object sends both scores in one POST. "first" goes out again because the stalled
  // attempt brought no answer that would have taken it off the queue.
  leaderboard().matchmake("weekly", "first", 0, 1, onResults("match"), onFailure("match"));
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ(2u, submissionRequests().size());
  // Looks at the latest submission only, whatever became of the stalled one.
  EXPECT_EQ((std::vector<std::string>{R"({"level":"first","score":{"points":1}})",
                                      R"({"level":"second","score":{"points":2}})"}),
            service().submissions().back());
}

TEST_F(LeaderboardFixture, DestroyedWithEachKindOfReadHeldReturnsAtOnceAndCallsNothing) {
  struct Row {
    char const* call;
    std::function<void()> start;
  };
  std::vector<Row> const rows = {
      {"fetchScore", [this] { leaderboard().fetchScore("weekly", "lv", onResult("r"), onFailure("r")); }},
      {"fetchScores", [this] { leaderboard().fetchScores({"a"}, "weekly", "lv", onResults("r"), onFailure("r")); }},
      {"queryScores",
       [this] {
         leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_TOP, 5), onResults("r"),
                                   onFailure("r"));
       }},
      {"matchmake", [this] { leaderboard().matchmake("weekly", "lv", 0, 1, onResults("r"), onFailure("r")); }},
      {"fetchLeaderboardIds", [this] { leaderboard().fetchLeaderboardIds(onIds("r"), onFailure("r")); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.call);
    // Counts the GETs below the service's path; 17 is the length of "/leaderboard/1.0/".
    auto const reads = [this] {
      size_t n = 0;
      for (testsupport::Request const& r : m_cloud.requests())
        if (r.method == "GET" && r.path.compare(0, 17, "/leaderboard/1.0/") == 0) ++n;
      return n;
    };
    // Requests pile up over the rows, so each row waits for one more than were there when it
    // began.
    size_t const before = reads();
    m_cloud.inject(testcloud::Fault("GET", "/leaderboard/1.0/*").delay(std::chrono::seconds(60)));
    row.start();
    // The read has to be in flight before the object is destroyed, or the row would only test
    // dropping a call that had not started.
    ASSERT_TRUE(identitytest::pumpUntil([&] { return reads() == before + 1; }));

    auto const start = std::chrono::steady_clock::now();
    m_leaderboard.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    pumpFrames(20);
    // The events are not cleared between rows, so a late callback from an earlier row would be
    // caught here too.
    EXPECT_TRUE(m_events.empty());
    // Takes the 60 second delay away before the next row arms its own.
    m_cloud.clearFaults();
  }
}

// The level's scores on the service as "account:points", best first.
std::vector<std::string> standings(testcloud::LeaderboardServiceState& service, std::string const& level) {
  std::vector<std::string> rows;
  for (auto const& row : service.ranking(level)) rows.push_back(row.first + ":" + std::to_string(row.second.points));
  return rows;
}

// The queue is kept per account. A's waiting score must not go out while B is signed in, must not
// be lost when B's queue is refused, and must be credited to A once A returns.
TEST_F(LeaderboardFixture, QueuedScoresGoOutOnlyUnderTheirOwnAccountsToken) {
  // Account A's score waits for a service that is down.
  std::string const first = m_account;
  // Saved before the logout, because putting it back later is what makes the last login return to
  // account A instead of opening another.
  std::string const firstRefreshToken = identitytest::IdentityFixture::stored("VelkoIdentityRefreshToken");
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute());
  leaderboard().submitScore(score("lv", 5), onSubmitted("a"), onFailure("a"));
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_TRUE(waitForQueueInFile(1));

  // Account B signs in on the same identity: its refused score drops only its own
  // queue, and its accepted one goes out alone, under its token.
  m_identity->logout();
  ASSERT_EQ(1, login(*m_identity).successes);
  std::string const second = m_identity->getUserProfile().getAccountId();
  ASSERT_NE(first, second);
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(403).beforeRoute());
  leaderboard().submitScore(score("lv", 7), onSubmitted("b refused"), onFailure("b refused"));
  leaderboard().submitScore(score("lv", 1), onSubmitted("b"), onFailure("b"));
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ(Leaderboard::ERROR_BAD_REQUEST, m_events[1].code);
  EXPECT_EQ("submitted", m_events[2].what);
  // Expected order: A's failed POST, B's refused one, B's accepted one. The second opens with B's
  // token and holds only the 7 points, so A's score was not packed in with it.
  std::vector<testsupport::Request> const posts = submissionRequests();
  ASSERT_EQ(3u, posts.size());
  std::string text;
  ASSERT_TRUE(testcloud::decryptScores(posts[1].body, m_identity->getAccessToken(), text));
  EXPECT_EQ(R"({"level":"lv","score":{"points":7}})", text);
  EXPECT_EQ(std::vector<std::string>{second + ":1"}, standings(service(), "lv"));
  EXPECT_EQ(1, queuedInFile());  // A's file

  // A back: its score goes out with its next call, credited to it.
  m_identity->logout();
  // Has to be stored after the logout and before the login that reads it.
  vnt::storage::SecureStorage().set("VelkoIdentityRefreshToken", firstRefreshToken);
  ASSERT_EQ(1, login(*m_identity).successes);
  ASSERT_EQ(first, m_identity->getUserProfile().getAccountId());
  leaderboard().fetchScore("weekly", "lv", onResult("a fetch"), onFailure("a fetch"));
  ASSERT_TRUE(waitForEvents(4));
  ASSERT_EQ("result", m_events[3].what);
  EXPECT_EQ(5, m_events[3].results.at(0).getScore().getPoints());
  EXPECT_EQ((std::vector<std::string>{first + ":5", second + ":1"}), standings(service(), "lv"));
  EXPECT_EQ(0, queuedInFile());
  pumpFrames();
  EXPECT_EQ(4u, m_events.size());  // A's callbacks spent on the first failure
}

// Calls A made while an earlier one holds the worker come to the network after
// B signed in on the same identity: none is answered with what B's token reads.
TEST_F(LeaderboardFixture, ReadsCalledBeforeAnAccountSwitchAreNotAnsweredWithTheNextAccountsScores) {
  std::string const first = m_account;
  // Gives A a kept result of 5 points. B gets 9 on the same level later, so the number in the
  // answer tells whose score was read.
  service().putScore(first, "lv", rival(5));
  leaderboard().fetchScore("weekly", "lv", onResult("a kept"), onFailure("a kept"));
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ("result", m_events[0].what);

  std::string const types = "/leaderboard/1.0/types";
  m_cloud.inject(testcloud::Fault("GET", types).delay(milliseconds(3000)));
  leaderboard().fetchLeaderboardIds(onIds("held"), onFailure("held"));
  // Once the id list is in flight the worker is busy for about three seconds, and the two reads
  // that follow stay queued across the switch.
  ASSERT_TRUE(identitytest::pumpUntil([&] { return m_cloud.requestsTo("GET", types).size() == 1; }));
  leaderboard().fetchScore("weekly", "lv", onResult("a"), onFailure("a"));
  leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_NEIGHBORS, 3), onResults("a near"),
                            onFailure("a near"));
  m_identity->logout();
  ASSERT_EQ(1, login(*m_identity).successes);
  std::string const second = m_identity->getUserProfile().getAccountId();
  ASSERT_NE(first, second);
  service().putScore(second, "lv", rival(9));
  // Guards the setup: had the held call already finished, the reads could have run as A and the
  // test would show nothing.
  ASSERT_EQ(1u, m_events.size()) << "the switch took longer than the held call";

  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ("ids", m_events[1].what);
  ASSERT_EQ("result", m_events[2].what);  // A's kept result
  EXPECT_EQ(5, m_events[2].results.at(0).getScore().getPoints());
  EXPECT_EQ(first, m_events[2].results.at(0).getScore().getAccountId());
  EXPECT_EQ("failed", m_events[3].what);
  EXPECT_EQ(Leaderboard::ERROR_NETWORK, m_events[3].code);
  // A neighbors query has no kept result to answer from, so it fails with ERROR_NETWORK and must
  // not have been sent at all.
  EXPECT_TRUE(m_cloud.requestsTo("GET", "/leaderboard/1.0/weekly-lv/query/neighbors").empty());
}

TEST_F(LeaderboardFixture, TwoLeaderboardsOfOneAccountKeepEachOthersScores) {
  // Whether each one posts its score or one send claims both depends on when the
  // other's score lands in the file: every post fails until both sends are over.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute().always());
  std::unique_ptr<Leaderboard> other(new Leaderboard(m_identity.get()));
  leaderboard().submitScore(score("a", 1), onSubmitted("a"), onFailure("a"));
  // Without a failure callback "b" stays silent, so the single event awaited next can only belong
  // to "a".
  other->submitScore(score("b", 2), onSubmitted("b"), Leaderboard::Failure());
  // Answered once this one's send is settled, or at once when the other's send holds it.
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ("failed", m_events[0].what);
  EXPECT_EQ(Leaderboard::ERROR_NETWORK, m_events[0].code);
  // Each one wrote its score beside the other's.
  EXPECT_TRUE(waitForQueueInFile(2));
  other.reset();  // joins its worker: its send, if any, is over
  EXPECT_LE(submissionRequests().size(), 2u);  // at most one send each
  EXPECT_EQ(2, queuedInFile());
  m_cloud.clearFaults();

  // The remaining object sends both scores from the shared file in one submission, including the
  // one it did not queue itself.
  leaderboard().queryScores(query("a", Leaderboard::QueryParams::WINDOW_TOP, 5), onResults("top"), onFailure("top"));
  ASSERT_TRUE(waitForEvents(2));
  ASSERT_EQ(1u, service().submissions().size());
  std::vector<std::string> sent = service().submissions()[0];
  std::sort(sent.begin(), sent.end());  // the two wrote in either order
  EXPECT_EQ(
      (std::vector<std::string>{R"({"level":"a","score":{"points":1}})", R"({"level":"b","score":{"points":2}})"}),
      sent);
  EXPECT_EQ(0, queuedInFile());
  pumpFrames();
  EXPECT_EQ(2u, m_events.size());  // "b" belonged to the leaderboard that is gone
}

// A score its file cannot take is never answered as kept: its failure says
// ERROR_OTHER, and the score still goes out with the next send of this object.
TEST_F(LeaderboardFixture, AScoreItsFileCannotStoreIsNeverAnsweredAsKeptAndGoesOutWithTheNextSend) {
  std::string const lockPath = io::AppDataOutputStream::path() + "/" + fileName() + ".lock";
  std::string const aside = io::AppDataOutputStream::path() + "/aside";
  struct Row {
    char const* name;
    std::function<std::shared_ptr<void>()> make;  // the condition, while the result lives
  };
  std::vector<Row> const rows = {
      {"full disk", [] { return std::make_shared<testsupport::FileSizeLimitZero>(); }},
      {"lock held by another holder",
       [this] { return std::shared_ptr<io::AppDataFileLock>(new io::AppDataFileLock(fileName())); }},
      {"lock file a directory",
       [lockPath] {
         ::unlink(lockPath.c_str());
         // The unlink comes first because mkdir fails if a lock file from an earlier row is still
         // there.
         EXPECT_EQ(0, ::mkdir(lockPath.c_str(), 0700));
         // A shared_ptr with a null pointer still runs its deleter when the last copy goes, so
         // this serves as a guard that removes the directory at the end of the block.
         return std::shared_ptr<void>(nullptr, [lockPath](void*) { ::rmdir(lockPath.c_str()); });
       }},
      {"lock file a symlink to a directory",
       [lockPath, aside] {
         ::unlink(lockPath.c_str());
         EXPECT_EQ(0, ::mkdir(aside.c_str(), 0700));
         EXPECT_EQ(0, ::symlink(aside.c_str(), lockPath.c_str()));
         // The link is removed before the directory it points to, which leaves the lock path free
         // for a normal file again.
         return std::shared_ptr<void>(nullptr, [lockPath, aside](void*) {
           ::unlink(lockPath.c_str());
           ::rmdir(aside.c_str());
         });
       }},
  };
  int n = 0;
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    m_events.clear();
    m_cloud.clearRequests();
    // The levels run from lv0 to lv3, so a score left over from one row cannot pass for the score
    // of another.
    std::string const level = "lv" + std::to_string(n++);
    m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute());
    {
      // Ends with the inner block, after the failure has been seen; the sends that follow run
      // without the obstacle.
      std::shared_ptr<void> const condition = row.make();
      leaderboard().submitScore(score(level, 3), onSubmitted("submit"), onFailure("submit"));
      ASSERT_TRUE(identitytest::pumpUntil([this] { return !m_events.empty(); }, std::chrono::seconds(120)));
      ASSERT_EQ("failed", m_events[0].what);
      EXPECT_EQ(Leaderboard::ERROR_OTHER, m_events[0].code);
    }
    // The next send carries it, whether the file takes it by then or not.
    leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
    size_t const before = service().submissions().size();
    ASSERT_TRUE(identitytest::pumpUntil([&] { return service().submissions().size() > before; },
                                        std::chrono::seconds(120)));
    // The POST that met the 503 and the one that carried the score.
    EXPECT_EQ(2u, submissionRequests().size());
    EXPECT_EQ(std::vector<std::string>{R"({"level":")" + level + R"(","score":{"points":3}})"},
              service().submissions().back());
    EXPECT_TRUE(waitForQueueInFile(0));
    // Destroyed before the count, so no further callback can arrive, and the next row starts with
    // an object that holds nothing in memory.
    m_leaderboard.reset();
    ASSERT_EQ(2u, m_events.size());  // the submission answered once, and the ids
    EXPECT_EQ("ids", m_events[1].call);
  }
}

// Two leaderboards of one account submitting at once, with the service slow
// enough that their sends overlap: every score is posted once, every call
// answered once.
TEST_F(LeaderboardFixture, TwoOnlineLeaderboardsOfOneAccountPostEachScoreOnceAndAnswerEveryCall) {
  int const perBoard = 6;
  // With 6 calls per object this slows up to 24 posts, twice the number of submit calls.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).delay(milliseconds(100)).times(4 * perBoard));
  std::unique_ptr<Leaderboard> other(new Leaderboard(m_identity.get()));
  for (int i = 0; i < perBoard; ++i) {
    std::string const a = "a" + std::to_string(i);
    std::string const b = "b" + std::to_string(i);
    leaderboard().submitScore(score(a, i), onSubmitted(a), onFailure(a));
    other->submitScore(score(b, i), onSubmitted(b), onFailure(b));
  }
  ASSERT_TRUE(waitForEvents(2 * perBoard));
  // Scores another writer's send held were answered as kept: a fetch sends them.
  leaderboard().fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  other->fetchLeaderboardIds(onIds("ids"), onFailure("ids"));
  ASSERT_TRUE(waitForEvents(2 * perBoard + 2));
  ASSERT_TRUE(waitForQueueInFile(0));
  pumpFrames();
  std::map<std::string, int> answers;
  for (Event const& e : m_events) {
    ++answers[e.call];
    if (e.call != "ids") {
      // Which of the two a call gets depends on how the sends overlap. ERROR_NETWORK means that
      // the score was kept for a later send; another code would be a real failure.
      EXPECT_TRUE(e.what == "submitted" || e.code == Leaderboard::ERROR_NETWORK) << e.call << " " << e.what;
    }
  }
  // Twelve submissions with names of their own, plus "ids", which both objects use and which is
  // therefore answered twice.
  EXPECT_EQ(static_cast<size_t>(2 * perBoard + 1), answers.size());
  for (auto const& a : answers) EXPECT_EQ(a.first == "ids" ? 2 : 1, a.second) << a.first;
  std::map<std::string, int> posted;
  // The score's own text serves as the key. It is unique because the levels differ, a3 against b3
  // for instance, so a count of 2 would mean that a score was posted twice.
  for (std::vector<std::string> const& submission : service().submissions())
    for (std::string const& text : submission) ++posted[text];
  EXPECT_EQ(static_cast<size_t>(2 * perBoard), posted.size());
  for (auto const& p : posted) EXPECT_EQ(1, p.second) << p.first;
  // ADD_FAILURE does not stop the test, so the whole picture of posts and answers is printed once
  // something has gone wrong.
  if (HasFailure()) {
    for (std::vector<std::string> const& submission : service().submissions()) {
      std::string line;
      for (std::string const& text : submission) line += text + " ";
      ADD_FAILURE() << "posted: " << line;
    }
    for (Event const& e : m_events) ADD_FAILURE() << e.call << " " << e.what << " " << e.code;
  }
}

// A game's log listener that throws something of no std type from the last
// record the destructor makes: nothing leaves it.
TEST_F(LeaderboardFixture, DestroyedWhileAListenerThrowsFromItsLastRecordReturns) {
  auto const unusable = makeFileUnusable();
  ASSERT_TRUE(unusable);
  // The 503 leaves a score in the queue, which gives the destructor something it still wants to
  // write.
  m_cloud.inject(testcloud::Fault("POST", SCORE_PATH).fail(503).beforeRoute());
  leaderboard().submitScore(score("lv", 1), onSubmitted("submit"), onFailure("submit"));
  ASSERT_TRUE(waitForEvents(1));
  // Installed only after the failure has been reported, so that earlier records with the same text
  // do not throw and the destructor's record is the one that does.
  testsupport::ThrowingLog throwing("The scores file was not written", ThrowingLog::GAME_FAILURE);
  m_leaderboard.reset();
  EXPECT_TRUE(throwing.thrown());
}

// Each callback may let the leaderboard go, or start the next call, from inside
// itself: a destroyed one reports nothing more and a call made inside runs.
TEST_F(LeaderboardFixture, TheGameMayDestroyTheLeaderboardOrCallAgainInsideEachCallback) {
  service().putScore("rival-1", "lv", rival(100));
  std::function<void()> react;
  // Takes the reaction out of the shared variable before running it. It therefore runs once, even
  // if further callbacks come, and the local copy stays alive while it destroys the leaderboard or
  // starts a call.
  auto reacting = [&] {
    std::function<void()> const once = react;
    react = nullptr;
    if (once) once();
  };
  struct Row {
    char const* call;
    std::function<void()> start;
  };
  std::vector<Row> const rows = {
      {"queryScores",
       [&] {
         leaderboard().queryScores(query("lv", Leaderboard::QueryParams::WINDOW_TOP, 2),
                                   [&](std::vector<Leaderboard::Result> const& r) {
                                     // The event is recorded before the reaction, so it is in
                                     // m_events even when the leaderboard is destroyed by the next
                                     // statement.
                                     onResults("r")(r);
                                     reacting();
                                   },
                                   onFailure("r"));
       }},
      {"submitScore",
       [&] {
         leaderboard().submitScore(score("lv", 5),
                                   [&] {
                                     onSubmitted("r")();
                                     reacting();
                                   },
                                   onFailure("r"));
       }},
      {"failure",
       [&] {
         // The empty leaderboard id is refused as an argument, so this failure arrives without a
         // reply from the cloud.
         leaderboard().fetchScore("", "lv", onResult("r"), [&](Leaderboard::ErrorCode code) {
           onFailure("r")(code);
           reacting();
         });
       }},
  };
  for (Row const& row : rows) {
    for (bool destroy : {true, false}) {
      SCOPED_TRACE(std::string(row.call) + (destroy ? " destroy" : " call again"));
      m_events.clear();
      if (destroy)
        react = [this] { m_leaderboard.reset(); };
      else
        react = [this] { leaderboard().fetchLeaderboardIds(onIds("again"), onFailure("again")); };
      row.start();
      ASSERT_TRUE(waitForEvents(1));
      EXPECT_EQ("r", m_events[0].call);
      if (destroy) {
        // Frames pumped after the destruction would bring out a callback that was still waiting;
        // the count must stay at one.
        pumpFrames(20);
        EXPECT_EQ(1u, m_events.size());
      } else {
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ("again", m_events[1].call);
        EXPECT_EQ("ids", m_events[1].what);
      }
    }
  }
}

}  // namespace
}  // namespace leaderboardtest
