/*
 * Checks that registry accessors on different threads take turns, that their updates add up, and
 * what happens while the file's lock is held elsewhere. Each test first removes the registry file,
 * then orders events with flags, atomics or joins and judges by the JSON that later accessors or
 * the file show. An accessor keeps its turn until its scope ends, so the braces matter as much as
 * the calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/AppDataFileLock.h"
#include "lang/WorkerThreads.h"
#include "support/Flag.h"
#include "support/RegistryFile.h"
#include "util/RegistryAccessor.h"
#include "vnt/BuildSettings.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

using testsupport::readRegistryFile;

using testsupport::Flag;

TEST(RegistryConcurrency, SecondThreadWaitsUntilFirstAccessorHasWritten) {
  std::remove(testsupport::registryPath().c_str());
  Flag trying;
  std::atomic<bool> firstEnding{false};
  bool sawFirstEnding = false;
  long long seen = 0;
  // Declared outside the block because it can be joined only once `first` is gone: a join inside
  // would wait for a thread that itself waits for `first`.
  std::thread second;
  {
    util::RegistryAccessor first;
    first.registry()["x"] = 1;
    second = std::thread([&] {
      trying.set();
      util::RegistryAccessor accessor;  // blocks while `first` lives
      sawFirstEnding = firstEnding.load();
      seen = accessor.registry().getInt64("x");
    });
    ASSERT_TRUE(trying.wait());
    first.registry()["x"] = 2;
    // Set while `first` still lives, so a second thread that reads false got in too early.
    firstEnding = true;
  }
  second.join();
  EXPECT_TRUE(sawFirstEnding);
  EXPECT_EQ(2, seen);
}

TEST(RegistryConcurrency, AccessorsOnManyThreadsLoseNoUpdate) {
  std::remove(testsupport::registryPath().c_str());
  int const threads = 4;
  int const rounds = 25;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < rounds; ++i) {
        util::RegistryAccessor outer;
        util::JSON& counter = outer.registry()["counter"];
        // Reading and adding happen under one `outer`, so no other thread gets in between. The
        // first round finds no number and stores 1; 4 threads of 25 rounds end at 100.
        counter = counter.getType() == util::JSON::Number ? counter.getInt64() + 1 : 1;
        util::RegistryAccessor nested;
        nested.registry()["last"] = i;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  util::RegistryAccessor accessor;
  EXPECT_EQ(threads * rounds, accessor.registry().getInt64("counter"));
  EXPECT_NE(std::string::npos, readRegistryFile().find("\"counter\":100"));
}

TEST(RegistryConcurrency, AWorkerWaitsForTheFileLockWithoutHoldingUpTheHostThread) {
  std::remove(testsupport::registryPath().c_str());
  // Another process's hold on the file (a second open excludes as one would).
  std::unique_ptr<io::AppDataFileLock> other = io::AppDataFileLock::tryLock("tarvix.registry");
  ASSERT_TRUE(other != nullptr);
  Flag started;
  Flag done;
  std::atomic<bool> workerHeld{false};
  // Its address ties the start to the join below.
  int const group = 0;
  lang::workers::start(&group, "registry test", [&](std::function<void()> const& workDone) {
    started.set();
    {
      util::RegistryAccessor accessor;  // waits for the file's lock, bounded
      workerHeld = accessor.holdsFileLock();
      accessor.registry()["worker"] = 1;
    }
    workDone();
    done.set();
  });
  ASSERT_TRUE(started.wait());
  auto const start = std::chrono::steady_clock::now();
  {
    util::RegistryAccessor accessor;  // the host's: neither the file nor the worker holds it up
    EXPECT_FALSE(accessor.holdsFileLock());
    accessor.registry()["host"] = 1;
    EXPECT_FALSE(accessor.write());
  }
  // A host that sat out the full lock wait would exceed this half of it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(VNT_FILE_LOCK_WAIT_MS / 2));
  other.reset();
  ASSERT_TRUE(done.wait());
  lang::workers::joinGroup(&group);
  EXPECT_TRUE(workerHeld);
  // The worker's write took the host's kept change with it.
  EXPECT_EQ("{\"host\":1,\"worker\":1}", readRegistryFile());
}

}  // namespace
