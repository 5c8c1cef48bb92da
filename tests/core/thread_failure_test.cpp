// When the platform refuses a thread: lang::Thread throws "Creating thread
// failed", and the worker kit and the task dispatcher stay usable afterwards.
// This program stands in for pthread_create so that a test can make it fail.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/ServiceWorkers.h"
#include "lang/Exception.h"
#include "lang/Functor.h"
#include "lang/Thread.h"
#include "support/Flag.h"
#include "support/ThreadStartFailures.h"
#include "vnt/TaskDispatcher.h"

namespace {

std::string creationFailure(std::function<void()> const& start) {
  testsupport::threadStartFailures() = 1;
  try {
    start();
  } catch (lang::Exception const& e) {
    return e.what();
  }
  return "no exception";
}

TEST(ThreadCreationFailure, ThreadThrowsAndTheKitAndDispatcherRecover) {
  EXPECT_EQ("Creating thread failed", creationFailure([] { lang::Thread(lang::Functor([] {}), true); }));

  vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Test");
  EXPECT_EQ("Creating thread failed", creationFailure([&] { workers.start([] {}); }));
  EXPECT_EQ(0, workers.running());
  testsupport::Flag ran;
  ASSERT_TRUE(workers.start([&] { ran.set(); }));
  EXPECT_TRUE(ran.wait());
  workers.waitForIdle();

  vnt::TaskDispatcher dispatcher;
  EXPECT_EQ("Creating thread failed", creationFailure([&] { dispatcher.enqueue([] {}); }));
  testsupport::Flag queued;
  dispatcher.enqueue([&] { queued.set(); });
  EXPECT_TRUE(queued.wait());
}

// Armed by one thread, the failure is taken by that thread's next start only:
// a start another thread makes meanwhile goes on.
TEST(ThreadCreationFailure, OnlyTheArmingThreadsNextStartFails) {
  testsupport::Flag go;
  std::string other;
  std::thread starter([&] {
    ASSERT_TRUE(go.wait());
    try {
      lang::Thread(lang::Functor([] {}), true);
      other = "started";
    } catch (lang::Exception const& e) {
      other = e.what();
    }
  });
  testsupport::threadStartFailures() = 1;
  go.set();
  starter.join();
  EXPECT_EQ("started", other);
  EXPECT_EQ(1, testsupport::threadStartFailures().load());
  std::string own = "started";
  try {
    lang::Thread(lang::Functor([] {}), true);
  } catch (lang::Exception const& e) {
    own = e.what();
  }
  EXPECT_EQ("Creating thread failed", own);
  EXPECT_EQ(0, testsupport::threadStartFailures().load());
}

}  // namespace
