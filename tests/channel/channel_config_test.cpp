/*
 * Checks the channel's settings reader against a scripted configuration that can hold chosen
 * values, answer every key alike or throw, and that notes the keys it was asked for. A table of
 * getters runs over six such configurations and pins how raw text becomes an address, a switch or
 * a number, and which default stands in. Further tests cover the record of a failed fetch, the
 * split between the default group and other groups, and the order in which the sharing switches
 * are read. The last one covers the stored parameter record and the query text built from it and
 * the device.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScriptedConfiguration.h"
#include "channel/ChannelConfig.h"
#include "channel/ChannelConstants.h"
#include "pf/DeviceInfo.h"
#include "support/LogCapture.h"
#include "vnt/BuildSettings.h"
#include "vnt/Utils.h"

namespace {

std::string const SERVICE = "https://" VNT_CHANNEL_SERVICE_HOST;
std::string const WEB_SITE = "https://" VNT_CHANNEL_WEBSITE_HOST;

// Turns a switch into text, so that switches, addresses and numbers fit the same table of answers.
std::string onOff(bool on) { return on ? "on" : "off"; }

// Every getter over configurations that answer every key alike.
TEST(ChannelConfig, EveryGetterReadsItsKeyWithItsDefault) {
  using Getter = std::function<std::string(channel::ChannelConfig const&)>;
  // The answers must hold six entries in the order of the configurations below, as one column
  // number indexes both.
  struct Row {
    char const* name;
    Getter get;
    // Answers for: no values, a failing fetch, "1", "true", "3abc", "x".
    std::vector<std::string> answers;
  };
  std::string const G = channel::DEFAULT_CHANNEL_GROUP_ID;
  // The columns show the parsing rules. Of these values a switch is on for "1" alone: "true" and
  // "3abc" turn it off even where its default is on. The ratio takes leading digits, so "3abc"
  // gives 3, while "true" and "x" give 0 and not the default 1. Addresses and the group id come
  // back as configured, with no check of their form.
  std::vector<Row> const rows = {
      {"base", [](auto& c) { return c.getBaseUrl(); },
       {SERVICE + "/channel/1.2/", SERVICE + "/channel/1.2/", "1", "true", "3abc", "x"}},
      {"front", [](auto& c) { return c.getFrontUrl(); },
       {SERVICE + "/channelfront/1.2/cinemaPanel", SERVICE + "/channelfront/1.2/cinemaPanel", "1", "true", "3abc", "x"}},
      {"sharing", [](auto& c) { return c.getSharingUrl(); },
       {SERVICE + "/channel/1.2/social/metadata/", SERVICE + "/channel/1.2/social/metadata/", "1", "true", "3abc",
        "x"}},
      {"redirect default group", [G](auto& c) { return c.getRedirectUrl(G); },
       {WEB_SITE, WEB_SITE, "1", "true", "3abc", "x"}},
      {"redirect other group", [](auto& c) { return c.getRedirectUrl("other"); },
       {WEB_SITE, WEB_SITE, "1", "true", "3abc", "x"}},
      {"group", [](auto& c) { return c.getGroupId(); }, {"DovivoDa", "DovivoDa", "1", "true", "3abc", "x"}},
      {"enabled default group", [G](auto& c) { return onOff(c.isChannelEnabled(G)); },
       {"on", "on", "on", "off", "off", "off"}},
      {"enabled other group", [](auto& c) { return onOff(c.isChannelEnabled("")); },
       {"off", "off", "on", "off", "off", "off"}},
      {"gaming", [](auto& c) { return onOff(c.isGamingVideoEnabled()); }, {"off", "off", "on", "off", "off", "off"}},
      {"redirect on, default group", [G](auto& c) { return onOff(c.isRedirectToWebSite(G)); },
       {"off", "off", "on", "off", "off", "off"}},
      {"redirect on, other group", [](auto& c) { return onOff(c.isRedirectToWebSite("x")); },
       {"off", "off", "on", "off", "off", "off"}},
      {"ads ratio", [](auto& c) { return std::to_string(c.getVideoAdsRatio()); }, {"1", "1", "1", "0", "3", "0"}},
      {"age rating", [](auto& c) { return onOff(c.isAgeRatingEnabled()); }, {"off", "off", "on", "off", "off", "off"}},
      {"facebook", [](auto& c) { return onOff(c.isFacebookEnabled()); }, {"on", "on", "on", "off", "off", "off"}},
      {"twitter", [](auto& c) { return onOff(c.isTwitterEnabled()); }, {"on", "on", "on", "off", "off", "off"}},
      {"weibo", [](auto& c) { return onOff(c.isWeiboEnabled()); }, {"on", "on", "on", "off", "off", "off"}},
      {"other", [](auto& c) { return onOff(c.isOtherEnabled()); }, {"on", "on", "on", "off", "off", "off"}},
      {"sharing on", [](auto& c) { return onOff(c.isSharingEnabled()); }, {"on", "on", "on", "off", "off", "off"}},
  };
  // Named strings, because the array below holds pointers to them and they must outlive each
  // configuration.
  std::string const one = "1", yes = "true", digits = "3abc", word = "x";
  // The first two columns are both null; the throws flag set in the loop tells a failing fetch
  // from a missing value.
  std::string const* const every[] = {nullptr, nullptr, &one, &yes, &digits, &word};
  for (size_t column = 0; column < 6; ++column) {
    ScriptedConfiguration configuration;
    configuration.everyValue = every[column];
    configuration.throws = column == 1;
    channel::ChannelConfig const config(&configuration);
    for (Row const& row : rows) EXPECT_EQ(row.answers[column], row.get(config)) << row.name << ", column " << column;
  }
}

TEST(ChannelConfig, FailedFetchIsLoggedWithTheDefault) {
  ScriptedConfiguration configuration;
  configuration.throws = true;
  channel::ChannelConfig const config(&configuration);
  testsupport::LogCapture log;
  // Each of the two calls fails and falls back to 1, so the sum is 2 and two records must follow.
  EXPECT_EQ(2, config.getVideoAdsRatio() + config.getVideoAdsRatio());
  auto const records =
      log.startingWith("Failed to fetch configuration information for key channel.videoAdsRatio, using default value 1");
  ASSERT_EQ(2u, records.size());  // nothing cached
  EXPECT_EQ("Channel", records[0].tag);
  EXPECT_EQ(4, records[0].priority);
}

TEST(ChannelConfig, GroupsReadTheirOwnKeys) {
  ScriptedConfiguration configuration;
  // The plain keys and the gvc keys get opposite values, so a getter that reads the wrong set
  // flips its result.
  configuration.values = {{"channel.enabled", "1"},
                          {"channel.gvc.enabled", "0"},
                          {"channel.redirect_enabled", "0"},
                          {"channel.gvc.redirect_enabled", "1"},
                          {"channel.redirect_url", "https://a.example"},
                          {"channel.gvc.redirect_url", "https://b.example"},
                          {"channel.gvc.groupId", "Games"}};
  channel::ChannelConfig const config(&configuration);
  // An empty group, the configured gaming group and a wrongly cased default id use the gvc keys:
  // the default id must match exactly, case included.
  for (std::string const group : {"", "Games", "dovivoda"}) {
    EXPECT_FALSE(config.isChannelEnabled(group)) << group;
    EXPECT_TRUE(config.isRedirectToWebSite(group)) << group;
    EXPECT_EQ("https://b.example", config.getRedirectUrl(group)) << group;
  }
  EXPECT_TRUE(config.isChannelEnabled("DovivoDa"));
  EXPECT_FALSE(config.isRedirectToWebSite("DovivoDa"));
  EXPECT_EQ("https://a.example", config.getRedirectUrl("DovivoDa"));
  EXPECT_EQ("Games", config.getGroupId());
}

TEST(ChannelConfig, SharingIsOffOnlyWhenAllFourAreOff) {
  std::vector<std::string> const keys = {"social.showFacebook", "social.showTwitter", "social.showWeibo",
                                         "social.showOther"};
  // The round where on is 4 matches no index and leaves the four switches off, the one case where
  // sharing is off.
  for (size_t on = 0; on <= keys.size(); ++on) {
    ScriptedConfiguration configuration;
    for (size_t i = 0; i < keys.size(); ++i) configuration.values[keys[i]] = i == on ? "1" : "0";
    channel::ChannelConfig const config(&configuration);
    EXPECT_EQ(on < keys.size(), config.isSharingEnabled()) << on;
    // Asked in order, up to the first one on.
    std::vector<std::string> const expected(keys.begin(), keys.begin() + std::min(on + 1, keys.size()));
    // With on at 1, min(2, 4) expects Facebook and Twitter; with on at 4, min(5, 4) stops at the
    // end of the list.
    EXPECT_EQ(expected, configuration.asked) << on;
  }
}

TEST(ChannelConfig, ParameterRecordAndCommonQuery) {
  ScriptedConfiguration configuration;
  channel::ChannelConfig config(&configuration);
  channel::ChannelConfig::Params const fresh = config.getParameters();
  EXPECT_EQ(0, fresh.x + fresh.y + fresh.width + fresh.height);
  EXPECT_EQ(0, fresh.loadingTimeout);
  EXPECT_EQ("", fresh.locale + fresh.imagesPath + fresh.entryPoint + fresh.opening);

  pf::DeviceInfo const device;
  // The device part differs between machines, so it is built here from the same DeviceInfo values;
  // the search below pins how it starts on Linux.
  std::string const deviceQuery = "on=" + vnt::Utils::URLEncode(device.getOSName()) +
                                  "&ov=" + vnt::Utils::URLEncode(device.getOSVersion()) +
                                  "&dm=" + vnt::Utils::URLEncode(device.getModel());
  EXPECT_EQ(0u, deviceQuery.find("on=Linux&ov="));
  EXPECT_EQ(deviceQuery + "&sw=0&sh=0", config.getCommonRequestParams());

  channel::ChannelConfig::Params params;
  params.width = 1024;
  params.height = 768;
  params.loadingTimeout = channel::DEFAULT_TIMEOUT;
  params.locale = "de_DE";
  params.opening = "{\"tab\":1}";
  config.setParameters(params);
  EXPECT_EQ(deviceQuery + "&sw=1024&sh=768", config.getCommonRequestParams());
  channel::ChannelConfig::Params const read = config.getParameters();
  EXPECT_EQ(60, read.loadingTimeout);
  EXPECT_EQ("de_DE", read.locale);
  EXPECT_EQ("{\"tab\":1}", read.opening);
  EXPECT_TRUE(configuration.asked.empty());  // the record and the query read no setting
}

}  // namespace
