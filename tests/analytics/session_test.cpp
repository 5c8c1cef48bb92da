// Sessions: numbering in the registry, the 10-second expiry through the clock
// seam, events reaching the collector with their session id, and threads that
// send while the host activates and suspends.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/AnalyticsImpl.h"
#include "analytics/EventQueue.h"
#include "support/TempFolder.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/CollectorService.h"
#include "support/cloud/TestCloud.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Analytics.h"
#include "vnt/Application.h"

// Takes the analytics service through activation and suspension and checks which session each
// event ends up in. The clock is replaced by a counter in the fixture, so being away for ten
// seconds costs no real time. A typical test builds the service, activates the application, sends
// events, runs a pass with processEvents(0) and then reads the collector. The order matters,
// because the service has to exist when the application is activated for a session to start. The
// session number lives in the registry and is therefore reset before each test.
VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using vnt::Analytics;

class AnalyticsSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      util::RegistryAccessor accessor;
      // An empty value is not a number, so the next session starts at 0.
      accessor.registry()[Analytics::Impl::REG_SESSION_ID] = util::JSON();
    }
    std::filesystem::remove(testsupport::appdata("vnt_analog.pb"));
    // The lambda holds the fixture's address, so TearDown must take it out again before the
    // fixture is destroyed. The counter is atomic because threads may read the clock while a test
    // moves it.
    Analytics::Impl::setClock([this] { return m_now.load(); });
    m_identity = testsupport::signedInIdentity(m_cloud);
  }
  void TearDown() override {
    // Suspends first, while the test clock is still in place, and leaves the next test an
    // application that is not active.
    vnt::Application::suspend();
    Analytics::Impl::setClock(nullptr);
  }

  // Every event the collector holds, as "name session_id".
  std::vector<std::string> collected() {
    std::vector<std::string> out;
    for (testcloud::CollectedLog const& log : testcloud::collectorService(m_cloud).logs()) {
      for (vnt::analytics::Event const& event : log.log.events()) {
        // The dash marks an event that arrived without a session id, so it cannot be mistaken for
        // session 0.
        std::string session = "-";
        for (vnt::analytics::Parameter const& p : event.parameters())
          if (p.key() == "session_id") session = p.value();
        out.push_back(event.type() + " " + session);
      }
    }
    return out;
  }

  // Returns -1 when no session number is stored, a value no test expects from a started session.
  int registrySession() {
    util::RegistryAccessor accessor;
    util::JSON const& registry = accessor.registry();
    return registry.hasNumber(Analytics::Impl::REG_SESSION_ID) ? registry.getInt(Analytics::Impl::REG_SESSION_ID)
                                                                : -1;
  }

  std::atomic<int64_t> m_now{1000000};
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::Identity> m_identity;
};

TEST_F(AnalyticsSessionTest, SessionsStartAtActivationAndAfterTenSecondsAway) {
  Analytics::Impl impl(m_identity->getIdentityBase());
  Analytics::StageProgressEvent lost;
  lost.setStageId(1);
  impl.send(lost);  // before the first activation: lost

  vnt::Application::activate();
  Analytics::StageProgressEvent stage;
  stage.setStageId(12).setScore(1500L).setProgressType(Analytics::StageProgressEvent::PROGRESS_STAGE_COMPLETED);
  impl.send(stage);
  impl.processEvents(0);
  EXPECT_EQ((std::vector<std::string>{"session_started 0", "stage_progress 0"}), collected());

  vnt::Application::suspend();
  EXPECT_EQ(0, registrySession());
  // The clock counts milliseconds: 5000 is within the ten seconds and keeps session 0, while the
  // 11000 further down exceeds them and starts session 1.
  m_now += 5000;
  vnt::Application::activate();  // the same session goes on
  Analytics::TutorialProgressEvent tutorial;
  tutorial.setTutorialId(1);
  impl.send(tutorial);
  impl.processEvents(0);

  vnt::Application::suspend();
  m_now += 11000;
  vnt::Application::activate();
  impl.processEvents(0);
  // The collector keeps what it received in earlier passes, so the list covers the whole test. The
  // tutorial event carries session 0 and there is no second "session_started 0".
  EXPECT_EQ((std::vector<std::string>{"session_started 0", "stage_progress 0", "tutorial_progress 0",
                                      "session_started 1"}),
            collected());
  auto const logs = testcloud::collectorService(m_cloud).logs();
  // Index 1 of the first upload, since "session_started" went into the queue ahead of it.
  vnt::analytics::Event const& sent = logs[0].log.events(1);
  ASSERT_EQ(4, sent.parameters_size());  // score, session_id, stage id, type
  EXPECT_EQ("score", sent.parameters(0).key());
  EXPECT_EQ("1500", sent.parameters(0).value());
  EXPECT_EQ("stage_progress_stage_id", sent.parameters(2).key());
  EXPECT_EQ("12", sent.parameters(2).value());
  EXPECT_EQ("1", sent.parameters(3).value());
}

TEST_F(AnalyticsSessionTest, AServiceBuiltAfterActivationRecordsNothingUntilTheNextActivation) {
  vnt::Application::activate();
  // Built too late for the activation above, which is not replayed to it, so the spend event has
  // no session and is lost for good.
  Analytics::Impl impl(m_identity->getIdentityBase());
  Analytics::SpendEvent spend;
  spend.setItemId(3);
  impl.send(spend);
  impl.processEvents(0);
  EXPECT_TRUE(collected().empty());
  vnt::Application::suspend();
  // No time has passed, yet a session starts, because this service has not had one before.
  vnt::Application::activate();
  impl.processEvents(0);
  EXPECT_EQ((std::vector<std::string>{"session_started 0"}), collected());
}

TEST_F(AnalyticsSessionTest, AStoredSessionNumberWithoutAnIntSuccessorStartsAgainFromTheObjectsOwn) {
  struct Row {
    long long stored;
    char const* started;
  } const rows[] = {{2147483646LL, "session_started 2147483647"},
                    {2147483647LL, "session_started 0"},
                    {4294967296LL, "session_started 0"},
                    {9223372036854775807LL, "session_started 0"}};
  // The new number is the stored one plus one, as long as that fits an int: 2147483646 gives
  // 2147483647. From 2147483647 on it does not fit, and the number comes from the new object,
  // which begins at 0.
  for (Row const& row : rows) {
    SCOPED_TRACE(row.stored);
    // The collector still holds the events of earlier rows, so each row counts from here.
    std::size_t const before = collected().size();
    {
      util::RegistryAccessor accessor;
      accessor.registry()[Analytics::Impl::REG_SESSION_ID] = util::JSON(row.stored);
    }
    Analytics::Impl impl(m_identity->getIdentityBase());
    vnt::Application::activate();
    impl.processEvents(0);
    std::vector<std::string> const all = collected();
    ASSERT_EQ(before + 1, all.size());
    EXPECT_EQ(row.started, all.back());
    // Without this the next row's activate() would find the application already active.
    vnt::Application::suspend();
  }
}

TEST_F(AnalyticsSessionTest, SendingTwiceWarnsAndSendsOnce) {
  Analytics::Impl impl(m_identity->getIdentityBase());
  vnt::Application::activate();
  Analytics::SpendEvent spend;
  spend.setItemId(3);
  impl.send(spend);
  // The same object again: one "spend" in the collector shows that the second call added nothing.
  impl.send(spend);
  impl.processEvents(0);
  EXPECT_EQ((std::vector<std::string>{"session_started 0", "spend 0"}), collected());
}

TEST_F(AnalyticsSessionTest, ThreadsSendWhileTheHostActivatesAndSuspends) {
  std::atomic<bool> done(false);
  {
    Analytics analytics(m_identity.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        while (!done) {
          // A fresh event for each pass, since an event object can be sent just once.
          Analytics::SpendEvent spend;
          spend.setItemId(1).setItemName("x");
          analytics.send(spend);
        }
      });
    }
    for (int round = 0; round < 10; ++round) {
      vnt::Application::activate();
      std::this_thread::yield();
      vnt::Application::suspend();
      // Twenty seconds exceed the expiry, so the next activation opens a new session.
      m_now += 20000;
    }
    done = true;
    // The threads use analytics by reference and must end before it is destroyed.
    for (std::thread& thread : threads) thread.join();
  }
  // Ten activations, each in a new session, use the numbers 0 to 9.
  EXPECT_EQ(9, registrySession());
}

}  // namespace
