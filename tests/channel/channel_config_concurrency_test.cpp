#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ScriptedConfiguration.h"
#include "channel/ChannelConfig.h"

namespace {

// Request workers read the record while the host's thread replaces it: a reader
// never sees half of one record and half of another.
TEST(ChannelConfigConcurrency, WorkersNeverSeeAHalfReplacedRecord) {
  ScriptedConfiguration configuration;
  channel::ChannelConfig config(&configuration);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  channel::ChannelConfig::Params first;
  first.locale = "0";  // every record the worker can see has width == height == locale
  config.setParameters(first);

  std::thread worker([&] {
    int reads = 0;
    while (!done.load() || reads < 50) {
      channel::ChannelConfig::Params const params = config.getParameters();
      if (params.width != params.height || params.locale != std::to_string(params.width)) ++torn;
      if (reads++ % 16 == 0) {
        std::string const query = config.getCommonRequestParams();
        std::string const tail = query.substr(query.find("&sw="));
        std::string const width = tail.substr(4, tail.find("&sh=") - 4);
        if (tail != "&sw=" + width + "&sh=" + width) ++torn;
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    channel::ChannelConfig::Params params;
    params.width = params.height = i;
    params.locale = std::to_string(i);
    config.setParameters(params);
  }
  done = true;
  worker.join();
  EXPECT_EQ(0, torn.load());
}

}  // namespace
