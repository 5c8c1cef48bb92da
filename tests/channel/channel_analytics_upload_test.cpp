// Channel events reach the analytics collector of the test cloud through the
// analytics service. (The program's data folder comes from
// channel_requests_test.cpp's environment.)

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
  // The bus's events carry their own keys only; the session they belong to is
  // the one its "session_started" opened in the same upload.
  std::vector<testcloud::CollectedLog> const logs = testcloud::collectorService(cloud).logs();
  ASSERT_EQ(1u, logs.size());
  std::vector<std::string> names;
  for (vnt::analytics::Event const& event : logs[0].log.events()) names.push_back(event.type());
  EXPECT_EQ((std::vector<std::string>{"session_started", "Zintu_page_visited", "page_scrolled"}), names);
  EXPECT_EQ((std::vector<std::map<std::string, std::string>>{{{"session_id", "0"}}}), collected(cloud, "session_started"));
  EXPECT_EQ((std::vector<std::map<std::string, std::string>>{{{"entry_point", "deeplink"}, {"group_Id", "DovivoDa"}}}),
            collected(cloud, "Zintu_page_visited"));
  EXPECT_EQ((std::vector<std::map<std::string, std::string>>{{{"depth", "3"}}}), collected(cloud, "page_scrolled"));
}

}  // namespace
