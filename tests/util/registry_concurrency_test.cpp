#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Flag.h"
#include "support/RegistryFile.h"
#include "util/RegistryAccessor.h"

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

}  // namespace
