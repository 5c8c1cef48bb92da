#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ServiceWorkers.h"
#include "lang/Log.h"
#include "support/ThrowingLog.h"
#include "vnt/Application.h"

namespace {

using testsupport::ThrowingLog;

std::mutex s_mutex;
std::vector<std::string> s_lines;
std::atomic<int> s_otherCalls(0);

void collect(char const* line) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_lines.push_back(line);
}

void other(char const*) { ++s_otherCalls; }

std::atomic<int> s_throwingCalls(0);

void throwing(char const* line) {
  ++s_throwingCalls;
  throw std::runtime_error(std::string("log function broke on: ") + line);
}

// The kit's owner, freed by the kit after its last task.
struct Owner {
  vnt::ServiceWorkers workers{vnt::ServiceWorkers::RELEASED, "Owner"};
};

// The text of the exception the next update throws; empty when it throws none.
std::string updateFailure() {
  try {
    vnt::Application::update();
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

TEST(LogBridge, AThrowingLogFunctionNeitherUnwindsLibraryCodeNorLosesTheError) {
  vnt::Application::setLogger(&throwing);
  // Host's thread: the log calls return; the first failure leaves the next update, once.
  EXPECT_NO_THROW(LANG_LOG("Host", lang::log::PRIORITY_INFO, "first"));
  EXPECT_NO_THROW(LANG_LOG("Host", lang::log::PRIORITY_INFO, "second"));
  EXPECT_EQ(2, s_throwingCalls.load());
  EXPECT_EQ("log function broke on: [INFO] (Host): first\n", updateFailure());
  EXPECT_EQ("", updateFailure());

  // A worker whose task fails logs in its catch block: the kit still finishes the
  // task and frees its owner, and the worker thread is not ended by the exception.
  Owner* owner = new Owner;
  bool freed = false;
  ASSERT_TRUE(owner->workers.start([] { throw std::logic_error("task failed"); }));
  owner->workers.release([owner, &freed] {
    delete owner;
    freed = true;
  });
  std::vector<std::string> failures;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!freed && std::chrono::steady_clock::now() < deadline) {
    std::string failure = updateFailure();
    if (!failure.empty()) failures.push_back(failure);
    std::this_thread::yield();
  }
  vnt::Application::setLogger(nullptr);
  EXPECT_TRUE(freed);
  failures.push_back(updateFailure());
  ASSERT_EQ(2u, failures.size());
  EXPECT_EQ("log function broke on: [ERROR] (Owner): Worker failed: task failed\n", failures[0]);
  EXPECT_EQ("", failures[1]);
}

// The tests' throwing listener takes its one throw from the thread under test:
// a response record only after its own thread traced the request, or a record
// of a thread that logged the marker.
TEST(ThrowingLogTest, ThrowsOnceFromTheThreadUnderTestOnly) {
  auto const event = [](std::string const& message) {
    lang::log::Event e{};
    e.message = message;
    return e;
  };
  testsupport::ThrowingLog throwing("Response: ", ThrowingLog::LENGTH_ERROR);
  std::thread([&] { EXPECT_NO_THROW(throwing.onLogEvent(event("Response: 200 of an exchange under way"))); }).join();
  EXPECT_FALSE(throwing.thrown());
  std::thread([&] {
    EXPECT_NO_THROW(throwing.onLogEvent(event("Request: GET http://127.0.0.1/x")));
    EXPECT_THROW(throwing.onLogEvent(event("Response: 200 {}")), std::length_error);
    EXPECT_NO_THROW(throwing.onLogEvent(event("Response: 200 {}")));
  }).join();
  EXPECT_TRUE(throwing.thrown());

  testsupport::ThrowingLog aimed("Stored", ThrowingLog::GAME_FAILURE, "/wallet/");
  EXPECT_NO_THROW(aimed.onLogEvent(event("Stored before the marker")));
  EXPECT_NO_THROW(aimed.onLogEvent(event("Request: POST http://127.0.0.1/wallet/3.0/consume")));
  EXPECT_THROW(aimed.onLogEvent(event("Stored")), testsupport::ThrowingLog::GameFailure);
}

TEST(LogBridge, ThreadsLoggingAtOnceEachGetAnIntactLine) {
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.clear();
  }
  vnt::Application::setLogger(&collect);
  constexpr int kThreads = 4;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      std::string const body(3000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) LANG_LOG("T", lang::log::PRIORITY_INFO, "%d:%s", t, body.c_str());
    });
  for (std::thread& thread : threads) thread.join();
  vnt::Application::setLogger(nullptr);

  std::lock_guard<std::mutex> lock(s_mutex);
  ASSERT_EQ(static_cast<size_t>(kThreads * kRecords), s_lines.size());
  for (std::string const& line : s_lines) {
    ASSERT_EQ(0u, line.find("[INFO] (T): "));
    int const t = line[12] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ("[INFO] (T): " + std::to_string(t) + ":" + std::string(3000 + t, static_cast<char>('a' + t)) + "\n",
              line);
  }
}

TEST(LogBridge, ReplacingTheFunctionWhileOthersLogIsSafe) {
  std::atomic<bool> stop(false);
  std::thread logger([&] {
    while (!stop.load()) LANG_LOG("", lang::log::PRIORITY_DEBUG, "busy");
  });
  for (int i = 0; i < 200; ++i) {
    vnt::Application::setLogger(i % 2 ? &other : nullptr);
    std::this_thread::yield();
  }
  vnt::Application::setLogger(nullptr);
  int const calls = s_otherCalls.load();
  LANG_LOG("", lang::log::PRIORITY_DEBUG, "after");
  stop = true;
  logger.join();
  // Records that start after the null function is set reach nobody; one already
  // under way may still finish with the old function.
  EXPECT_LE(s_otherCalls.load() - calls, 1);
}

TEST(ConsoleLogger, SwitchedOnAndOffWhileWorkersLog) {
  std::atomic<int> finished(0);
  std::vector<std::thread> loggers;
  for (int i = 0; i < 4; ++i) {
    loggers.emplace_back([&] {
      for (int n = 0; n < 300; ++n) LANG_LOG("", lang::log::PRIORITY_VERBOSE, "worker record %d", n);
      ++finished;
    });
  }
  while (finished.load() < 4) {
    vnt::Application::enableInternalLogger();
    std::this_thread::yield();
    vnt::Application::disableInternalLogger();  // returns once no record can reach it
  }
  for (std::thread& t : loggers) t.join();
}

}  // namespace
