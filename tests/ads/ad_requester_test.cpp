// Ad and tracking requests of a placement against the test cloud.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdsCloudFixture.h"
#include "ads/AdRequester.h"
#include "ads/Config.h"
#include "lang/EventQueue.h"
#include "lang/Ptr.h"
#include "support/LogCapture.h"
#include "support/ThrowingLog.h"
#include "vnt/Application.h"

namespace {

using adstest::Fields;
using testsupport::Reply;
using testsupport::ThrowingLog;
using vnt::ads::AdRequester;
using vnt::ads::Config;

// Checks the forms a placement posts and the events it reports, with replies scripted on the test
// cloud. A test scripts replies, makes a requester through the fixture's helper, calls `fetch` or
// one of the `send` methods, and reads the posted form back. The requests run inside the call, so
// posts and `state()` can be read at once, while state changes and tracking results reach
// `changes` and `results` only after `deliver()`. Both lists grow over a whole test, so loops over
// cases clear the one they check. The session cookie is shared by all requesters, not held by one.
struct StateChange {
  std::string placement;
  AdRequester::State state;
  AdRequester::Properties properties;
};

struct TrackingResult {
  std::string placement;
  std::string path;
  bool success;
  std::string voucher;
};

class AdRequesterTest : public adstest::AdsCloudTest {
 protected:
  void SetUp() override {
    AdsCloudTest::SetUp();
    config.reset(new Config(identity.get()));
  }
  // Takes things down in reverse order of dependence: the requesters were built on `*config`, and
  // `config` on the base fixture's identity, so each goes before what it refers to.
  void TearDown() override {
    requesters.clear();
    links.clear();
    config.reset();
    AdsCloudTest::TearDown();
  }

  // A requester whose events are recorded in `changes` and `results`.
  lang::Ptr<AdRequester> requester(std::string const& placement) {
    lang::Ptr<AdRequester> made(new AdRequester(placement, *config));
    // The lambdas write into the fixture through `this`, and both links are kept in `links` until
    // `TearDown`, which drops them before the lists they fill are destroyed.
    links.push_back(lang::event::listen(made->stateChanged(), [this](std::string const& name, AdRequester::State state,
                                                                     AdRequester::Properties const& properties) {
      changes.push_back(StateChange{name, state, properties});
    }));
    links.push_back(lang::event::listen(
        made->trackingResult(), [this](std::string const& name, std::string const& path, bool success,
                                       std::string const& voucher) {
          results.push_back(TrackingResult{name, path, success, voucher});
        }));
    requesters.push_back(made);
    return made;
  }
  // The requests ran on this thread; their events come with the next update.
  void deliver() { vnt::Application::update(); }

  std::unique_ptr<Config> config;
  // Holds each requester until `TearDown`, so one used as a temporary, as in
  // `requester("first")->fetch(...)`, outlives its statement.
  std::vector<lang::Ptr<AdRequester>> requesters;
  std::vector<lang::Ptr<lang::event::Link>> links;
  std::vector<StateChange> changes;
  std::vector<TrackingResult> results;
};

TEST_F(AdRequesterTest, AdRequestSendsItsFieldsInOrderAndReportsAtTheNextUpdate) {
  adsService().scriptAd("banner", {testcloud::adReply(R"({"type":"ad","passback":"p1","adDisplaySeconds":30})")});
  config->startSession();
  advance(4500);
  lang::Ptr<AdRequester> banner = requester("banner");
  banner->fetch(320, 50, false);
  // The state has moved on already, but the listeners have heard nothing: the events are queued
  // until the update in `deliver()`.
  EXPECT_EQ(banner->state(), AdRequester::READY);
  EXPECT_TRUE(changes.empty());
  deliver();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].state, AdRequester::REQUESTING);
  EXPECT_TRUE(changes[0].properties.empty());
  EXPECT_EQ(changes[1].placement, "banner");
  EXPECT_EQ(changes[1].state, AdRequester::READY);
  // Property values arrive as text: the JSON number 30 is compared with "30".
  EXPECT_EQ(changes[1].properties,
            (AdRequester::Properties{{"type", "ad"}, {"passback", "p1"}, {"adDisplaySeconds", "30"}}));

  Fields form = lastForm("ad");
  EXPECT_EQ(names(form), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "av", "ia", "cs", "sd", "si", "ctx",
                                                   "vw", "vh"}));
  EXPECT_EQ(value(form, "cs"), R"({"ppi":"320"})");
  // Session time is sent in whole seconds, cut and not rounded: 4500 ms gives "4".
  EXPECT_EQ(value(form, "sd"), "4");
  EXPECT_EQ(value(form, "ctx"), "banner");
  EXPECT_EQ(value(form, "vw"), "320");
  EXPECT_EQ(value(form, "vh"), "50");
  testsupport::Request const sent = posts("ad").back();
  EXPECT_FALSE(sent.hasHeader("User-Agent"));
  EXPECT_FALSE(sent.hasHeader("Cookie"));
  EXPECT_EQ(AdRequester::userAgent(), "User-Agent: ");

  // Moving on sends the passback, and so do later requests until the next move.
  banner->fetch(0, 90, true);
  form = lastForm("ad");
  // The size is sent only as a pair. With width 0 and height 90, neither "vw" nor "vh" is in the
  // form.
  EXPECT_EQ(names(form), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "av", "ia", "cs", "sd", "si", "ctx",
                                                   "pi"}));
  EXPECT_EQ(value(form, "pi"), "p1");
  banner->fetch(0, 0, false);
  EXPECT_EQ(value(lastForm("ad"), "pi"), "p1");
  adsService().scriptAd("banner", {testcloud::adReply(R"({"type":"ad"})")});
  // Two moves are needed. The first still sends "p1", since its form goes out before the new reply
  // is read; that reply has no passback, so the second has nothing to send as "pi".
  banner->fetch(0, 0, true);
  banner->fetch(0, 0, true);
  EXPECT_EQ(value(lastForm("ad"), "pi"), "<absent>");
}

TEST_F(AdRequesterTest, SessionCookieIsTakenFromItsLineAndSentByEveryPlacement) {
  struct Case {
    char const* name;
    std::vector<std::pair<std::string, std::string>> headers;
    // The whole header line expected in the store, "Cookie: " included, or empty when the reply's
    // cookie is not taken.
    char const* stored;
  };
  Case const cases[] = {
      {"second of two lines", {{"Set-Cookie", "tracking=1; Path=/"}, {"Set-Cookie", "cirrant-session=abc; Path=/; HttpOnly"}},
       "Cookie: cirrant-session=abc"},
      {"no ';' after the value", {{"Set-Cookie", "cirrant-session=abc"}}, ""},
      {"header name in lower case", {{"set-cookie", "cirrant-session=abc; Path=/"}}, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // The store outlives a requester. Without the reset, the rows that expect no cookie would find
    // the one left by the first row.
    AdRequester::resetSessionCookieForTesting();
    Reply reply = Reply::json(200, R"({"type":"ad"})");
    for (auto const& header : c.headers) reply.header(header.first, header.second);
    adsService().scriptAd("first", {reply});
    requester("first")->fetch(0, 0, false);
    EXPECT_EQ(AdRequester::sessionCookieForTesting(), c.stored);

    requester("second")->fetch(0, 0, false);
    testsupport::Request const sent = posts("ad").back();
    // Makes sure the last post is the second placement's own, so the cookie it carries was learned
    // from another placement's reply.
    EXPECT_EQ(value(testcloud::formFields(sent.body), "ctx"), "second");
    // `*c.stored` is the first character, zero for an empty string. The request's header value is
    // compared without the "Cookie: " prefix that the store keeps.
    EXPECT_EQ(sent.header("Cookie"), *c.stored ? "cirrant-session=abc" : "");
  }
}

TEST_F(AdRequesterTest, RepliesThatAreNoAdFailWithWhatTheyCarry) {
  struct Case {
    char const* name;
    Reply reply;
    AdRequester::Properties properties;
    // How many "p failed: " records the reply must cause.
    size_t errors;
  };
  // A readable object without "type" fails quietly and still hands its properties to the listener,
  // so "nextAvailableSeconds" is not lost. The other replies give no properties and one log record
  // each; even the JSON body of the 500 is not passed on.
  Case const cases[] = {
      {"no type", Reply::json(200, R"({"nextAvailableSeconds":120})"), {{"nextAvailableSeconds", "120"}}, 0},
      {"empty body", Reply::json(200, ""), {}, 1},
      {"array", Reply::json(200, R"([{"type":"ad"}])"), {}, 1},
      {"not JSON", Reply::text(200, "<html>"), {}, 1},
      {"server error", Reply::json(500, R"({"error":"down"})"), {}, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    adsService().scriptAd("p", {c.reply});
    changes.clear();
    lang::Ptr<AdRequester> ad = requester("p");
    // Made anew for each row, so the count below covers this row's fetch alone.
    testsupport::LogCapture log;
    ad->fetch(0, 0, false);
    deliver();
    // One fetch gives two changes, REQUESTING and then the outcome, so the outcome is at index 1.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].state, AdRequester::FAILED);
    EXPECT_EQ(changes[1].properties, c.properties);
    EXPECT_EQ(log.startingWith("p failed: ").size(), c.errors);
  }
}

TEST_F(AdRequesterTest, ARequestLeftByAnyExceptionStillFailsAndTheNextOneRuns) {
  struct Case {
    char const* name;
    Reply reply;  // of the request that fails
    // Start of the log record at which `ThrowingLog` throws; this chooses the point where the
    // request is broken off.
    char const* throwingRecord;
    ThrowingLog::Kind thrown;
  };
  Case const cases[] = {
      {"the exchange's failure record throws", Reply::json(500, R"({"error":"down"})"),
       "p failed: ", ThrowingLog::LENGTH_ERROR},
      {"the reading's failure record throws", Reply::json(200, ""), "p failed: ", ThrowingLog::LENGTH_ERROR},
      {"the request throws no std type", testcloud::adReply(R"({"type":"ad"})"), "using passback",
       ThrowingLog::GAME_FAILURE},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // One reply for each fetch: the first supplies the passback that the second logs and sends,
    // the second is the row's own, the third is for the recovery. The last row's own reply is a
    // good ad too, so its recovery does not depend on whether the broken request got as far as
    // taking it.
    adsService().scriptAd("p", {testcloud::adReply(R"({"type":"ad","passback":"p1"})"), c.reply,
                                testcloud::adReply(R"({"type":"ad"})")});
    lang::Ptr<AdRequester> ad = requester("p");
    ad->fetch(0, 0, false);
    ASSERT_EQ(ad->state(), AdRequester::READY);
    {
      testsupport::ThrowingLog throwing(c.throwingRecord, c.thrown);
      // The exception must reach the caller of `fetch`. The next check ties it to the log, so that
      // some other exception does not pass for it.
      EXPECT_ANY_THROW(ad->fetch(0, 0, true));
      EXPECT_TRUE(throwing.thrown());
    }
    // A requester left in REQUESTING would look busy for good; it must end in FAILED before the
    // exception leaves. The throwing log is out of scope by now, so the next fetch can log
    // normally.
    EXPECT_EQ(ad->state(), AdRequester::FAILED);
    ad->fetch(0, 0, false);
    EXPECT_EQ(ad->state(), AdRequester::READY);
    changes.clear();
  }
}

TEST_F(AdRequesterTest, DirectAdsDeepenTheSession) {
  // The depth sent as "si" shows the replies before that request. The house ad leaves it at 1, the
  // direct ad raises it to 2 for the third request, and the last reply, which has the category but
  // no "type" and so is no ad, leaves it at 2.
  adsService().scriptAd("p", {testcloud::adReply(R"({"type":"ad","category":"house"})"),
                              testcloud::adReply(R"({"type":"ad","category":"direct-ad"})"),
                              testcloud::adReply(R"({"category":"direct-ad"})")});
  lang::Ptr<AdRequester> ad = requester("p");
  std::vector<std::string> depths;
  for (int i = 0; i < 4; ++i) {
    ad->fetch(0, 0, false);
    depths.push_back(value(lastForm("ad"), "si"));
  }
  EXPECT_EQ(depths, (std::vector<std::string>{"1", "1", "2", "2"}));
}

TEST_F(AdRequesterTest, TrackingRequestsCarryTheirIdsPercentAndTargeting) {
  lang::Ptr<AdRequester> ad = requester("video");
  // Targeting is merged with the device's own values, and the device wins: "ppi" 96 and "width" 1
  // are sent as 320 and 1024, while "level" is added. The keys come out sorted.
  ad->setTrackingParams({{"ppi", "96"}, {"width", "1"}, {"level", "3"}});
  ad->sendImpressionImage("A1");
  ad->sendClickImage("L1");
  ad->sendImpressionVideo("A1", 95);
  ad->sendClickVideo("L1", 40);

  Fields const image = lastForm("track/image");
  EXPECT_EQ(names(image), (std::vector<std::string>{"ctx", "did", "adId", "cs"}));
  EXPECT_EQ(value(image, "ctx"), "video");
  EXPECT_EQ(value(image, "adId"), "A1");
  EXPECT_EQ(value(image, "cs"), R"({"height":"768","level":"3","ppi":"320","width":"1024"})");
  Fields const video = lastForm("track/video");
  EXPECT_EQ(names(video), (std::vector<std::string>{"ctx", "did", "adId", "percentComplete", "cs"}));
  EXPECT_EQ(value(video, "percentComplete"), "95");
  ASSERT_EQ(posts("track/link").size(), 2u);
  EXPECT_EQ(value(testcloud::formFields(posts("track/link")[0].body), "linkId"), "L1");
  // Image and video clicks share one path; only the video's form has "percentComplete".
  EXPECT_EQ(value(testcloud::formFields(posts("track/link")[0].body), "percentComplete"), "<absent>");
  EXPECT_EQ(value(lastForm("track/link"), "percentComplete"), "40");

  deliver();
  // Results come in the order of the calls: image, link, video, link. That is why index 2 is the
  // video impression.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].path, "track/image");
  EXPECT_EQ(results[2].path, "track/video");
  for (TrackingResult const& r : results) {
    EXPECT_EQ(r.placement, "video");
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.voucher, "");
  }
}

TEST_F(AdRequesterTest, TrackingRepliesGiveTheVoucherOrNone) {
  struct Case {
    char const* name;
    int status;
    char const* body;
    bool success;
    char const* voucher;
    // Whether the log must say that the reply held no JSON data.
    bool noDataLine;
  };
  // A status of 200 is a success whatever the body says; the body only decides the voucher and the
  // log line. A plain "OK" is accepted silently, while other text or a voucher id that is no
  // string is logged and gives an empty voucher. A 500 logs its failure instead.
  Case const cases[] = {
      {"OK", 200, "OK", true, "", false},
      {"empty object", 200, "{}", true, "", false},
      {"voucher", 200, R"({"voucher":{"id":"V1"}})", true, "V1", false},
      {"voucher id not a string", 200, R"({"voucher":{"id":7}})", true, "", true},
      {"not JSON", 200, "Thanks!", true, "", true},
      {"failure", 500, R"({"error":"down"})", false, "", false},
  };
  lang::Ptr<AdRequester> ad = requester("p");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    m_cloud.inject(testcloud::Fault("POST", "/ads/1.0/track/*").answer(c.status, c.body));
    results.clear();
    testsupport::LogCapture log;
    ad->sendImpressionVideo("A1", 100);
    deliver();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].success, c.success);
    EXPECT_EQ(results[0].voucher, c.voucher);
    EXPECT_EQ(log.startingWith("There are no JSON data in server response").size(), c.noDataLine ? 1u : 0u);
    EXPECT_EQ(log.startingWith("track/video for p failed: ").size(), c.success ? 0u : 1u);
  }
}

TEST_F(AdRequesterTest, EmptyIdSendsNothingAndReportsNothing) {
  lang::Ptr<AdRequester> ad = requester("p");
  testsupport::LogCapture log;
  ad->sendImpressionImage("");
  ad->sendClickVideo("", 50);
  // The events are delivered before the check, so a result posted for an empty id would show up in
  // `results`.
  deliver();
  EXPECT_TRUE(posts("track/image").empty());
  EXPECT_TRUE(posts("track/link").empty());
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(log.startingWith("track/image called with an empty id").size(), 1u);
  EXPECT_EQ(log.startingWith("track/link called with an empty id").size(), 1u);
}

}  // namespace
