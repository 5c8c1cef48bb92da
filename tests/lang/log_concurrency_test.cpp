/*
 * Runs logging and analytics on one thread while another adds and removes listeners, or logs as
 * well. Two properties are tested: records from parallel calls never mix, and once removeListener
 * returns, the listener is no longer used and may be deleted. The churn tests repeat the same
 * cycle 300 times: add a listener, wait until it has been called, remove it, read its plain
 * counters and delete it. Worker threads are stopped by an atomic flag and joined before the final
 * totals are compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lang/Analytics.h"
#include "lang/Log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits (yielding) until `done` holds; false after a generous bound.
template <typename Condition>
bool waitUntil(Condition done) {
  // A steady clock keeps the bound at 20 seconds even if the system time is changed during the
  // run.
  auto const deadline = Clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Collector : lang::log::Listener {
  Collector() { lang::log::addListener(this); }
  ~Collector() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    // Both writer threads call this, so the vector needs the lock. The test reads messages without
    // it, but only after joining the writers.
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(e.message);
  }
  std::mutex mutex;
  std::vector<std::string> messages;
};

// Gives lengths from 500 to 6499 that jump from call to call: for 'a' (97), i = 0 gives 597, i =
// 15 gives 6432 and i = 16 wraps round to 821. The expected list is computed again from the same
// formula.
size_t lengthFor(int i, char letter) { return 500 + static_cast<size_t>((i * 389 + letter) % 6000); }

TEST(LogConcurrency, TwoThreadsLoggingLongMessagesEachGetAnIntactRecord) {
  Collector collector;
  int const count = 150;
  std::atomic<int> ready{0};
  auto writer = [&](char letter) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();  // start together
    for (int i = 0; i < count; ++i) {
      std::string const text(lengthFor(i, letter), letter);
      // The leading %c repeats the letter, so an intact record consists of a single character
      // throughout and is one longer than text.
      lang::log::log("T", __FILE__, "writer", __LINE__, 4, "%c%s", letter, text.c_str());
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();

  std::map<char, std::vector<size_t>> lengths;
  for (std::string const& m : collector.messages) {
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(std::string(m.size(), m[0]), m) << "a record mixes the text of two calls";
    // Takes off the character added by %c, so the value compares directly with lengthFor.
    lengths[m[0]].push_back(m.size() - 1);
  }
  for (char letter : {'a', 'b'}) {
    std::vector<size_t> expected;
    for (int i = 0; i < count; ++i) expected.push_back(lengthFor(i, letter));
    // Compared unsorted on purpose: records of one thread must arrive in the order it logged them,
    // while the interleaving of the two threads is free.
    EXPECT_EQ(expected, lengths[letter]) << letter;
  }
}

// Counts without atomics: only the logging thread touches `received` until the
// listener is removed, and removal returns only after that thread is done with it.
struct Transient : lang::log::Listener {
  void onLogEvent(lang::log::Event const& e) override {
    received += static_cast<int>(e.message.size() > 0);
    // Relaxed order is enough because the flag only reports progress. The plain counter is read
    // after removeListener, which provides the ordering.
    seen.store(true, std::memory_order_relaxed);
  }
  int received = 0;
  std::atomic<bool> seen{false};
};

struct Counter : lang::log::Listener {
  void onLogEvent(lang::log::Event const&) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<long> count{0};
};

TEST(LogConcurrency, ListenersComeAndGoWhileAnotherThreadLogs) {
  Counter permanent;
  // Registered before the logger starts and removed after it is joined, so it must see exactly as
  // many records as logged counts.
  lang::log::addListener(&permanent);
  std::atomic<bool> stop{false};
  std::atomic<long> logged{0};
  std::thread logger([&] {
    // Long records widen the time between taking the listener set and calling it.
    std::string const padding(4000, 'p');
    while (!stop.load()) {
      lang::log::log("T", __FILE__, "logger", __LINE__, 4, "record %ld %s", logged.load(), padding.c_str());
      logged.fetch_add(1);
    }
  });
  for (int round = 0; round < 300; ++round) {
    auto* transient = new Transient;
    lang::log::addListener(transient);
    ASSERT_TRUE(waitUntil([&] { return transient->seen.load(std::memory_order_relaxed); }));
    // Remove while the logger is on its way into the next record.
    long const mark = logged.load();
    // logged rises only after a log call has returned, so passing mark proves that the logger is
    // still running and is probably inside its next call when the removal comes.
    ASSERT_TRUE(waitUntil([&] { return logged.load() > mark; }));
    lang::log::removeListener(transient);
    EXPECT_GT(transient->received, 0);
    delete transient;  // at once: no dispatch may still reach it
  }
  stop.store(true);
  logger.join();
  lang::log::removeListener(&permanent);
  EXPECT_EQ(logged.load(), permanent.count.load());
}

// Here no permanent listener exists, so the set goes from empty to one listener and back in every
// round, and the logger keeps hitting both changes.
TEST(LogConcurrency, LastListenerLeavingWhileAnotherThreadLogs) {
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    std::string const padding(4000, 'p');
    while (!stop.load()) lang::log::log("T", __FILE__, "logger", __LINE__, 4, "%s", padding.c_str());
  });
  for (int round = 0; round < 300; ++round) {
    auto* only = new Transient;
    lang::log::addListener(only);
    ASSERT_TRUE(waitUntil([&] { return only->seen.load(std::memory_order_relaxed); }));
    lang::log::removeListener(only);  // registry goes away while records are in flight
    delete only;
  }
  stop.store(true);
  logger.join();
}

struct AnalyticsTransient : lang::analytics::Listener {
  void onAnalyticsEvent(lang::analytics::Event const& e) override {
    received += static_cast<int>(!e.name.empty());
    seen.store(true, std::memory_order_relaxed);
  }
  void onAnalyticsCommonParameters(lang::analytics::Event const&) override { ++common; }
  int received = 0;
  int common = 0;
  std::atomic<bool> seen{false};
};

TEST(AnalyticsConcurrency, ListenersComeAndGoWhileAnotherThreadBroadcasts) {
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    std::map<std::string, std::string> const params = {{"level", "3"}};
    while (!stop.load()) {
      // Both kinds of broadcast alternate, so a removal can coincide with either of them.
      lang::analytics::log("LevelUp", params);
      lang::analytics::logCommon(params);
    }
  });
  AnalyticsTransient steady;  // keeps the set alive half of the time
  for (int round = 0; round < 300; ++round) {
    // Added in even rounds and removed in odd ones. In even rounds the transient leaves while
    // steady stays; in odd rounds steady leaves after it and the set becomes empty.
    if (round % 2 == 0) lang::analytics::addListener(&steady);
    auto* transient = new AnalyticsTransient;
    lang::analytics::addListener(transient);
    ASSERT_TRUE(waitUntil([&] { return transient->seen.load(std::memory_order_relaxed); }));
    lang::analytics::removeListener(transient);
    if (round % 2 == 1) lang::analytics::removeListener(&steady);
    EXPECT_GT(transient->received, 0);
    delete transient;
  }
  stop.store(true);
  producer.join();
  // Round 299 is odd and has already removed steady, so this is a repeated removal.
  lang::analytics::removeListener(&steady);
  EXPECT_GT(steady.received, 0);
}

}  // namespace
