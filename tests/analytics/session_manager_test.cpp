// The session manager switches the pipeline on and off while other threads log.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/EventQueue.h"
#include "analytics/SessionManager.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/cloud/CollectorService.h"
#include "support/cloud/TestCloud.h"
#include "vnt/VelkoDeviceIdentity.h"

namespace {

// Exposes the pipeline's parts to the test.
class Manager : public vnt::analytics::SessionManager {
 public:
  using SessionManager::SessionManager;
  using SessionManager::queue;
};

// Runs a session manager against a test cloud and compares what was logged with what the collector
// received. Events enter through static log calls, which reach a manager just while it is
// listening; a processing pass or the manager's destruction then sends them on. SetUp removes the
// stored log file, so that events left by an earlier run are not uploaded and counted. The device
// takes its address and credentials from the cloud, which is declared first and so outlives it.
class SessionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(testsupport::appdata("vnt_analog.pb"));
    m_device.reset(new vnt::VelkoDeviceIdentity(m_cloud.serverUrl(), m_cloud.clientId(), "1.0",
                                                m_cloud.clientSecret(), "", "", "", ""));
  }
  testcloud::TestCloud m_cloud;
  std::unique_ptr<vnt::VelkoDeviceIdentity> m_device;
};

TEST_F(SessionManagerTest, OnlyEventsLoggedWhileListeningAreQueuedAndAPassUploadsThem) {
  Manager manager(m_device.get());
  vnt::analytics::SessionManager::log("before", {});
  manager.startListening();
  manager.startListening();  // once: one listener, one dispatcher start
  testsupport::LogCapture log;
  vnt::analytics::SessionManager::logCommon({{"country", "FI"}});
  vnt::analytics::SessionManager::log("during", {{"level", "3"}});
  EXPECT_TRUE(log.startingWith("PlatformIDs").empty());
  // Common parameters are not an event of their own: after logCommon() and log() the queue holds
  // one entry.
  EXPECT_EQ(1u, manager.queue().size());
  // The pass is run directly from the test, so the collector can be read as soon as it returns.
  manager.processEvents(0);
  std::vector<testcloud::CollectedLog> const sent = testcloud::collectorService(m_cloud).logs();
  ASSERT_EQ(1u, sent.size());
  ASSERT_EQ(1, sent[0].log.events_size());
  EXPECT_EQ("during", sent[0].log.events(0).type());
  // The event's own "level" plus the common "country".
  EXPECT_EQ(2, sent[0].log.events(0).parameters_size());
  manager.stopListening();
  vnt::analytics::SessionManager::log("after", {});
  EXPECT_TRUE(manager.queue().isEmpty());
}

TEST_F(SessionManagerTest, ThreadsLogWhileTheHostStartsAndStops) {
  std::atomic<bool> done(false);
  std::atomic<int> logged(0);
  {
    Manager manager(m_device.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value because the loop goes on changing it; the flag and the counter are
      // shared by reference.
      threads.emplace_back([&, t] {
        for (int i = 0; !done; ++i) {
          vnt::analytics::SessionManager::log("thread", {{"t", std::to_string(t)}, {"i", std::to_string(i)}});
          if (i % 50 == 0) vnt::analytics::SessionManager::logCommon({{"round", std::to_string(i)}});
          ++logged;
        }
      });
    }
    for (int round = 0; round < 20; ++round) {
      manager.startListening();
      std::this_thread::yield();
      manager.stopListening();
    }
    // Leaves the manager listening, so that its destructor meets a running pipeline with events
    // possibly still queued.
    manager.startListening();
    done = true;
    // The threads are joined before the manager's scope ends, and the counter is final from here
    // on.
    for (std::thread& thread : threads) thread.join();
  }
  // The destructor's last flush wrote what was queued; nothing more than logged.
  EXPECT_GT(logged.load(), 0);
  // Just an upper limit can be checked: events logged while the manager was stopped are dropped,
  // and how many depends on timing.
  EXPECT_LE(testcloud::collectorService(m_cloud).eventCount(), logged.load());
}

}  // namespace
