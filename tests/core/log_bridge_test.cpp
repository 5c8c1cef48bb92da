#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lang/Log.h"
#include "vnt/Application.h"

namespace {

std::mutex s_mutex;
std::vector<std::string> s_lines;
std::atomic<int> s_otherCalls(0);

void collect(char const* line) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_lines.push_back(line);
}

void other(char const*) { ++s_otherCalls; }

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
