// Channel events reach the analytics collector of the test cloud through the
// analytics service. (The program's data folder comes from
// channel_requests_test.cpp's environment.)

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "analytics/AnalyticsImpl.h"
#include "channel/ChannelAnalyticsLogger.h"
#include "support/TempFolder.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/CollectorService.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "vnt/Application.h"

namespace {

using vnt::Analytics;

// Each collected event of that name, as its parameters.
std::vector<std::map<std::string, std::string>> collected(testcloud::TestCloud& cloud, std::string const& name) {
  std::vector<std::map<std::string, std::string>> out;
  for (testcloud::CollectedLog const& log : testcloud::collectorService(cloud).logs()) {
    for (vnt::analytics::Event const& event : log.log.events()) {
      if (event.type() != name) continue;
      std::map<std::string, std::string> params;
      for (vnt::analytics::Parameter const& p : event.parameters()) params[p.key()] = p.value();
      out.push_back(params);
    }
  }
  return out;
}

TEST(ChannelAnalyticsUpload, ChannelEventsReachTheCollectorInTheSession) {
  {
    util::RegistryAccessor accessor;
    accessor.registry()[Analytics::Impl::REG_SESSION_ID] = util::JSON();
  }
  std::filesystem::remove(testsupport::appdata("vnt_analog.pb"));
  testcloud::TestCloud cloud;
  std::unique_ptr<vnt::Identity> identity = testsupport::signedInIdentity(cloud);
  {
    Analytics::Impl analytics(identity->getIdentityBase());
    vnt::Application::activate();
    channel::ChannelAnalyticsLogger logger(nullptr);
    logger.logZintuPageVisited("deeplink", "DovivoDa");
    logger.logEvent("page_scrolled", {{"depth", "3"}});
    analytics.processEvents(0);
    vnt::Application::suspend();
  }
  std::vector<std::map<std::string, std::string>> const visited = collected(cloud, "Zintu_page_visited");
  ASSERT_EQ(1u, visited.size());
  EXPECT_EQ((std::map<std::string, std::string>{{"entry_point", "deeplink"}, {"group_Id", "DovivoDa"},
                                                {"session_id", "0"}}),
            visited[0]);
  std::vector<std::map<std::string, std::string>> const page = collected(cloud, "page_scrolled");
  ASSERT_EQ(1u, page.size());
  EXPECT_EQ("3", page[0].at("depth"));
  EXPECT_EQ("0", page[0].at("session_id"));
}

}  // namespace
