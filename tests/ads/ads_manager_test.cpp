// The ads manager's public surface: placements, the priority rule, sessions,
// action URLs and rewards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdsManagerFixture.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/TestCloud.h"
#include "vnt/Application.h"
#include "vnt/Exception.h"
#include "vnt/UserProfile.h"

namespace {

using adstest::RecordingWebView;
using Heard = std::vector<std::string>;

// The tracking paths ("track/image", "track/link", "track/video" ...).
char const* const TRACK = "/ads/1.0/track/*";

// Drives `vnt::Ads` through its public calls, with the test cloud as the service and recording
// doubles in place of web views and the video player. A test scripts a placement's replies, adds
// the placement, waits for its request or view, and then plays the user by calling `hidden()`,
// `linkClicked()` or `ended()` on the double. Requests are answered apart from the calls that
// cause them, so tests pump updates until a post, log line or event appears. What the game would
// hear gathers in `heard`, and `take()` returns and empties it, so each check covers only what
// came since the last one.
class AdsManagerFacadeTest : public adstest::AdsManagerTest {};

TEST_F(AdsManagerFacadeTest, NullIdentityBuildsNoManager) {
  // Written out instead of using a throw macro because the message is checked too. `FAIL()` is
  // reached only if the constructor returns.
  try {
    vnt::Ads refused(nullptr);
    FAIL() << "built";
  } catch (vnt::Exception const& e) {
    EXPECT_STREQ(e.what(), "Identity cannot be null when creating Ads manager");
  }
}

TEST_F(AdsManagerFacadeTest, PlacementsAreAddedOnceWithTheirGeometryInPixels) {
  // The empty name is ignored, and the later calls for "p" change nothing: two ad requests go out
  // in all, for "p" and "r", and "p" still asks for 30 x 40.
  ads->addPlacement("");
  ads->addPlacement("p", 1, 2, 30, 40);
  ads->addPlacement("p", 9, 9, 90, 90);
  ads->addPlacement("p");
  // A fraction that gives 99.5 pixels rounds to 100.
  ads->addPlacementNormalized("r", 199.0f / 2048.0f, 0.0f, 199.0f / 2048.0f, 0.25f);
  // Neither placement has a scripted ad, so both requests fail; that is enough here, because the
  // size travels in the request.
  awaitRequester("p", "FAILED");
  awaitRequester("r", "FAILED");
  EXPECT_EQ(posts("ad").size(), 2u);
  EXPECT_EQ(value(adForms("p")[0], "vw"), "30");
  EXPECT_EQ(value(adForms("p")[0], "vh"), "40");
  EXPECT_EQ(value(adForms("r")[0], "vw"), "100");
  // A quarter of the screen's height: 0.25 x 768 = 192.
  EXPECT_EQ(value(adForms("r")[0], "vh"), "192");

  // Fractions of the 1024 x 768 screen; without a size, the point is the ad's
  // centre (the ad's 100 x 50 at display scale 2).
  script("sized", {banner("sized")});
  script("point", {banner("point", R"("width":"100","height":"50")")});
  ads->addPlacementNormalized("sized", 0.5f, 0.25f, 0.25f, 0.125f);
  ads->addPlacementNormalized("point", 0.5f, 0.25f);
  // Position 0.5 x 1024 = 512 and 0.25 x 768 = 192; size 0.25 x 1024 = 256 and 0.125 x 768 = 96.
  EXPECT_TRUE(awaitWebView("sized").called("geometry 512,192,256,96"));
  // The ad is 200 x 100 pixels at scale 2. Half of that is taken from the centre 512,192, which
  // gives the corner 412,142.
  EXPECT_TRUE(awaitWebView("point").called("geometry 412,142,200,100"));
}

TEST_F(AdsManagerFacadeTest, UnknownPlacementsAndPlacementsWithoutRendererAreRefusedWithALogLine) {
  // Added without a renderer, so the game does not draw it and may not report clicks or events for
  // it.
  ads->addPlacement("plain");
  EXPECT_EQ(ads->getState("nowhere"), vnt::Ads::FAILED);
  ads->handleClick("nowhere");
  ads->trackEvent("nowhere", vnt::Ads::IMPRESSION);
  ads->handleClick("plain");
  ads->trackEvent("plain", vnt::Ads::CLICK, "L1");
  EXPECT_FALSE(ads->show("nowhere"));
  ads->hide("nowhere");
  ads->refresh("nowhere");
  ads->setTrackingParams("nowhere", {{"k", "v"}});
  std::vector<std::string> errors;
  // Only the manager's own errors are compared, in the order of the calls. `show`, `hide`,
  // `refresh` and `setTrackingParams` add none for an unknown name.
  for (auto const& record : log.errors())
    if (record.tag == "Ads/Manager") errors.push_back(record.message);
  EXPECT_EQ(errors, (std::vector<std::string>{"getState() called for an unknown placement",
                                              "handleClick() called for an unknown placement",
                                              "trackEvent() called for an unknown placement",
                                              "handleClick() called for a placement w/o a renderer",
                                              "trackEvent() called for a placement w/o a renderer"}));
  awaitRequester("plain", "FAILED");
  EXPECT_TRUE(posts("track/link").empty());
}

TEST_F(AdsManagerFacadeTest, HigherPriorityHidesTheAdOnScreenAndATieKeepsIt) {
  struct Case {
    char const* second;  // the second placement's "priority"
    bool shown;
  };
  // Both rows meet an ad of priority 5 on screen: another 5 is a tie and is refused, a 7 takes
  // over.
  Case const cases[] = {{"5", false}, {"7", true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.second);
    // The priority is part of the names, so the second row works with fresh placements, "a7" and
    // "b7", and not with those of the first.
    std::string const a = std::string("a") + c.second;
    std::string const b = std::string("b") + c.second;
    script(a, {banner(a, R"("priority":"5")")});
    script(b, {banner(b, std::string(R"("priority":")") + c.second + "\"")});
    ads->addPlacement(a, 0, 0, 320, 50);
    ads->addPlacement(b, 0, 100, 320, 50);
    RecordingWebView& first = loaded(a);
    RecordingWebView& second = loaded(b);
    ASSERT_TRUE(ads->show(a));
    EXPECT_EQ(ads->show(b), c.shown);
    // The take-over happens inside `show(b)`: the first view is told to hide and the second to
    // show before the first has reported that it is gone.
    EXPECT_EQ(first.called("hide animated"), c.shown);
    EXPECT_EQ(second.called("show"), c.shown);
    if (c.shown) first.hidden();
    // Frees the screen for the next row. The double does not finish a hide by itself, so
    // `hidden()` is called for whichever view was on screen last.
    ads->hide(a);
    ads->hide(b);
    if (!c.shown) first.hidden();
    if (c.shown) second.hidden();
    take();
  }
}

TEST_F(AdsManagerFacadeTest, ShowBeforeTheViewFlagsThePlacementAndOnlyACyclingBannerShowsOnReady) {
  struct Case {
    char const* name;
    char const* more;
    bool shownOnReady;
  };
  // Only the second banner has both a display time and an interval, which makes it cycle; a
  // display time alone is not enough.
  Case const cases[] = {
      {"plain", R"("adDisplaySeconds":"30")", false},
      {"cycling", R"("adDisplaySeconds":"30","adDisplayIntervalSeconds":"60")", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.name, {banner(c.name, c.more)});
    ads->addPlacement(c.name, 0, 0, 320, 50);
    // No ad has arrived yet, so the call is refused and the state is FAILED, but the wish to show
    // is remembered for a cycling banner.
    EXPECT_FALSE(ads->show(c.name));
    EXPECT_EQ(ads->getState(c.name), vnt::Ads::FAILED);
    RecordingWebView& view = loaded(c.name);
    Heard expected{std::string(c.name) + " READY"};
    if (c.shownOnReady) expected.push_back(std::string(c.name) + " SHOWN");
    EXPECT_EQ(take(), expected);
    // Takes the banner down and the wish with it, so the next row starts with a free screen.
    ads->hide(c.name);
    if (c.shownOnReady) view.hidden();
    take();
  }
}

TEST_F(AdsManagerFacadeTest, SessionsStartAfterLongSuspensionsAndRefreshOldAndFailedPlacements) {
  script("old", {banner("old")});
  script("fresh", {banner("fresh")});
  ads->addPlacement("old", 0, 0, 320, 50);
  loaded("old");
  // Puts one second between the two ads' ready times; the age check below depends on this gap.
  advance(1000);
  ads->addPlacement("fresh", 0, 100, 320, 50);
  loaded("fresh");
  ads->addPlacement("failed");
  awaitRequester("failed", "FAILED");
  take();

  ads->startSession();
  vnt::Application::update();
  // The new session asks again for the failed placement only. The game hears nothing, as that
  // placement was FAILED before and fails again, and the two good ads keep their single request
  // each.
  EXPECT_EQ(take(), Heard{});
  awaitRequester("failed", "FAILED", 2);
  EXPECT_EQ(adRequests("old") + adRequests("fresh"), 2u);

  // More than an hour after "old" was ready, not after "fresh".
  advance(3600000);
  // "old" is now 3601000 ms old and is replaced; "fresh" is exactly 3600000 ms old and stays, so
  // the limit itself still counts as fresh.
  ads->startSession();
  vnt::Application::update();
  awaitRequester("old", "READY", 2);
  // The aged ad is withdrawn, which the game hears as FAILED, before its replacement is ready to
  // show.
  EXPECT_EQ(take(), (Heard{"old FAILED"}));
  EXPECT_EQ(adRequests("fresh"), 1u);
  EXPECT_EQ(log.startingWith("Starting a session").size(), 2u);

  struct Case {
    int64_t suspendedMs;
    bool newSession;
  };
  // Ten minutes exactly continue the session; one millisecond more starts a new one when the
  // application is activated.
  Case const cases[] = {{600000, false}, {600001, true}};
  for (Case const& c : cases) {
    // The log gathers over the whole test, so each row counts from where it stands now.
    size_t const before = log.startingWith("Starting a session").size();
    vnt::Application::suspend();
    advance(c.suspendedMs);
    vnt::Application::activate();
    EXPECT_EQ(log.startingWith("Starting a session").size() - before, c.newSession ? 1u : 0u) << c.suspendedMs;
  }
}

TEST_F(AdsManagerFacadeTest, ActionUrlsGoToTheGameAndOnlyWebAddressesAreOpened) {
  struct Case {
    char const* url;
    int handler;  // 0 none, 1 answers true for "buy", 2 answers false
    // The address expected to be opened, or empty for none.
    char const* opened;
    bool hidden;
  };
  // The part before ";" is the action for the game and the part after it the address to fall back
  // on. The address is opened when there is no handler or the handler answers false; an answer of
  // true hides the ad instead. Addresses that are not http or https are not opened, whether they
  // are the whole link or follow the action.
  Case const cases[] = {
      {"velko://buy;https://shop.example/item", 1, "", true},
      {"velko://buy;https://shop.example/item", 2, "https://shop.example/item", false},
      {"velko://buy;https://shop.example/item", 0, "https://shop.example/item", false},
      {"velko://buy", 0, "", false},
      {"http://www.example.com/page", 0, "http://www.example.com/page", false},
      {"file:///etc/passwd", 0, "", false},
      {"velko://buy;javascript:alert(1)", 0, "", false},
  };
  script("top", {banner("top")});
  ads->addPlacement("top", 0, 0, 320, 50);
  RecordingWebView& view = loaded("top");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<std::string> actions;
    if (c.handler == 0) {
      // Clears the handler of an earlier row. Handlers refer to that row's local `actions`, so one
      // must not be called after its row has ended.
      ads->setActionInvokedHandler(nullptr);
    } else {
      bool const answer = c.handler == 1;
      ads->setActionInvokedHandler([&actions, answer](std::string const& name, std::string const& action) {
        actions.push_back(name + " " + action);
        return answer;
      });
    }
    ASSERT_TRUE(ads->show("top"));
    // Forgets the calls made by `show`, so that only the effects of the link are checked.
    view.calls.clear();
    opened.clear();
    view.linkClicked(c.url);
    EXPECT_EQ(opened, c.opened[0] ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
    EXPECT_EQ(view.called("hide animated"), c.hidden);
    if (c.handler != 0) {
      EXPECT_EQ(actions, std::vector<std::string>{"top buy"});
    }
    // Ends the display whether or not the link has already begun to hide the ad, so that `show`
    // succeeds in the next row.
    ads->hide("top");
    view.hidden();
  }
}

TEST_F(AdsManagerFacadeTest, RewardedVideoIsCompleteFromItsThresholdAndConfirmedByTheService) {
  struct Case {
    char const* name;
    float percent;
    bool trackFails;
    Heard rewards;
  };
  // At 95 percent the reward is canceled, at 96 it is completed at once. The service's answer to
  // the tracking request then decides: a voucher confirms the reward, an error fails it. The
  // voucher is the last part of each line, so lines without one end in a space.
  Case const cases[] = {
      {"v95", 95.0f, false, {"v95 reward CANCELED "}},
      {"v96", 96.0f, false, {"v96 reward COMPLETED ", "v96 reward CONFIRMED V1"}},
      {"v96f", 96.0f, true, {"v96f reward COMPLETED ", "v96f reward FAILED "}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.name, {std::string(R"({"type":"ad","adType":"interstitial","contentType":"video","cacheable":"false",)") +
                    R"("content":"http://127.0.0.1:1/clip.mp4","rewardable":"true","adId":"A1"})"});
    // Faults set with `always()` stay in force, so the answer of the previous row must go before
    // this row sets its own.
    m_cloud.clearFaults();
    if (c.trackFails) {
      m_cloud.inject(testcloud::Fault("POST", TRACK).answer(500, "{}").always());
    } else {
      m_cloud.inject(testcloud::Fault("POST", TRACK).answer(200, R"({"voucher":{"id":"V1"}})").always());
    }
    ads->addPlacement(c.name);
    awaitRequester(c.name, "READY");
    ASSERT_TRUE(ads->show(c.name));
    take();
    // Nothing plays; the double reports the end of the clip with the percentage seen.
    adstest::ViewDoubles::lastPlayer()->ended(false, c.percent);
    // The tracking result is posted before the requester logs its outcome.
    std::string const outcome = std::string("track/video for ") + c.name + " ";
    // This wait applies to the canceled row as well: a video left early is still tracked, it just
    // earns nothing.
    ASSERT_TRUE(identitytest::pumpUntil([&] { return !log.startingWith(outcome).empty(); }));
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    Heard rewards;
    // Drops the state changes, which this test does not check.
    for (std::string const& line : take())
      if (line.find(" reward ") != std::string::npos) rewards.push_back(line);
    EXPECT_EQ(rewards, c.rewards);
    EXPECT_EQ(value(testcloud::formFields(posts("track/video").back().body), "adId"), "A1");
  }
}

TEST_F(AdsManagerFacadeTest, RewardedBannerCompletesWhenHiddenAndClicksConfirmNothing) {
  // The answer applies to every tracking path, so the click's reply carries a voucher as well.
  // Only then does the test show that a click confirms nothing.
  m_cloud.inject(testcloud::Fault("POST", TRACK).answer(200, R"({"voucher":{"id":"V2"}})").always());
  script("top", {banner("top", R"("rewardable":"true","track":"true","adId":"A2","linkId":"L2")")});
  ads->addPlacement("top", 0, 0, 320, 50);
  RecordingWebView& view = loaded("top");
  ASSERT_TRUE(ads->show("top"));
  // A click's tracking result is not the reward's.
  view.linkClicked("velko://nothing");
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !log.startingWith("track/link for top").empty(); }));
  for (int i = 0; i < 3; ++i) vnt::Application::update();
  // The banner has been shown and is tracked, but a rewarded one sends its impression only when it
  // is hidden.
  EXPECT_TRUE(posts("track/image").empty());
  EXPECT_EQ(take(), (Heard{"top READY", "top SHOWN"}));

  view.hidden();
  // Completion is told within `hidden()` and before the HIDDEN state; confirmation has to wait for
  // the service's answer.
  EXPECT_EQ(take(), (Heard{"top reward COMPLETED ", "top HIDDEN"}));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(take(), (Heard{"top reward CONFIRMED V2"}));
  EXPECT_EQ(value(testcloud::formFields(posts("track/image").back().body), "adId"), "A2");
}

// The player switches accounts while a rewarded ad is on screen: the impression
// that earns the reward is not sent under the next account's token, which would
// credit that account with the reward; the game hears the reward failed.
TEST_F(AdsManagerFacadeTest, RewardEarnedUnderOneAccountIsNotCreditedToTheNextOne) {
  ASSERT_EQ(1, login(*identity).successes);
  // Kept to prove below that the second sign-in really changed the account; otherwise the test
  // would pass for the wrong reason.
  std::string const player = identity->getUserProfile().getAccountId();
  m_cloud.inject(testcloud::Fault("POST", TRACK).answer(200, R"({"voucher":{"id":"V4"}})").always());
  script("top", {banner("top", R"("rewardable":"true","track":"true","adId":"A4","linkId":"L4")")});
  ads->addPlacement("top", 0, 0, 320, 50);
  RecordingWebView& view = loaded("top");
  ASSERT_TRUE(ads->show("top"));
  EXPECT_EQ(take(), (Heard{"top READY", "top SHOWN"}));

  ASSERT_NO_FATAL_FAILURE(testsupport::signInAgain(*identity, ""));
  ASSERT_NE(player, identity->getUserProfile().getAccountId());
  view.hidden();
  // Hiding still completes the reward; the change of account matters only when the impression is
  // due to be sent.
  EXPECT_EQ(take(), (Heard{"top reward COMPLETED ", "top HIDDEN"}));
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !heard.empty(); }));
  // The service would have answered with V4, so FAILED here, with no image post, shows that the
  // impression was held back and not refused.
  EXPECT_EQ(take(), (Heard{"top reward FAILED "}));
  EXPECT_TRUE(posts("track/image").empty());

  // Clicks and impressions that earn nothing still go under whoever is signed in.
  view.linkClicked("velko://nothing");
  EXPECT_TRUE(identitytest::pumpUntil([&] { return posts("track/link").size() == 1; }));
}

TEST_F(AdsManagerFacadeTest, GameDrawnPlacementTracksItsEventsAndClicksAndIsUsedByItsImpression) {
  std::vector<std::string> actions;
  ads->setActionInvokedHandler([&actions](std::string const& name, std::string const& action) {
    actions.push_back(name + " " + action);
    return true;
  });
  std::string const image = m_cloud.putFile("drawn.png", "pixels");
  script("drawn", {R"({"type":"ad","adType":"banner","contentType":"image","content":")" + image +
                   R"(","adId":"A3","linkId":"L3","link":"velko://buy;https://shop.example/x",)"
                   R"("nextAvailableSeconds":"50"})"});
  std::vector<std::string> drawn;
  // The renderer gets the placement's name, the content type and the downloaded bytes, and answers
  // true once it has drawn them.
  ads->addPlacement("drawn", [&drawn](std::string const& name, std::string const& type,
                                      std::vector<unsigned char> const& bytes) {
    drawn.push_back(name + " " + type + " " + std::string(bytes.begin(), bytes.end()));
    return true;
  });
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(take(), (Heard{"drawn READY"}));
  // READY is heard only after the image has been fetched and given to the renderer.
  EXPECT_EQ(drawn, (std::vector<std::string>{"drawn image/png pixels"}));

  // Does both jobs of a click: it passes the link's action to the handler and tracks the ad's own
  // "linkId", L3. `trackEvent` below only tracks, with the id given or, without one, the ad's, so
  // `actions` holds a single entry.
  ads->handleClick("drawn");
  ads->trackEvent("drawn", vnt::Ads::CLICK, "own");
  ads->trackEvent("drawn", vnt::Ads::IMPRESSION);
  EXPECT_EQ(actions, (std::vector<std::string>{"drawn buy"}));
  EXPECT_TRUE(opened.empty());
  // The impression was asked for last, so once it has been posted both clicks have been too, and
  // they can be counted without another wait.
  ASSERT_TRUE(identitytest::pumpUntil([&] { return posts("track/image").size() == 1; }));
  ASSERT_EQ(posts("track/link").size(), 2u);
  EXPECT_EQ(value(testcloud::formFields(posts("track/link")[0].body), "linkId"), "L3");
  EXPECT_EQ(value(testcloud::formFields(posts("track/link")[1].body), "linkId"), "own");
  EXPECT_EQ(value(testcloud::formFields(posts("track/image")[0].body), "adId"), "A3");

  // The impression used the ad: it is replaced after "nextAvailableSeconds".
  elapse(49);
  EXPECT_EQ(adRequests("drawn"), 1u);
  // 49 + 2 = 51 seconds, past the 50 the ad asked for. It is withdrawn, heard as FAILED, and a
  // second ad is fetched.
  elapse(2);
  EXPECT_EQ(take(), (Heard{"drawn FAILED"}));
  awaitRequester("drawn", "READY", 2);
}

TEST_F(AdsManagerFacadeTest, TheGameMayLetTheManagerGoInsideAHandlerOrItsRenderer) {
  // The state handler, as the banner is hidden: the view and the manager go on
  // with their step (the banner's size change among it) and tell the game no more.
  script("top", {banner("top")});
  ads->addPlacement("top", 0, 0, 320, 50);
  RecordingWebView& view = loaded("top");
  ASSERT_TRUE(ads->show("top"));
  // Records the size change that follows a hide, so that a call made after the manager was let go
  // would appear in `heard`.
  ads->setSizeChangedHandler([this](std::string const& name, int width, int height) {
    heard.push_back(name + " size " + std::to_string(width) + "x" + std::to_string(height));
  });
  ads->setStateChangedHandler([this](std::string const& name, vnt::Ads::State state) {
    heard.push_back(name + " " + adstest::RecordingViewListener::name(state));
    // Runs while the view and the manager are still inside `hidden()`, so they must be able to
    // finish that step after the game has dropped its `ads`.
    if (state == vnt::Ads::HIDDEN) ads.reset();
  });
  take();
  view.hidden();
  EXPECT_FALSE(ads);
  EXPECT_EQ(take(), (Heard{"top HIDDEN"}));
  // The manager's inner state may outlive `ads` for a moment, so it is waited for and not checked
  // at once.
  EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::ads::detail::liveManagerCores() == 0; }));

  // The renderer of a game-drawn placement.
  ads.reset(new vnt::Ads(identity.get()));
  ads->setStateChangedHandler([this](std::string const& name, vnt::Ads::State state) {
    heard.push_back(name + " " + adstest::RecordingViewListener::name(state));
  });
  std::string const image = m_cloud.putFile("gone.png", "pixels");
  script("gone", {R"({"type":"ad","adType":"banner","contentType":"image","content":")" + image + R"("})"});
  bool drawn = false;
  ads->addPlacement("gone", [this, &drawn](std::string const&, std::string const&, std::vector<unsigned char> const&) {
    // Set before the manager goes, so the lambda uses nothing it captured after the owner that may
    // hold it has been let go.
    drawn = true;
    ads.reset();
    return true;
  });
  ASSERT_TRUE(identitytest::pumpUntil([&] { return drawn; }));
  EXPECT_FALSE(ads);
  EXPECT_TRUE(identitytest::pumpUntil([] { return vnt::ads::detail::liveManagerCores() == 0; }));
  // The renderer answered true, yet READY is not told, because the manager was gone by then.
  EXPECT_TRUE(heard.empty());
}

TEST_F(AdsManagerFacadeTest, AHandlerMayReplaceItselfAndGoOnWithWhatItHolds) {
  script("top", {banner("top", R"("rewardable":"true","track":"true")")});
  ads->addPlacement("top", 0, 0, 320, 50);
  // A string this long lives on the heap. Were a handler destroyed when it is replaced, reading
  // its copy of `held` would touch freed memory and not pass by luck.
  std::string const held = "what the first handler holds, too long to be stored in place";
  // Replaces itself first and only then uses its captures, so the running handler must be kept
  // alive until it returns.
  ads->setStateChangedHandler([this, held](std::string const& name, vnt::Ads::State state) {
    ads->setStateChangedHandler([this](std::string const& later, vnt::Ads::State) { heard.push_back(later + " 2"); });
    heard.push_back(name + " " + adstest::RecordingViewListener::name(state) + " " + held);
  });
  ads->setSizeChangedHandler([this, held](std::string const& name, int, int) {
    ads->setSizeChangedHandler(vnt::Ads::SizeChangedHandler());
    heard.push_back(name + " size " + held);
  });
  ads->setRewardResultHandler([this, held](std::string const& name, vnt::Ads::RewardResult, std::string const&) {
    ads->setRewardResultHandler(vnt::Ads::RewardResultHandler());
    heard.push_back(name + " reward " + held);
  });
  RecordingWebView& view = loaded("top");
  ASSERT_TRUE(identitytest::pumpUntil([&] { return !heard.empty(); }));
  ASSERT_TRUE(ads->show("top"));
  view.hidden();
  // Each first handler hears one event. READY goes to the long one and both later states to its
  // successor, hence "top 2" twice. The size and reward handlers clear themselves, so the size
  // change that comes with hiding is heard by nobody.
  EXPECT_EQ(take(), (Heard{"top READY " + held, "top size " + held, "top 2", "top reward " + held, "top 2"}));
}

TEST_F(AdsManagerFacadeTest, EachHandlerMayLetTheManagerGoOrCallItAgain) {
  // Every handler notes what it heard; the row's line lets the manager go inside
  // that handler (or, for "call again", shows the placement from inside it). Once
  // gone the manager tells the game nothing more and frees its worker state.
  struct Row {
    char const* name;
    // The line on which the handler lets the manager go; empty for none.
    char const* dropOn;
    // The line on which the handler shows the placement again from inside; empty for none.
    char const* showOn;
    std::function<void(RecordingWebView&)> provoke;
    Heard heard;
  };
  auto const show = [this](char const* name) { return [this, name](RecordingWebView&) { ads->show(name); }; };
  auto const showAndHide = [this](char const* name) {
    return [this, name](RecordingWebView& view) {
      // A failed `ASSERT_TRUE` leaves only this lambda, not the test, and it compiles here because
      // the lambda returns nothing.
      ASSERT_TRUE(ads->show(name));
      view.hidden();
    };
  };
  // Each list ends where the manager went. In "p1" the size comes before SHOWN, so SHOWN is not
  // heard; in "p2" completion comes before HIDDEN, so HIDDEN is missing; "p3" hears the whole hide
  // and goes only on the service's confirmation. "p5" keeps its manager and has SHOWN follow from
  // the call made inside READY.
  std::vector<Row> const rows = {
      {"p1", "p1 size", "", show("p1"), {"p1 size"}},
      {"p2", "p2 reward COMPLETED ", "", showAndHide("p2"), {"p2 size", "p2 SHOWN", "p2 reward COMPLETED "}},
      {"p3", "p3 reward CONFIRMED V7", "", showAndHide("p3"),
       {"p3 size", "p3 SHOWN", "p3 reward COMPLETED ", "p3 HIDDEN", "p3 size", "p3 reward CONFIRMED V7"}},
      {"p4", "p4 action buy", "",
       [this](RecordingWebView& view) {
         ASSERT_TRUE(ads->show("p4"));
         view.linkClicked("velko://buy;https://shop.example/x");
       },
       {"p4 size", "p4 SHOWN", "p4 action buy"}},
      {"p5", "", "p5 READY", [](RecordingWebView&) {}, {"p5 READY", "p5 size", "p5 SHOWN"}},
  };
  m_cloud.inject(testcloud::Fault("POST", TRACK).answer(200, R"({"voucher":{"id":"V7"}})").always());
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::string const name = row.name;
    // A fresh manager for each row, as the previous one was let go in a handler or destroyed at
    // the end of its row.
    ads.reset(new vnt::Ads(identity.get()));
    // Every handler below gets its own copy, but all refer to the same `row`, which must outlive
    // the manager.
    auto const note = [this, &row](std::string const& line) {
      heard.push_back(line);
      if (line == row.dropOn) ads.reset();
      // No row sets both lines, so `ads` is not used here after the line above has let it go.
      if (line == row.showOn) ads->show(row.name);
    };
    ads->setStateChangedHandler(
        [note](std::string const& p, vnt::Ads::State state) { note(p + " " + adstest::RecordingViewListener::name(state)); });
    ads->setSizeChangedHandler([note](std::string const& p, int, int) { note(p + " size"); });
    ads->setRewardResultHandler([note](std::string const& p, vnt::Ads::RewardResult result, std::string const& voucher) {
      // Indexed by the enum's value, so the names must stay in the order of `RewardResult`.
      static char const* const results[] = {"CANCELED", "COMPLETED", "CONFIRMED", "FAILED"};
      note(p + " reward " + results[result] + " " + voucher);
    });
    ads->setActionInvokedHandler([note](std::string const& p, std::string const& action) {
      note(p + " action " + action);
      // The action counts as handled, so the shop address of "p4" must not be opened, even though
      // the manager went during this call.
      return true;
    });
    script(name, {banner(name, R"("rewardable":"true","track":"true","adId":"A7")")});
    ads->addPlacement(name, 0, 0, 320, 50);
    RecordingWebView& view = loaded(name);
    ASSERT_TRUE(identitytest::pumpUntil([&] { return !heard.empty(); }));
    // For "p5" the READY line is part of what is checked at the end, so it is left in `heard`.
    if (row.showOn[0] == '\0') {
      EXPECT_EQ(take(), (Heard{name + " READY"}));
    }
    row.provoke(view);
    if (row.dropOn[0] != '\0') {
      // In "p3" the drop waits for the service's answer, so it can come well after `provoke` has
      // returned.
      ASSERT_TRUE(identitytest::pumpUntil([&] { return !ads; }));
    }
    ASSERT_TRUE(identitytest::pumpUntil([&] { return heard.size() >= row.heard.size(); }));
    // The expected lines are all there; these updates give a surplus one the chance to arrive and
    // fail the comparison.
    for (int i = 0; i < 3; ++i) vnt::Application::update();
    EXPECT_EQ(take(), row.heard);
    EXPECT_TRUE(opened.empty());
    // "p5" still has its manager, whose handlers refer to this row, so it is destroyed before the
    // next row begins.
    destroyAds();
  }
}

}  // namespace
