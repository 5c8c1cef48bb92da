// A script's service manager beside a loopback test cloud: the handle records, what
// the event setters store for the analytics pipeline, an ad drawn by the script
// with its state, action and renderer functions run inside Application.update, and
// a rewarded banner whose size and reward reach the script's functions, and
// functions that let the manager go or call again inside their own call.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ads/ConversionTracker.h"
#include "ads/AdsImpl.h"
#include "analytics/AnalyticsImpl.h"
#include "binding/lua/LuaRuntime.h"
#include "lang/WorkerThreads.h"
#include "lua_test_state.h"
#include "support/LogCapture.h"
#include "support/Pump.h"
#include "support/cloud/AdsService.h"
#include "support/cloud/CloudIdentity.h"
#include "support/cloud/TestCloud.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/ServiceManager.h"
#include "vnt/storage/SecureStorage.h"

VNT_CLOUD_IDENTITY_ENVIRONMENT();

namespace {

using Parameters = std::map<std::string, std::string>;

class LuaServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No refresh token of an earlier cloud: the manager's login starts afresh.
    vnt::storage::SecureStorage store;
    for (char const* key : {"VelkoIdentityRefreshToken", "CloudUserProfile_default", "session_configuration"})
      store.set(key, "");
    ASSERT_EQ(lua.run(managerScript()), "");
  }
  // Makes the global `sm`, a manager of the test cloud.
  std::string managerScript() const {
    return "local m = plugin_vntsdk\n"
           "local p = m.ServiceManager_Params()\n"
           "p.serverUrl, p.clientId, p.clientSecret, p.clientVersion = '" +
           cloud.serverUrl() + "', '" + cloud.clientId() + "', '" + cloud.clientSecret() +
           "', '1.0'\n"
           "sm = m.ServiceManager(p)";
  }
  void TearDown() override {
    // A conversion report still running holds the identity.
    EXPECT_TRUE(testsupport::pumpUntil([] { return vnt::ConversionTracker::stateForTesting() != 1; }));
  }

  // The native object behind the global `name`.
  void* native(char const* name) {
    lua_State* L = lua.get();
    lua_getglobal(L, name);
    vnt::lua::ModuleObject* o = vnt::lua::toModuleObject(L, -1);
    lua_pop(L, 1);
    return o != nullptr ? o->ptr : nullptr;
  }

  static Parameters pending(void const* event) {
    std::lock_guard<std::recursive_mutex> lock(vnt::Analytics::Impl::s_mutex);
    auto it = vnt::Analytics::Impl::s_eventsData.find(static_cast<vnt::Analytics::BaseEvent const*>(event));
    return it == vnt::Analytics::Impl::s_eventsData.end() ? Parameters() : it->second;
  }

  bool updateUntil(char const* condition) {
    return testsupport::pumpUntil([&] {
      EXPECT_EQ(lua.run("plugin_vntsdk.Application.update()"), "");
      EXPECT_EQ(lua.run(std::string("done = tostring(") + condition + ")"), "");
      return lua.global("done") == "true";
    });
  }

  testsupport::LogCapture log;
  testcloud::TestCloud cloud;
  LuaState lua;
};

TEST_F(LuaServicesTest, HandlesAreCreatedAndDeletedWithTheirRecords) {
  ASSERT_EQ(lua.run("a = sm:getServiceAds(); b = sm:getServiceAnalytics(); a:dispose()"), "");
  EXPECT_EQ(log.startingWith("ServiceAds created").size(), 1u);
  EXPECT_EQ(log.startingWith("ServiceAnalytics created").size(), 1u);
  EXPECT_EQ(log.startingWith("ServiceAds deleted").size(), 1u);
  ASSERT_EQ(lua.run("a = sm:getServiceAds()"), "");
  EXPECT_EQ(log.startingWith("ServiceAds created").size(), 2u);
  // Dropping the manager's object while a handle object lives deletes nothing.
  ASSERT_EQ(lua.run("sm = nil; for i = 1, 4 do collectgarbage() end; a:addPlacement('x')"), "");
  EXPECT_EQ(log.startingWith("ServiceAds deleted").size(), 1u);
  // Both unreachable: the manager goes and deletes the handles it still lists.
  ASSERT_EQ(lua.run("a, b = nil, nil; for i = 1, 4 do collectgarbage() end"), "");
  EXPECT_EQ(log.startingWith("ServiceAds deleted").size(), 2u);
  EXPECT_EQ(log.startingWith("ServiceAnalytics deleted").size(), 1u);
  // The deleted handles' requests end, and their threads are joined, before the
  // process exits.
  EXPECT_TRUE(testsupport::pumpUntil([] {
    lang::workers::reap();
    return lang::workers::liveThreads() == 0;
  }));
}

TEST_F(LuaServicesTest, EventSettersStoreWhatTheScriptPassed) {
  ASSERT_EQ(lua.run("local m = plugin_vntsdk\n"
                    "stage = m.Analytics_StageProgressEvent():setScore(1e12):setGrade(2.9):setCompletionRate(0.5)\n"
                    "  :setProgressType(9)\n"
                    "spend = m.Analytics_SpendEvent():setSalesStartAndEndDate(0, 86400):setItemId('7')\n"
                    "odd = m.Analytics_SpendEvent():setSalesStartAndEndDate('x', {})\n"
                    "never = m.Analytics_SpendEvent():setSalesStartAndEndDate(0, 2 ^ 62)\n"
                    "gone = m.Analytics_TutorialProgressEvent():setTutorialId(5)"),
            "");
  EXPECT_EQ(pending(native("stage")), (Parameters{{"score", "1000000000000"},
                                                  {"grade", "2"},
                                                  {"stage_progress_completion_rate", "0.500000"},
                                                  {"type", "9"}}));
  EXPECT_EQ(pending(native("spend")),
            (Parameters{{"start_date", "1970-01-01"}, {"end_date", "1970-01-02"}, {"item_id", "7"}}));
  EXPECT_EQ(pending(native("odd")), (Parameters{{"start_date", "1970-01-01"}, {"end_date", "1970-01-01"}}));
  // An instant the C library cannot break down is an invalid date, not the epoch.
  EXPECT_EQ(pending(native("never")), Parameters());
  EXPECT_EQ(log.startingWith("SpendEvent::setSalesStartAndEndDate failed").size(), 1u);

  void* gone = native("gone");
  EXPECT_EQ(pending(gone).size(), 1u);
  ASSERT_EQ(lua.run("gone = nil; for i = 1, 4 do collectgarbage() end"), "");
  EXPECT_EQ(pending(gone), Parameters());

  ASSERT_EQ(lua.run("sm:getServiceAnalytics():send(stage)"), "");
  EXPECT_EQ(pending(native("stage")), Parameters());
  EXPECT_EQ(log.startingWith("Logging event: stage_progress").size(), 1u);
}

TEST_F(LuaServicesTest, ScriptDrawsAnAdThroughItsFunctions) {
  vnt::ServiceManager* manager = static_cast<vnt::ServiceManager*>(native("sm"));
  bool signedIn = false;
  manager->getServiceIdentity()->login(vnt::Identity::LOGIN_AUTO, [&] { signedIn = true; },
                                       [](int, std::string const&) {});
  ASSERT_TRUE(testsupport::pumpUntil([&] { return signedIn; }));
  std::vector<std::string> opened;
  vnt::ads::detail::setUrlOpener([&opened](std::string const& url) { opened.push_back(url); });

  std::string const image = cloud.putFile("drawn.png", "pixels");
  testcloud::adsService(cloud).scriptAd(
      "drawn", {testcloud::adReply(R"({"type":"ad","adType":"banner","contentType":"image","content":")" + image +
                                   R"(","adId":"A3","linkId":"L3","link":"velko://buy;https://shop.example/x",)"
                                   R"("nextAvailableSeconds":"50"})")});
  ASSERT_EQ(lua.run(R"(
    heard, inside = {}, true
    ads = sm:getServiceAds()
    local function note(text) heard[#heard + 1] = text end
    ads:setStateChangedHandler(function(p, s) note(p .. ' state ' .. s) end)
    ads:setActionInvokedHandler(function(p, a) note(p .. ' action ' .. a) end)  -- nothing: not handled
    ads:addPlacement('drawn', function(p, kind, bytes)
      note(p .. ' ' .. kind .. ' ' .. bytes:size())
      kept = bytes
      return true
    end)
  )"),
            "");
  ASSERT_TRUE(updateUntil("ads:getState('drawn') == plugin_vntsdk.Ads.READY"));
  ASSERT_EQ(lua.run("for i = 1, 4 do collectgarbage() end; size = kept:size(); first = kept[0]\n"
                    "ads:handleClick('drawn')\n"
                    "heardText = table.concat(heard, ',')"),
            "");
  EXPECT_EQ(lua.global("size"), "6");
  EXPECT_EQ(lua.global("first"), std::to_string('p'));
  EXPECT_EQ(lua.global("heardText"), "drawn image/png 6,drawn state 3,drawn action buy");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example/x"}));
  vnt::ads::detail::setUrlOpener(nullptr);

  // Numeric texts and fractions reach the sized form truncated toward zero: the
  // request reports the size as the view size.
  ASSERT_EQ(lua.run("ads:addPlacement('sized', '10', -1.9, '300.9', 50.9)"), "");
  auto sizedForm = [&] {
    for (testsupport::Request const& r : cloud.requestsTo("POST", "/ads/1.0/ad")) {
      auto const fields = testcloud::formFields(r.body);
      for (auto const& field : fields)
        if (field.first == "ctx" && field.second == "sized") return fields;
    }
    return std::vector<std::pair<std::string, std::string>>();
  };
  ASSERT_TRUE(testsupport::pumpUntil([&] { return !sizedForm().empty(); }));
  std::map<std::string, std::string> sized;
  for (auto const& field : sizedForm()) sized[field.first] = field.second;
  EXPECT_EQ(sized["vw"], "300");
  EXPECT_EQ(sized["vh"], "50");
}

// The reward carries money: each outcome reaches the script's function with the
// placement, the number of the result and the voucher, and the size function sees
// the banner open and close.
TEST_F(LuaServicesTest, ScriptHearsTheSizeAndTheRewardOfABanner) {
  vnt::ServiceManager* manager = static_cast<vnt::ServiceManager*>(native("sm"));
  bool signedIn = false;
  manager->getServiceIdentity()->login(vnt::Identity::LOGIN_AUTO, [&] { signedIn = true; },
                                       [](int, std::string const&) {});
  ASSERT_TRUE(testsupport::pumpUntil([&] { return signedIn; }));
  testcloud::AdsServiceState& service = testcloud::adsService(cloud);
  cloud.inject(testcloud::Fault("POST", "/ads/1.0/track/*").answer(200, R"({"voucher":{"id":"V9"}})").always());
  service.scriptAd("rb", {testcloud::adReply(R"({"type":"ad","adType":"banner","contentType":"rich-media",)"
                                             R"("content":"http://127.0.0.1/rb.html","rewardable":"true",)"
                                             R"("track":"true","adId":"A9"})")});
  ASSERT_EQ(lua.run(R"(
    heard = {}
    ads = sm:getServiceAds()
    local function note(text) heard[#heard + 1] = text end
    ads:setSizeChangedHandler(function(p, w, h) note(p .. ' size ' .. w .. 'x' .. h) end)
    ads:setRewardResultHandler(function(p, r, voucher) note(p .. ' reward ' .. r .. ' ' .. voucher) end)
    ads:addPlacement('rb', 0, 0, 320, 50)
  )"),
            "");
  ASSERT_TRUE(updateUntil("ads:getState('rb') == plugin_vntsdk.Ads.READY"));
  ASSERT_EQ(lua.run("shown = tostring(ads:show('rb')); ads:hide('rb')"), "");
  EXPECT_EQ(lua.global("shown"), "true");
  ASSERT_TRUE(updateUntil("#heard == 4"));
  ASSERT_EQ(lua.run("heardText = table.concat(heard, ',')"), "");
  EXPECT_EQ(lua.global("heardText"), "rb size 320x50,rb reward 1 ,rb size 0x0,rb reward 2 V9");
  // The confirmation answers the impression that the hide sent.
  EXPECT_EQ(cloud.requestsTo("POST", "/ads/1.0/track/image").size(), 1u);
}

TEST_F(LuaServicesTest, AFunctionMayLetTheManagerGoOrCallAgainInsideItsCall) {
  // Each row's function runs once inside Application.update; "drop" lets every
  // reference to the manager go and collects it there, "again" calls the same
  // method from inside. Nothing freed is touched (ASan), the dropped manager's
  // services call no more, and a call made inside answers.
  struct Row {
    char const* name;
    char const* script;
    char const* until;
    char const* heard;
    size_t managersDeleted;
  };
  char const* const drop = "sm, si, ads = nil, nil, nil; collectgarbage(); collectgarbage()";
  std::string const login = "si = sm:getServiceIdentity()\n";
  std::vector<Row> const rows = {
      {"login drops", "si:login(plugin_vntsdk.Identity.LOGIN_AUTO, function() note('ok') DROP end, "
                      "function() note('fail') end)",
       "sm == nil", "ok", 1},
      {"login again", "si:login(plugin_vntsdk.Identity.LOGIN_AUTO, function() note('ok') "
                      "if #heard == 1 then si:login(plugin_vntsdk.Identity.LOGIN_AUTO, function() note('ok2') end, "
                      "function() note('fail2') end) end end, function() note('fail') end)",
       "#heard == 2", "ok,ok2", 0},
      {"ad state drops", "ads = sm:getServiceAds()\n"
                         "ads:setStateChangedHandler(function(p) note(p) DROP end)\n"
                         "ads:addPlacement('rb', 0, 0, 320, 50)",
       "sm == nil", "rb", 1},
  };
  testcloud::adsService(cloud).scriptAd(
      "rb", {testcloud::adReply(R"({"type":"ad","adType":"banner","contentType":"rich-media",)"
                                R"("content":"http://127.0.0.1/rb.html","adId":"A9"})")});
  size_t deleted = 0;
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::string script = row.script;
    for (size_t at = script.find("DROP"); at != std::string::npos; at = script.find("DROP"))
      script.replace(at, 4, drop);
    ASSERT_EQ(lua.run("heard = {}\nfunction note(text) heard[#heard + 1] = text end\n" + login + script), "");
    ASSERT_TRUE(updateUntil(row.until));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(lua.run("plugin_vntsdk.Application.update()"), "");
    ASSERT_EQ(lua.run("heardText = table.concat(heard, ',')"), "");
    EXPECT_EQ(lua.global("heardText"), row.heard);
    EXPECT_EQ(log.containing("ServiceIdentity deleted").size(), deleted + row.managersDeleted);
    deleted = log.containing("ServiceIdentity deleted").size();
    if (row.managersDeleted > 0) {
      ASSERT_EQ(lua.run(managerScript()), "");
    }
  }
}

}  // namespace
