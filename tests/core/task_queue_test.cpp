// The serial queue behind the services' workers: one drain at a time runs every
// task once in queue order, and a drain that ends early (a task's exception, a
// worker that could not start) leaves the queue able to start the next one.

#include "core/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ServiceWorkers.h"
#include "support/LogCapture.h"
#include "support/ThrowingLog.h"

namespace {

using Queue = vnt::TaskQueue<std::function<void()>>;

TEST(TaskQueue, TasksFromManyThreadsRunOnceInOrderOneAtATime) {
  Queue queue;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> ran[4];  // per pushing thread, touched by the drain only
  {
    vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Test");
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
      pushers.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) {
          bool const startDrain = queue.push([&, t, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            ran[t].push_back(i);
            inside.fetch_sub(1);
          });
          if (startDrain) {
            ASSERT_TRUE(workers.start([&] { queue.drain([](auto const& task) { task(); }); }));
          }
        }
      });
    }
    for (std::thread& p : pushers) p.join();
    workers.waitForIdle();
  }
  EXPECT_FALSE(overlapped);
  for (auto const& r : ran) {
    ASSERT_EQ(r.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(r[i], i);
  }
}

TEST(TaskQueue, ADrainEndedEarlyLetsTheNextPushStartAnother) {
  Queue queue;
  std::vector<int> ran;
  auto runAll = [&] { queue.drain([](auto const& task) { task(); }); };

  // A task's exception holds up none behind it (those that fail too included):
  // the first leaves the drain once the queue is empty, and the drain has ended.
  ASSERT_TRUE(queue.push([] { throw std::runtime_error("task failed"); }));
  EXPECT_FALSE(queue.push([] { throw std::logic_error("another failed"); }));
  EXPECT_FALSE(queue.push([&] { ran.push_back(1); }));
  EXPECT_THROW(runAll(), std::runtime_error);
  EXPECT_EQ(ran, (std::vector<int>{1}));
  ASSERT_TRUE(queue.push([&] { ran.push_back(2); }));
  runAll();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  // Only a running drain takes a task through pushIfDraining.
  EXPECT_FALSE(queue.pushIfDraining([&] { ran.push_back(0); }));

  // A drain that could not start: pause keeps the tasks, refuse hands them back.
  ASSERT_TRUE(queue.push([&] { ran.push_back(3); }));
  EXPECT_TRUE(queue.pushIfDraining([&] { ran.push_back(6); }));
  queue.pause();
  ASSERT_TRUE(queue.push([&] { ran.push_back(4); }));
  EXPECT_EQ(queue.refuse().size(), 3u);
  EXPECT_TRUE(queue.push([&] { ran.push_back(5); }));
  EXPECT_TRUE(queue.clear());  // dropped; the drain push asked for still counts as running
  runAll();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// Every exception of a drain leaves a record: the first, passed on, in the
// worker's own; each later one when it is caught. The tasks behind still run.
TEST(TaskQueue, EachExceptionOfADrainIsLogged) {
  Queue queue;
  testsupport::LogCapture log;
  std::vector<int> ran;
  {
    vnt::ServiceWorkers workers(vnt::ServiceWorkers::JOINED, "Test");
    ASSERT_TRUE(queue.push([] { throw std::runtime_error("first"); }));
    EXPECT_FALSE(queue.push([] { throw std::logic_error("second"); }));
    EXPECT_FALSE(queue.push([] { throw 7; }));
    EXPECT_FALSE(queue.push([&] { ran.push_back(1); }));
    ASSERT_TRUE(workers.start([&] { queue.drain([](auto const& task) { task(); }); }));
    workers.waitForIdle();
  }
  EXPECT_EQ(ran, (std::vector<int>{1}));
  std::vector<std::string> errors;
  for (auto const& record : log.errors()) errors.push_back(record.tag + "|" + record.message);
  EXPECT_EQ(errors, (std::vector<std::string>{"TaskQueue|Task failed: second",
                                              "TaskQueue|Task failed with an unknown exception",
                                              "Test|Worker failed: first"}));
}

// With nobody to hand an exception to, every one is logged once, the first
// included, and nothing leaves; the tasks behind each still run, even when the
// record itself throws. The drain counts as running until it has left.
TEST(TaskQueue, DrainAndLogRunsEveryTaskAndLogsEachExceptionOnce) {
  struct Row {
    char const* what;
    std::function<void()> fail;
    std::string record;
  };
  Row const rows[] = {
      {"std", [] { throw std::runtime_error("failed"); }, "Task failed: failed"},
      {"non-std", [] { throw 7; }, "Task failed with an unknown exception"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, std::string("Task failed: ") + std::bad_alloc().what()},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    Queue queue;
    testsupport::LogCapture log;
    std::vector<int> ran;
    int drainsInside = 0;
    ASSERT_TRUE(queue.push(row.fail));
    EXPECT_FALSE(queue.push([&] { drainsInside = vnt::TaskQueueDrains::running(); }));
    EXPECT_FALSE(queue.push(row.fail));
    EXPECT_FALSE(queue.push([&] { ran.push_back(1); }));
    EXPECT_NO_THROW(queue.drainAndLog([](auto const& task) { task(); }));
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(drainsInside, 1);
    std::vector<std::string> errors;
    for (auto const& record : log.errors()) errors.push_back(record.tag + "|" + record.message);
    EXPECT_EQ(errors, (std::vector<std::string>{"TaskQueue|" + row.record, "TaskQueue|" + row.record}));

    // Left by the exception it hands on, a drain no longer counts.
    ASSERT_TRUE(queue.push(row.fail));
    EXPECT_ANY_THROW(queue.drain([](auto const& task) { task(); }));
    EXPECT_EQ(vnt::TaskQueueDrains::running(), 0);

    for (auto const kind : {testsupport::ThrowingLog::LENGTH_ERROR, testsupport::ThrowingLog::GAME_FAILURE}) {
      testsupport::ThrowingLog throwing("Task failed", kind);
      ASSERT_TRUE(queue.push(row.fail));
      EXPECT_FALSE(queue.push(row.fail));
      EXPECT_FALSE(queue.push([&] { ran.push_back(2); }));
      EXPECT_NO_THROW(queue.drainAndLog([](auto const& task) { task(); }));
      EXPECT_TRUE(throwing.thrown());
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 2}));
  }
}

}  // namespace
