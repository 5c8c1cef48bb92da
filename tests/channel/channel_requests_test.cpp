// channel::ChannelRequests against the test cloud's channel service: request
// targets, reply rules, failures, token masking and the object's release while
// exchanges run.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelRequests.h"
#include "lang/Ptr.h"
#include "lang/WorkerThreads.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/TcpServer.h"
#include "support/ThrowingLog.h"
#include "support/cloud/ChannelService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/ConfigurationService.h"
#include "vnt/Application.h"
#include "vnt/Configuration.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using channel::ChannelRequests;
using testsupport::pumpUntil;
using testsupport::ThrowingLog;

// Path prefix of the channel service. It separates channel requests from the configuration and
// token traffic that the same test cloud records.
std::string const ROOT = "/channel/1.2/";
std::string const GROUP = channel::DEFAULT_CHANNEL_GROUP_ID;

// The thread of the first call is remembered as the host for the rest of the process, and later
// calls are compared with it.
bool onHostThread() {
  static std::thread::id const host = std::this_thread::get_id();
  return std::this_thread::get_id() == host;
}

// What one request reported, and where.
struct Outcome {
  int successes = 0;
  int failures = 0;
  std::string text;
  // Starts at -1 so that a reported count of 0 can be told from no report.
  int count = -1;
  bool offHost = false;

  bool done() const { return successes + failures > 0; }
  void note() {
    if (!onHostThread()) offHost = true;
  }
  // The callbacks made here and below keep a pointer to this object. It must stay at its address,
  // and not be copied elsewhere, until the request has reported or been released.
  ChannelRequests::TextCallback onText() {
    return [this](std::string const& t) {
      note();
      ++successes;
      text = t;
    };
  }
  ChannelRequests::CountCallback onCount() {
    return [this](int c) {
      note();
      ++successes;
      count = c;
    };
  }
  ChannelRequests::Callback onDone() {
    return [this] {
      note();
      ++successes;
    };
  }
  ChannelRequests::Callback onFailure() {
    return [this] {
      note();
      ++failures;
    };
  }
};

// One of the six operations, started on a requests object.
using Operation = std::function<void(ChannelRequests&, Outcome&)>;

// Like its siblings below, it only packs up the call; nothing is sent until the result is invoked.
// The arguments are captured by value, so the operation can sit in a table long after they are
// gone.
Operation newVideos(std::string const& timestamp = "1350747588") {
  return [timestamp](ChannelRequests& r, Outcome& o) { r.getNewVideos(timestamp, o.onCount(), o.onFailure()); };
}
Operation videoList(std::string const& channelId = GROUP) {
  return [channelId](ChannelRequests& r, Outcome& o) { r.getVideosContent(channelId, o.onText(), o.onFailure()); };
}
Operation oneVideo(std::string const& videoId, std::string const& channelId = GROUP) {
  return [videoId, channelId](ChannelRequests& r, Outcome& o) {
    r.getSingleVideoContent(videoId, channelId, o.onText(), o.onFailure());
  };
}
Operation playbackStarted(std::string const& trackingQuery = "id=v42&src=feed") {
  return [trackingQuery](ChannelRequests& r, Outcome& o) {
    r.logVideoPlaybackStarted(trackingQuery, o.onDone(), o.onFailure());
  };
}
Operation playbackProgress(std::string const& videoId = "v42") {
  return [videoId](ChannelRequests& r, Outcome& o) {
    r.logVideoPlaybackProgress(videoId, channel::QUARTILE_TYPE_Q25, o.onDone(), o.onFailure());
  };
}
Operation frontUrl() {
  return [](ChannelRequests& r, Outcome& o) { r.getChannelFrontUrl(o.onText(), o.onFailure()); };
}

// Each test has its own cloud, signed-in identity and configuration. The cloud is declared first
// and therefore destroyed last, after the identity and settings that talk to it. Requests objects
// live in the test bodies and are gone by the time TearDown waits for their threads.
class ChannelRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vnt::Application::update();
    m_identity = testsupport::signedInIdentity(m_cloud);
  }
  void TearDown() override {
    // Requests of released objects end, and their threads are joined, before the
    // next test and before the process exits.
    EXPECT_TRUE(pumpUntil([] {
      lang::workers::reap();
      return lang::workers::liveThreads() == 0;
    }));
  }

  // Asked for anew on each use, because some tests replace m_identity halfway.
  vnt::IdentityBase* identity() { return m_identity->getIdentityBase(); }
  std::string token() { return identity()->getAccessTokenValue(); }

  // A fresh configuration of the cloud (its defaults plus `settings`) under a new
  // requests object; the view is 1280 by 720.
  lang::Ptr<ChannelRequests> makeRequests(std::map<std::string, std::string> const& settings = {},
                                          std::string const& locale = "de_DE") {
    // Nothing takes these defaults back, so they also hold for later calls in the same test. A row
    // that needs a setting off has to say so, as gamingOff does.
    for (auto const& setting : settings) testcloud::configurationService(m_cloud).setDefault(setting.first, setting.second);
    // A new configuration each time, so values fetched for an earlier requests object are not
    // carried over. m_config keeps a share for the test to read; tests about release must reset it
    // too.
    m_config = std::make_shared<channel::ChannelConfig>(std::make_shared<vnt::Configuration>(identity()));
    channel::ChannelConfig::Params params;
    params.width = 1280;
    params.height = 720;
    params.locale = locale;
    m_config->setParameters(params);
    return lang::Ptr<ChannelRequests>(new ChannelRequests(m_config, identity()));
  }

  // Runs one operation to its report, then a few more frames: exactly one report.
  Outcome run(ChannelRequests& requests, Operation const& operation) {
    // The callbacks point at this local, so the wait below has to see the report before it is
    // returned. A request still open after that would write to a dead object.
    Outcome outcome;
    operation(requests, outcome);
    EXPECT_TRUE(pumpUntil([&] { return outcome.done(); }));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(1, outcome.successes + outcome.failures);
    EXPECT_FALSE(outcome.offHost);
    return outcome;
  }

  // The targets of the requests that reached the channel service.
  std::vector<std::string> channelTargets() const {
    // Kept in order of arrival and with the query string, so a comparison covers the number of
    // requests, their order and each parameter.
    std::vector<std::string> targets;
    for (testsupport::Request const& request : m_cloud.requests())
      if (request.path.compare(0, ROOT.size(), ROOT) == 0) targets.push_back(request.target);
    return targets;
  }

  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
  std::shared_ptr<channel::ChannelConfig> m_config;
};

// Gaming addresses need two things at once: the feature enabled and a channel id equal to the
// configured group, case included. Otherwise the channel id has no influence on the address.
TEST_F(ChannelRequestsTest, EachRequestGoesToItsExactTarget) {
  struct Row {
    char const* name;
    std::map<std::string, std::string> settings;
    Operation operation;
    std::string target;  // "{c}": the common parameters; the token follows
  };
  std::map<std::string, std::string> const gamingOn = {{"channel.gvc.enabled", "1"}, {"channel.gvc.groupId", "Games"}};
  // Keeps the group id while switching the feature off, which shows that a matching group alone is
  // not enough.
  std::map<std::string, std::string> const gamingOff = {{"channel.gvc.enabled", "0"}, {"channel.gvc.groupId", "Games"}};
  std::vector<Row> const rows = {
      {"list", gamingOff, videoList(), ROOT + "content/videos?{c}"},
      {"list of any channel", gamingOff, videoList("other"), ROOT + "content/videos?{c}"},
      {"one video", gamingOff, oneVideo("v42"), ROOT + "content/videos/v42?{c}"},
      {"one video, empty id", gamingOff, oneVideo(""), ROOT + "content/videos?{c}"},
      {"gaming list", gamingOn, videoList("Games"), ROOT + "gaming/videos?{c}"},
      {"gaming video", gamingOn, oneVideo("v42", "Games"), ROOT + "gaming/videos/v42?{c}"},
      {"gaming on, group in other case", gamingOn, videoList("games"), ROOT + "content/videos?{c}"},
      {"gaming on, default group", gamingOn, oneVideo("v42"), ROOT + "content/videos/v42?{c}"},
      {"gaming off, gaming group", gamingOff, oneVideo("v42", "Games"), ROOT + "content/videos/v42?{c}"},
      {"new videos", gamingOff, newVideos(), ROOT + "content/videos/new?fromEpoch=1350747588&{c}"},
      {"new videos, time stamp read as a number", gamingOff, newVideos("1350747588&x=1#f"),
       ROOT + "content/videos/new?fromEpoch=1350747588&{c}"},
      {"playback started", gamingOff, playbackStarted(), ROOT + "analytics/videoPlaybackStarted?{c}&id=v42&src=feed"},
      {"playback progress", gamingOff, playbackProgress(), ROOT + "analytics/trackingEvent?&id=v42&event=Q25"},
  };
  // v42 is stored under both values of the flag, so the rows for content and for gaming both get a
  // 200 reply.
  testcloud::channelService(m_cloud).setVideo(false, "v42", "{}");
  testcloud::channelService(m_cloud).setVideo(true, "v42", "{}");
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Drops what the previous row sent; the comparison below expects exactly one channel request.
    m_cloud.clearRequests();
    lang::Ptr<ChannelRequests> requests = makeRequests(row.settings);
    std::string const common = m_config->getCommonRequestParams();
    // The same string is put into the expected target below, so an empty or incomplete one would
    // go unnoticed without these two checks.
    ASSERT_EQ(0u, common.find("on="));
    ASSERT_NE(std::string::npos, common.find("&sw=1280&sh=720"));
    Outcome const outcome = run(*requests, row.operation);
    EXPECT_EQ(1, outcome.successes);
    std::string target = row.target;
    // The playback progress row has no placeholder, as that request carries no common parameters.
    // For "one video" the result reads /channel/1.2/content/videos/v42?on=... followed by the
    // token.
    size_t const at = target.find("{c}");
    if (at != std::string::npos) target.replace(at, 3, common);
    EXPECT_EQ(std::vector<std::string>{target + "&accessToken=" + token()}, channelTargets());
  }
}

TEST_F(ChannelRequestsTest, FrontUrlCarriesLocaleAndTokenWithoutAnExchange) {
  struct Row {
    char const* locale;
    char const* sent;
  };
  // The placeholder platform prefers "en_EN".
  for (Row const& row : std::vector<Row>{{"", "en_EN"}, {"fr_FR", "fr_FR"}, {"x&y=z", "x%26y%3Dz"}}) {
    SCOPED_TRACE(row.locale);
    lang::Ptr<ChannelRequests> requests = makeRequests({}, row.locale);
    // Cleared after the object is made, so that everything the operation itself sends is looked at
    // below.
    m_cloud.clearRequests();
    Outcome const outcome = run(*requests, frontUrl());
    ASSERT_EQ(1, outcome.successes);
    EXPECT_EQ(m_cloud.url("/channelfront/1.2/cinemaPanel") + "?" + m_config->getCommonRequestParams() +
                  "&locale=" + row.sent + "&accessToken=" + token(),
              outcome.text);
    // Fetching the configuration is allowed; any other path would mean that the front page was
    // requested instead of its address being put together.
    for (testsupport::Request const& request : m_cloud.requests())
      EXPECT_EQ("/configuration/1.0/sessions/my", request.path);
  }
}

TEST_F(ChannelRequestsTest, NewItemsCountsOnlyANumber) {
  struct Row {
    char const* body;
    int count;
  };
  int const most = std::numeric_limits<int>::max();
  // Truncation can also give a plausible number: the low 32 bits of -4294967295 are 1, which would
  // show one new item.
  int const least = std::numeric_limits<int>::min();
  // Beyond int a count saturates: its low 32 bits would read as 0 or negative.
  std::vector<Row> const rows = {{R"({"newItems":7})", 7},
                                 {"", 0},
                                 {"[]", 0},
                                 {"[1,2]", 0},
                                 {R"({"other":3})", 0},
                                 {R"({"newItems":"5"})", 0},
                                 {R"({"newItems":-3})", -3},
                                 {R"({"newItems":2147483648})", most},
                                 {R"({"newItems":4294967296})", most},
                                 {R"({"newItems":1e308})", most},
                                 {R"({"newItems":-4294967295})", least}};
  lang::Ptr<ChannelRequests> requests = makeRequests();
  testcloud::channelService(m_cloud).setNewItems(3);
  // The service's regular reply comes first, as a baseline before the injected bodies.
  EXPECT_EQ(3, run(*requests, newVideos()).count);
  for (Row const& row : rows) {
    // Injected anew for each row, and limited to the channel paths so that it does not hit the
    // configuration fetch.
    m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(200, row.body));
    Outcome const outcome = run(*requests, newVideos());
    EXPECT_EQ(1, outcome.successes) << row.body;
    EXPECT_EQ(row.count, outcome.count) << row.body;
  }
}

TEST_F(ChannelRequestsTest, ContentRepliesArePassedOnUnparsed) {
  testcloud::channelService(m_cloud).setList(false, R"([{"id":"v1"}])");
  testcloud::channelService(m_cloud).setVideo(false, "v1", R"({"id":"v1"})");
  lang::Ptr<ChannelRequests> requests = makeRequests();
  EXPECT_EQ(R"([{"id":"v1"}])", run(*requests, videoList()).text);
  EXPECT_EQ(R"({"id":"v1"})", run(*requests, oneVideo("v1")).text);
  // A body that is not JSON still counts as success here, unlike for new videos, where the same
  // reply ends in failure. Parsing is left to the receiver.
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(200, "not json"));
  EXPECT_EQ("not json", run(*requests, videoList()).text);
}

// Only status 200 counts as success: 201 and 204 fail too, even for a logging call that needs no
// body. The last column tells failures that happened before anything was sent from those that came
// with a reply.
TEST_F(ChannelRequestsTest, EveryFaultEndsInTheFailureCallbackOnce) {
  struct Row {
    char const* name;
    // A function rather than a ready fault, so that it takes effect only after the row's sign-in
    // and configuration are done.
    std::function<void()> fault;
    Operation operation;
    size_t channelRequests;  // how many reached the service
  };
  std::vector<Row> const rows = {
      {"201", [&] { m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(201, "{}")); }, videoList(), 1},
      {"204", [&] { m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(204, "")); }, playbackStarted(), 1},
      {"500", [&] { m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(500, "service down")); },
       newVideos(), 1},
      {"404 of an unknown video", [] {}, oneVideo("missing"), 1},
      {"new videos, not JSON",
       [&] { m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(200, "{newItems:")); }, newVideos(), 1},
      {"revoked token: 401, not retried", [&] { m_cloud.identity().revokeAccessTokens(); }, playbackProgress(), 1},
      {"token cannot be renewed",
       [&] {
         // Dropping the token forces a renewal, and with every POST failing there is none. Without
         // a token the request must not go out at all, hence the 0.
         identity()->resetAccessToken();
         m_cloud.inject(testcloud::Fault("POST", "*").fail(500).beforeRoute().always());
       },
       newVideos(), 0},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows revoke or drop the token, so each one starts with a new sign-in.
    m_identity = testsupport::signedInIdentity(m_cloud);
    lang::Ptr<ChannelRequests> requests = makeRequests();
    requests->channelFrontUrl();  // the configuration is in before the fault
    // Runs after the configuration fetch and before the fault, so the count below belongs to the
    // operation alone.
    m_cloud.clearRequests();
    row.fault();
    Outcome const outcome = run(*requests, row.operation);
    EXPECT_EQ(1, outcome.failures);
    EXPECT_EQ(row.channelRequests, channelTargets().size());
    // A lasting fault would otherwise also break the sign-in that follows.
    m_cloud.clearFaults();
  }

  // A service that cannot be reached; so is the front page with no token to be had.
  testsupport::ClosedPort closed;
  // The last row left the identity without a token. A new one makes sure that the closed port is
  // what fails the next request.
  m_identity = testsupport::signedInIdentity(m_cloud);
  lang::Ptr<ChannelRequests> unreachable =
      makeRequests({{"channel.base_url", "http://127.0.0.1:" + std::to_string(closed.port()) + ROOT}});
  EXPECT_EQ(1, run(*unreachable, oneVideo("v1")).failures);
  // The front URL needs no exchange with the channel service, so the closed port alone would not
  // stop it. The missing token does.
  identity()->resetAccessToken();
  m_cloud.inject(testcloud::Fault("POST", "*").fail(500).beforeRoute().always());
  EXPECT_EQ(1, run(*unreachable, frontUrl()).failures);
}

TEST_F(ChannelRequestsTest, FailureRecordsCarryTheReplyBody) {
  testsupport::LogCapture log;
  lang::Ptr<ChannelRequests> requests = makeRequests();
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(503, "maintenance until noon"));
  run(*requests, newVideos());
  // The failure is answered first; its record follows on the worker.
  EXPECT_TRUE(pumpUntil(
      [&] { return !log.containing("ChannelRequests::getNewVideosRequest failed: maintenance until noon").empty(); }));
  // The wait above ends at the first match; this makes sure that there is no second one.
  EXPECT_EQ(1u, log.containing("ChannelRequests::getNewVideosRequest failed: maintenance until noon").size());
  // A 201 is a failure with a body, so the progress logger must write that body as well as the
  // status.
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(201, "created"));
  run(*requests, playbackProgress());
  EXPECT_TRUE(pumpUntil([&] { return !log.containing("Failed to log Playback progress quartile: created").empty(); }));
  EXPECT_EQ(1u, log.containing("Failed to log Playback progress quartile: created").size());
  EXPECT_EQ(1u, log.containing("ChannelAnalyticsLogger::logPlaybackProgress ").size());
  EXPECT_EQ(1u, log.containing(", logging result: 201").size());
}

TEST_F(ChannelRequestsTest, AnExchangeLeftByAnyExceptionStillEndsInTheFailureCallback) {
  struct Row {
    char const* name;
    char const* throwingRecord;
    ThrowingLog::Kind thrown;
    int status;  // of the channel service's reply
  };
  // The first row needs a 500, because that record is written only for a failed reply. The second
  // has a good reply with a count of 3, which would be reported as success if the throw were not
  // handled.
  Row const rows[] = {
      {"the failure's record throws", "ChannelRequests::getNewVideosRequest failed", ThrowingLog::LENGTH_ERROR, 500},
      {"the exchange throws no std type", "ChannelRequests::getNewVideosRequest: ", ThrowingLog::GAME_FAILURE, 200},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    lang::Ptr<ChannelRequests> requests = makeRequests();
    requests->channelFrontUrl();
    m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(row.status, R"({"newItems":3})"));
    testsupport::ThrowingLog throwing(row.throwingRecord, row.thrown);
    EXPECT_EQ(1, run(*requests, newVideos()).failures);
    // The failure can reach the host before the worker writes its record. Waiting here keeps the
    // throwing log in place until it has been hit.
    EXPECT_TRUE(pumpUntil([&] { return throwing.thrown(); }));
    m_cloud.clearFaults();
  }
}

// Ids with reserved characters have to be escaped both as a path segment and as a query value.
// Left as it is, "../x" would climb out of content/videos, "a#b" would lose its end as a fragment,
// and "a b&c" would split into two parameters.
TEST_F(ChannelRequestsTest, AnIdReachesTheServiceAsOneSegmentAndOneValue) {
  testcloud::ChannelServiceState& service = testcloud::channelService(m_cloud);
  lang::Ptr<ChannelRequests> requests = makeRequests();
  for (std::string const id : {"a/b", "a?b=c", "a#b", "..", ".", "../x", "a b&c"}) {
    SCOPED_TRACE(id);
    // The body repeats the id, so the reply shows which entry the service found, not just that it
    // found one.
    service.setVideo(false, id, "video " + id);
    EXPECT_EQ("video " + id, run(*requests, oneVideo(id)).text);
    m_cloud.clearRequests();
    EXPECT_EQ(1, run(*requests, playbackProgress(id)).successes);
    std::vector<testsupport::Request> const sent = m_cloud.requestsTo("GET", ROOT + "analytics/trackingEvent");
    ASSERT_EQ(1u, sent.size());
    // Compared after decoding, so the test asks for the right value and not for one particular way
    // of escaping it.
    std::map<std::string, std::string> const query = testcloud::decodeForm(sent[0].query);
    EXPECT_EQ(id, query.at("id"));
    EXPECT_EQ("Q25", query.at("event"));
  }
}

TEST_F(ChannelRequestsTest, NoLogRecordHoldsTheToken) {
  testsupport::LogCapture log;
  lang::Ptr<ChannelRequests> requests = makeRequests();
  for (Operation const& operation : {frontUrl(), newVideos(), videoList(), oneVideo("v1"), playbackStarted(),
                                     playbackProgress()})
    run(*requests, operation);
  // Lasting, since the four operations below each need a failed reply. Together with the first
  // loop this covers the records written on success and on failure.
  m_cloud.inject(testcloud::Fault("GET", "/channel/1.2/*").answer(500, "{}").always());
  for (Operation const& operation : {newVideos(), videoList(), playbackStarted(), playbackProgress()})
    run(*requests, operation);

  std::string const secret = token();
  // An empty string is found in any text, so the next check would then say nothing about the
  // token.
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(std::string::npos, log.allText().find(secret));
  // The addresses are there, with the token masked.
  for (char const* record : {"ChannelRequests::getNewVideosRequest: http", "ChannelRequests::getVideosContentRequest: http",
                             "ChannelAnalyticsLogger::logPlaybackStarted: http",
                             "ChannelAnalyticsLogger::logPlaybackProgress http"}) {
    std::vector<testsupport::LogCapture::Record> const found = log.startingWith(record);
    ASSERT_FALSE(found.empty()) << record;
    // The parameter name has to stay: masking replaces the value and does not drop the parameter
    // or the record.
    EXPECT_NE(std::string::npos, found[0].message.find("accessToken=")) << record;
    EXPECT_EQ("Channel", found[0].tag);
    EXPECT_EQ(4, found[0].priority);
  }
}

TEST_F(ChannelRequestsTest, NullArgumentsAreRefused) {
  auto config = std::make_shared<channel::ChannelConfig>(std::make_shared<vnt::Configuration>(identity()));
  try {
    // The constructor must throw. Reaching the next line is the failure, and the message tells
    // which argument was refused.
    ChannelRequests requests(nullptr, identity());
    ADD_FAILURE();
  } catch (std::exception const& e) {
    EXPECT_STREQ("ChannelRequests::ChannelRequests: Invalid 'config' argument.", e.what());
  }
  try {
    ChannelRequests requests(config, nullptr);
    ADD_FAILURE();
  } catch (std::exception const& e) {
    EXPECT_STREQ("ChannelRequests::ChannelRequests: Invalid 'identity' in config.", e.what());
  }
}

TEST_F(ChannelRequestsTest, ReleasedWhileTheServiceStallsReturnsAtOnceAndReportsNothing) {
  // The counter is shared by all requests objects of the process, so the test waits for its
  // earlier value and not for zero.
  int const before = ChannelRequests::liveWork();
  lang::Ptr<ChannelRequests> requests = makeRequests();
  // Fetches the configuration up front, so that the worker stalls in the content request and not
  // before it.
  requests->channelFrontUrl();
  m_cloud.inject(testcloud::Fault("GET", ROOT + "content/videos").delay(std::chrono::seconds(20)));
  Outcome outcome;
  videoList()(*requests, outcome);
  // The request has arrived, so the worker is known to be waiting for a reply when the object is
  // released.
  ASSERT_TRUE(pumpUntil([&] { return channelTargets().size() == 1; }));

  auto const start = std::chrono::steady_clock::now();
  requests = lang::Ptr<ChannelRequests>();
  m_config.reset();
  // The reply is 20 seconds away, so a release that joined the worker would break this limit by
  // far.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Ten seconds is half the delay: the worker can end in time only if its exchange is broken off,
  // not waited out.
  ASSERT_TRUE(pumpUntil([&] { return ChannelRequests::liveWork() == before; }, std::chrono::seconds(10)));
  // Gives a report that might still be queued for the host thread the chance to show up.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_FALSE(outcome.done());
}

TEST_F(ChannelRequestsTest, AWorkerOutlivesTheSettingsItsOwnerDropped) {
  // The worker is inside the first configuration fetch when the owner lets go
  // of the requests object and of the settings.
  int const before = ChannelRequests::liveWork();
  // Here channelFrontUrl is left out on purpose, because the stalled fetch has to be the worker's
  // own.
  m_cloud.inject(testcloud::Fault("GET", "/configuration/1.0/sessions/my").delay(std::chrono::seconds(20)));
  lang::Ptr<ChannelRequests> requests = makeRequests();
  Outcome outcome;
  newVideos()(*requests, outcome);
  ASSERT_TRUE(pumpUntil([&] { return m_cloud.requestsTo("GET", "/configuration/1.0/sessions/my").size() == 1; }));
  requests = lang::Ptr<ChannelRequests>();
  m_config.reset();
  ASSERT_TRUE(pumpUntil([&] { return ChannelRequests::liveWork() == before; }, std::chrono::seconds(10)));
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_FALSE(outcome.done());
  // Once released, the worker must not go on to the channel request after the configuration.
  EXPECT_TRUE(channelTargets().empty());
}

TEST_F(ChannelRequestsTest, EightRequestsAtOnceEachReportOnce) {
  testcloud::channelService(m_cloud).setNewItems(2);
  lang::Ptr<ChannelRequests> requests = makeRequests();
  std::vector<Operation> const operations = {newVideos(), videoList(), oneVideo("missing"), playbackStarted(),
                                             playbackProgress(), frontUrl(), newVideos(), videoList("other")};
  // Sized once before anything starts and never grown, as the callbacks hold the addresses of the
  // elements.
  std::vector<Outcome> outcomes(operations.size());
  for (size_t i = 0; i < operations.size(); ++i) operations[i](*requests, outcomes[i]);
  ASSERT_TRUE(pumpUntil([&] {
    for (Outcome const& o : outcomes)
      if (!o.done()) return false;
    return true;
  }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(1, outcomes[i].successes + outcomes[i].failures) << i;
    EXPECT_FALSE(outcomes[i].offHost) << i;
    // Index 2 asks for a video the service does not have. Its failure must not spill over to the
    // seven others.
    EXPECT_EQ(i == 2 ? 1 : 0, outcomes[i].failures) << i;
  }
  EXPECT_EQ(2, outcomes[0].count);
  // Seven of eight, because the front URL is built without a request to the service; the failed
  // lookup did reach it and counts.
  EXPECT_EQ(7u, channelTargets().size());
}

}  // namespace
