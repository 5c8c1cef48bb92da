// The once-per-installation conversion report, and the install tracker.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "AdsCloudFixture.h"
#include "ads/ConversionTracker.h"
#include "ads/InstallTracker.h"
#include "support/LogCapture.h"
#include "support/ThrowingLog.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Exception.h"

namespace {

using testsupport::ThrowingLog;
using vnt::ConversionTracker;

// The path as posts() and lastForm() take it; the injected faults name the same request by its
// full path.
char const* const DOWNLOAD = "track/download";

// Each test calls ConversionTracker::track(), pumps with settle() until the report has ended, and
// then looks at three things: the tracker's state, the "ads" section of the registry and the
// requests the cloud received. The state is 0 while nothing is reported, 1 while a report runs and
// 2 once the installation counts as reported. A failed report goes back from 1 to 0, which is what
// lets the next call try again.
class ConversionTest : public adstest::AdsCloudTest {
 protected:
  void TearDown() override {
    // A report still running would otherwise go on while the base fixture is taken down.
    EXPECT_TRUE(settle());
    AdsCloudTest::TearDown();
  }

  // Pumps until no report runs.
  static bool settle() {
    return identitytest::pumpUntil([] { return ConversionTracker::stateForTesting() != 1; });
  }
  // Tells a missing section from one that is null, a difference the first-run test depends on. The
  // section is returned by value, as the accessor ends with this method.
  static util::JSON adsSection() {
    util::RegistryAccessor accessor;
    return accessor.registry().has("ads") ? accessor.registry().get("ads") : util::JSON("<absent>");
  }
  static void setAdsSection(std::string const& json) {
    util::RegistryAccessor accessor;
    // The list around the text lets any JSON value be given, not only an object: "5" is parsed as
    // [5], and its element 0 is stored.
    accessor.registry()["ads"] = util::JSON().parse("[" + json + "]")[0ul];
  }
};

TEST_F(ConversionTest, FirstRunReportsOnceAndMarksTheRegistry) {
  // The delay keeps the first report running long enough for the second track() to meet it.
  m_cloud.inject(testcloud::Fault("POST", "/ads/1.0/track/download").delay(std::chrono::milliseconds(300)));
  ConversionTracker::track(identity.get());
  // Looked up before the request: "ads" is now in the registry, as null.
  EXPECT_EQ(adsSection().toString(false), "null");
  ConversionTracker::track(identity.get());  // a report runs: nothing more
  ASSERT_TRUE(settle());
  EXPECT_EQ(ConversionTracker::stateForTesting(), 2);
  EXPECT_EQ(adsSection().toString(false), R"({"conversionTracked":true})");
  // Two calls, one request: the second call found the state at 1.
  ASSERT_EQ(posts(DOWNLOAD).size(), 1u);
  adstest::Fields const form = lastForm(DOWNLOAD);
  EXPECT_EQ(names(form), (std::vector<std::string>{"did", "cs"}));
  EXPECT_EQ(value(form, "cs"), R"({"ppi":"320"})");

  ConversionTracker::track(identity.get());
  ConversionTracker::track(nullptr);  // reported: the identity is not even looked at
  // A few updates give a request sent by mistake the chance to go out before the count.
  for (int i = 0; i < 5; ++i) vnt::Application::update();
  EXPECT_EQ(posts(DOWNLOAD).size(), 1u);
}

TEST_F(ConversionTest, ReportOutlivesTheIdentityTheGameLetGo) {
  m_cloud.inject(testcloud::Fault("POST", "/ads/1.0/track/download").delay(std::chrono::milliseconds(300)));
  ConversionTracker::track(identity.get());
  // The request is still held back by the delay, so the report has to finish without the game's
  // identity object.
  identity.reset();
  ASSERT_TRUE(settle());
  EXPECT_EQ(ConversionTracker::stateForTesting(), 2);
  EXPECT_EQ(posts(DOWNLOAD).size(), 1u);
}

TEST_F(ConversionTest, ReportedInstallIsFoundByItsKeyWhateverItsValue) {
  // The value is false on purpose: the presence of the key alone counts as reported. The state
  // becomes 2 within the call, with no request and no pumping.
  setAdsSection(R"({"conversionTracked":false})");
  testsupport::LogCapture log;
  ConversionTracker::track(identity.get());
  EXPECT_EQ(ConversionTracker::stateForTesting(), 2);
  EXPECT_EQ(log.startingWith("Conversion already tracked, doing nothing").size(), 1u);
  EXPECT_TRUE(posts(DOWNLOAD).empty());
}

TEST_F(ConversionTest, FailedReportIsSentAgainAtTheNextCall) {
  // The fault hits only the first request, as the second report goes through. Both are counted at
  // the end, the failed one too.
  m_cloud.inject(testcloud::Fault("POST", "/ads/1.0/track/download").fail(500).beforeRoute());
  testsupport::LogCapture log;
  ConversionTracker::track(identity.get());
  ASSERT_TRUE(settle());
  EXPECT_EQ(ConversionTracker::stateForTesting(), 0);
  EXPECT_EQ(log.startingWith("Failed: ").size(), 1u);
  // The null left by the lookup has no "conversionTracked" key, so it does not stop the next call.
  EXPECT_EQ(adsSection().toString(false), "null");

  ConversionTracker::track(identity.get());
  ASSERT_TRUE(settle());
  EXPECT_EQ(ConversionTracker::stateForTesting(), 2);
  EXPECT_EQ(posts(DOWNLOAD).size(), 2u);
}

TEST_F(ConversionTest, AReportLeftByAnyExceptionEndsAndIsTrackedAtTheNextCall) {
  struct Case {
    char const* name;
    bool serverFails;
    char const* throwingRecord;
    ThrowingLog::Kind thrown;
  };
  // The two ways out lie on different paths: one exception is thrown while a failure is being
  // logged, the other after the server has accepted the report.
  Case const cases[] = {
      {"the failure's record throws", true, "Failed: ", ThrowingLog::LENGTH_ERROR},
      {"the report throws no std type", false, "Conversion successfully tracked", ThrowingLog::GAME_FAILURE},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ends in state 2 and may leave its key in the registry. Both have to go, or
    // track() would do nothing.
    ConversionTracker::resetForTesting();
    setAdsSection("{}");
    if (c.serverFails) m_cloud.inject(testcloud::Fault("POST", "/ads/1.0/track/download").fail(500).beforeRoute());
    {
      // Lives only in this block, so the second track() below runs with logging that no longer
      // throws.
      testsupport::ThrowingLog throwing(c.throwingRecord, c.thrown);
      ConversionTracker::track(identity.get());
      ASSERT_TRUE(settle());
      EXPECT_TRUE(throwing.thrown());
    }
    // A state left at 1 would look like a running report, and later calls would then do nothing.
    EXPECT_EQ(ConversionTracker::stateForTesting(), 0);
    ConversionTracker::track(identity.get());
    ASSERT_TRUE(settle());
    EXPECT_EQ(ConversionTracker::stateForTesting(), 2);
  }
}

TEST_F(ConversionTest, AdsSectionThatIsNotAnObjectIsReplacedOnceReported) {
  // A number cannot hold the key, so this counts as not reported, and the section is made an
  // object when the report succeeds.
  setAdsSection("5");
  testsupport::LogCapture log;
  ConversionTracker::track(identity.get());
  ASSERT_TRUE(settle());
  EXPECT_EQ(ConversionTracker::stateForTesting(), 2);
  EXPECT_EQ(adsSection().toString(false), R"({"conversionTracked":true})");
  EXPECT_EQ(log.startingWith("Replacing \"ads\" of the registry").size(), 1u);
  ConversionTracker::track(identity.get());
  EXPECT_EQ(posts(DOWNLOAD).size(), 1u);
}

TEST_F(ConversionTest, NullIdentityThrowsWhileNothingIsReported) {
  testsupport::LogCapture log;
  // The identity is checked only while there is something to report; once the state is 2, null is
  // accepted. The state stays 0 here, so a later call with an identity can still report.
  EXPECT_THROW(ConversionTracker::track(nullptr), vnt::Exception);
  EXPECT_EQ(log.startingWith("Identity parameter cannot be null").size(), 1u);
  EXPECT_EQ(ConversionTracker::stateForTesting(), 0);
}

TEST_F(ConversionTest, InstallTrackerStoresTheTrackedAppsItFetches) {
  adsService().setGameList(R"({"gameCount":2,"game_0":{"name":"A","scheme":"a"},"game_1":{"name":"B","scheme":"b"}})");
  vnt::ads::InstallTracker tracker(identity->getIdentityBase());
  int updates = 0;
  lang::Ptr<lang::event::Link> link =
      lang::event::listen(vnt::ads::InstallTracker::UPDATED, [&updates]() { ++updates; });
  tracker.fetchTrackedApps(identity->getIdentityBase());
  // Read without pumping: the reply is in the registry when fetchTrackedApps() returns, while the
  // UPDATED event below is waited for with updates.
  util::JSON const stored = adsSection().get("installTracker");
  EXPECT_EQ(stored.getInt("gameCount"), 2);
  EXPECT_TRUE(stored.hasNumber("ts"));
  EXPECT_EQ(tracker.appsList(), "");  // no program can be opened on Linux
  EXPECT_TRUE(identitytest::pumpUntil([&updates] { return updates == 1; }));

  // A reply the list cannot be read from is stored, and nothing is announced.
  adsService().setGameList(R"({"games":[]})");
  testsupport::LogCapture log;
  tracker.fetchTrackedApps(identity->getIdentityBase());
  EXPECT_EQ(log.startingWith("Failed to fetch tracked apps: ").size(), 1u);
  // The unreadable reply has still taken the place of the good one in the registry.
  EXPECT_TRUE(adsSection().get("installTracker").hasArray("games"));
  vnt::Application::update();
  // Still 1 from the first fetch, after an update that would have delivered another event.
  EXPECT_EQ(updates, 1);
}

}  // namespace
