// The common fields of ad requests, targeting and the ad session.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AdsCloudFixture.h"
#include "ads/Config.h"
#include "ads/InstallTracker.h"
#include "lang/Ptr.h"
#include "pf/DeviceInfo.h"
#include "support/LogCapture.h"
#include "vnt/Exception.h"
#include "vnt/FormData.h"
#include "vnt/UniqueDeviceIdentifier.h"

namespace {

using adstest::Fields;
using vnt::ads::Config;

// The tests build a Config on the fixture's identity, change its targeting or session, and read
// the result back from the form that commonRequestData() makes for a placement. Both the order of
// the fields and their values are checked, so adding or moving a common field breaks the name
// lists here.
class ConfigTest : public adstest::AdsCloudTest {
 protected:
  static Fields fields(vnt::FormData const& form) { return form.pairs(); }
  // Gives the targeting as the JSON text that is sent. When the form has no such field, value()
  // gives "<absent>" instead.
  static std::string cs(Config const& config, std::string const& placement = "p") {
    return value(fields(config.commonRequestData(placement)), "cs");
  }
};

TEST_F(ConfigTest, CommonFieldsComeInTheirOrderWithoutTargetingOrSession) {
  Config config(identity.get());
  Fields const common = fields(config.commonRequestData("p"));
  EXPECT_EQ(names(common), (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "av", "ia", "si"}));
  EXPECT_EQ(value(common, "did"), vnt::UniqueDeviceIdentifier::getIdentifier());
  EXPECT_EQ(value(common, "mn"), lang::Ptr<pf::DeviceInfo>(new pf::DeviceInfo)->getManufacturer());
  EXPECT_EQ(value(common, "sw"), "1024");
  EXPECT_EQ(value(common, "sh"), "768");
  EXPECT_EQ(value(common, "nt"), "wifi");
  EXPECT_EQ(value(common, "av"), "video=1.2,interstitial=1.0,rm=1.0,vast=1.0,sdk=2.0.0");
  // Empty, yet sent: "ia" is in the list of names above, unlike "cs" and "sd", which are left out
  // until there is something to send.
  EXPECT_EQ(value(common, "ia"), "");
  EXPECT_EQ(value(common, "si"), "1");
  EXPECT_EQ(config.screenWidth(), 1024);
  EXPECT_EQ(config.screenHeight(), 768);

  // "cs" joins at the end with the first targeting, and stays in place after.
  config.setTargetingParams(Config::Params{{"level", "3"}});
  EXPECT_EQ(names(fields(config.commonRequestData("p"))),
            (std::vector<std::string>{"did", "mn", "sw", "sh", "nt", "av", "ia", "cs", "si"}));
  config.initStaticTargetingParams();
  EXPECT_EQ(cs(config), R"({"level":"3","ppi":"320"})");
  // Index 7 is the eighth name, between "ia" and "si", the same place as before the static
  // parameters were added.
  EXPECT_EQ(names(fields(config.commonRequestData("p")))[7], "cs");
}

TEST_F(ConfigTest, FirstRequestCarriesTheStaticParametersAlone) {
  Config config(identity.get());
  config.initStaticTargetingParams();
  EXPECT_EQ(cs(config), R"({"ppi":"320"})");
  // Read through the class, without a Config: the static parameters belong to no single instance.
  EXPECT_EQ(Config::staticParams(), (Config::Params{{"ppi", "320"}}));
}

TEST_F(ConfigTest, TargetingMergesGlobalStaticAndPlacementValues) {
  struct Step {
    // FIRST_REQUEST stands for the call of initStaticTargetingParams(), after which setting global
    // targeting follows other rules.
    enum Kind { GLOBAL, PLACEMENT, FIRST_REQUEST } kind;
    Config::Params params;
  };
  struct Case {
    char const* name;
    std::vector<Step> steps;
    char const* global;     // "cs" of a placement without targeting of its own
    char const* placement;  // "cs" of placement "p"
  };
  // Before the first request global calls add up and the first value stays: {"k":"1"}, then
  // {"k":"2","j":"3"}, gives k=1 and j=3. After it a call replaces the earlier global values, so
  // "k" goes when only "j" is given, and the static "ppi" is put back on top. A placement's values
  // are laid over that result for this placement alone: "p" gets ppi=96 and k=2 while other
  // placements keep 320 and 1.
  Case const cases[] = {
      {"repeated key before the first request keeps its first value",
       {{Step::GLOBAL, {{"k", "1"}}}, {Step::GLOBAL, {{"k", "2"}, {"j", "3"}}}},
       R"({"j":"3","k":"1"})", R"({"j":"3","k":"1"})"},
      {"after the first request a new call drops the keys it does not repeat",
       {{Step::GLOBAL, {{"k", "1"}}}, {Step::FIRST_REQUEST, {}}, {Step::GLOBAL, {{"j", "3"}}}},
       R"({"j":"3","ppi":"320"})", R"({"j":"3","ppi":"320"})"},
      {"static ppi wins over the game's before the first request",
       {{Step::GLOBAL, {{"ppi", "96"}}}, {Step::FIRST_REQUEST, {}}}, R"({"ppi":"320"})", R"({"ppi":"320"})"},
      {"static ppi wins over the game's after the first request",
       {{Step::FIRST_REQUEST, {}}, {Step::GLOBAL, {{"ppi", "96"}}}}, R"({"ppi":"320"})", R"({"ppi":"320"})"},
      {"a placement's own value wins, the static one too",
       {{Step::FIRST_REQUEST, {}}, {Step::GLOBAL, {{"k", "1"}}}, {Step::PLACEMENT, {{"ppi", "96"}, {"k", "2"}}}},
       R"({"k":"1","ppi":"320"})", R"({"k":"2","ppi":"96"})"},
      {"empty maps: a global one changes nothing, a placement's removes its own",
       {{Step::GLOBAL, {{"k", "1"}}}, {Step::PLACEMENT, {{"k", "2"}}}, {Step::GLOBAL, {}}, {Step::PLACEMENT, {}}},
       R"({"k":"1"})", R"({"k":"1"})"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Config config(identity.get());
    // The steps run strictly in the order listed, since the same calls in another order can give
    // another result.
    for (Step const& step : c.steps) {
      if (step.kind == Step::GLOBAL) config.setTargetingParams(step.params);
      if (step.kind == Step::PLACEMENT) config.setTargetingParams("p", step.params);
      if (step.kind == Step::FIRST_REQUEST) config.initStaticTargetingParams();
    }
    // "other" never gets targeting of its own, so it shows the global and static values alone.
    EXPECT_EQ(cs(config, "other"), c.global);
    EXPECT_EQ(cs(config, "p"), c.placement);
    // The map handed out by targetingParams() must agree with the text that is sent.
    EXPECT_EQ(util::toJSON(config.targetingParams("p")).toString(false), c.placement);
  }
}

TEST_F(ConfigTest, SessionFieldsCountWholeSecondsAndDirectAds) {
  Config config(identity.get());
  EXPECT_FALSE(config.isSessionStarted());
  EXPECT_EQ(value(fields(config.commonRequestData("p")), "sd"), "<absent>");
  config.startSession();
  EXPECT_TRUE(config.isSessionStarted());
  EXPECT_EQ(value(fields(config.commonRequestData("p")), "sd"), "0");
  // 2999 milliseconds are 2 whole seconds: the remainder of 999 is cut off, not rounded up.
  advance(2999);
  Fields const common = fields(config.commonRequestData("p"));
  EXPECT_EQ(value(common, "sd"), "2");
  // "si" stays last when "sd" joins the form.
  EXPECT_EQ(names(common).back(), "si");
  // The depth starts at 1, so one direct ad makes it 2, and the startSession() that follows does
  // not set it back.
  config.incrementSessionDepth();
  config.startSession();  // a new session moves the start, never the depth
  Fields const later = fields(config.commonRequestData("p"));
  EXPECT_EQ(value(later, "sd"), "0");
  EXPECT_EQ(value(later, "si"), "2");
}

TEST_F(ConfigTest, ConfigsShareOneInstallTrackerAndOneSetOfStaticParameters) {
  Config first(identity.get());
  lang::Ptr<vnt::ads::InstallTracker> const tracker = Config::installTracker();
  ASSERT_TRUE(tracker);
  {
    // A second Config takes over the tracker that exists, and its end at the closing brace must
    // not take the tracker away from the first.
    Config second(identity.get());
    EXPECT_EQ(Config::installTracker(), tracker);
  }
  EXPECT_EQ(Config::installTracker(), tracker);
  // Empty because no tracked apps were fetched in this test.
  EXPECT_EQ(tracker->appsList(), "");
}

TEST_F(ConfigTest, NullIdentityIsRefusedWithItsLogLine) {
  testsupport::LogCapture log;
  // The log line is written before the exception leaves the constructor, so the capture has to be
  // open by now.
  EXPECT_THROW(Config(nullptr), vnt::Exception);
  std::vector<testsupport::LogCapture::Record> const records =
      log.startingWith("Identity cannot be null when creating Ads manager");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "Ads/Config");
  EXPECT_EQ(records[0].priority, 1);
}

}  // namespace
