/*
 * Turns the server configuration into typed settings. Getters pass a key and its default to
 * getValueFor, which fetches the text at that moment; no setting is cached here. Switches add isOn
 * on top, and the settings that depend on a group pick one of two keys by comparing the group with
 * the default one. The parameter record is separate state, copied in and out whole under the
 * mutex, and getCommonRequestParams joins its size with the device's data.
 */
#include "channel/ChannelConfig.h"

#include <exception>
#include <utility>

#include "channel/ChannelConstants.h"
#include "channel/ChannelUtils.h"
#include "lang/Assert.h"
#include "lang/AutoreleasePool.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "pf/DeviceInfo.h"
#include "vnt/BuildSettings.h"
#include "vnt/Configuration.h"
#include "vnt/Utils.h"

namespace channel {

// The header's extern declarations give these constant arrays external linkage; without that
// include they would be local to this file and other users would fail to link.
char const CONFIG_KEY_BASE_URL[] = "channel.base_url";
char const CONFIG_KEY_FRONT_URL[] = "channel.front_url";
char const CONFIG_KEY_SHARING_URL[] = "channel.sharing_url";
char const CONFIG_KEY_REDIRECT_URL[] = "channel.redirect_url";
char const CONFIG_KEY_CHANNEL_ENABLED[] = "channel.enabled";
char const CONFIG_KEY_REDIRECT_ENABLED[] = "channel.redirect_enabled";
char const CONFIG_KEY_ADS_RATIO[] = "channel.videoAdsRatio";
char const CONFIG_KEY_AGE_RATING[] = "channel.videoAgeRating";
char const CONFIG_KEY_GAMEVIDEO_ENABLED[] = "channel.gvc.enabled";
char const CONFIG_KEY_GAMEVIDEO_GROUPID[] = "channel.gvc.groupId";
char const CONFIG_KEY_GAMEVIDEO_REDIRECT_URL[] = "channel.gvc.redirect_url";
char const CONFIG_KEY_GAMEVIDEO_REDIRECT_ENABLED[] = "channel.gvc.redirect_enabled";
char const CONFIG_KEY_SHOW_FACEBOOK[] = "social.showFacebook";
char const CONFIG_KEY_SHOW_TWITTER[] = "social.showTwitter";
char const CONFIG_KEY_SHOW_WEIBO[] = "social.showWeibo";
char const CONFIG_KEY_SHOW_OTHER[] = "social.showOther";

// The host macros must expand to string literals, because the compiler joins them with the text on
// either side.
char const DEFAULT_BASE_URL[] = "https://" VNT_CHANNEL_SERVICE_HOST "/channel/1.2/";
char const DEFAULT_FRONT_URL[] = "https://" VNT_CHANNEL_SERVICE_HOST "/channelfront/1.2/cinemaPanel";
char const DEFAULT_SHARING_URL[] = "https://" VNT_CHANNEL_SERVICE_HOST "/channel/1.2/social/metadata/";
char const DEFAULT_REDIRECT_URL[] = "https://" VNT_CHANNEL_WEBSITE_HOST;

ChannelConfig::ChannelConfig(vnt::Configuration* configuration) : m_configuration(configuration) {
  LANG_ASSERT(configuration != nullptr);
}

// m_shared is declared before m_configuration and so is initialized first; in the other order
// get() would read a pointer not yet set.
ChannelConfig::ChannelConfig(std::shared_ptr<vnt::Configuration> configuration)
    : m_shared(std::move(configuration)), m_configuration(m_shared.get()) {
  LANG_ASSERT(m_configuration != nullptr);
}

ChannelConfig::~ChannelConfig() = default;

// Returns a copy, so the caller reads it without the lock. Changing one field takes a get and a
// set under separate locks, which keeps the other fields intact only while a single thread writes.
ChannelConfig::Params ChannelConfig::getParameters() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_params;
}

void ChannelConfig::setParameters(Params const& params) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_params = params;
}

// An empty value counts as missing, so a key cannot be set to empty to override its default.
// Exceptions derived from std::exception end here; others pass to the caller.
std::string ChannelConfig::getValueFor(std::string const& key, std::string const& defaultValue) const {
  try {
    std::string const value = m_configuration->fetch(key);
    return value.empty() ? defaultValue : value;
  } catch (std::exception const&) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "Failed to fetch configuration information for key %s, using default value %s",
             key.c_str(), defaultValue.c_str());
    return defaultValue;
  }
}

// The comparison is exact: "true" or "01" reads as off. The default given decides the switch when
// the key is missing.
bool ChannelConfig::isOn(std::string const& key, std::string const& defaultValue) const {
  return getValueFor(key, defaultValue) == "1";
}

std::string ChannelConfig::getBaseUrl() const { return getValueFor(CONFIG_KEY_BASE_URL, DEFAULT_BASE_URL); }

std::string ChannelConfig::getFrontUrl() const { return getValueFor(CONFIG_KEY_FRONT_URL, DEFAULT_FRONT_URL); }

std::string ChannelConfig::getSharingUrl() const { return getValueFor(CONFIG_KEY_SHARING_URL, DEFAULT_SHARING_URL); }

// The two keys share one default, so without configuration both kinds of group lead to the same
// web site.
std::string ChannelConfig::getRedirectUrl(std::string const& groupId) const {
  if (groupId == DEFAULT_CHANNEL_GROUP_ID) return getValueFor(CONFIG_KEY_REDIRECT_URL, DEFAULT_REDIRECT_URL);
  return getValueFor(CONFIG_KEY_GAMEVIDEO_REDIRECT_URL, DEFAULT_REDIRECT_URL);
}

std::string ChannelConfig::getGroupId() const {
  return getValueFor(CONFIG_KEY_GAMEVIDEO_GROUPID, DEFAULT_CHANNEL_GROUP_ID);
}

// With neither key configured the default group is on and other groups are off.
bool ChannelConfig::isChannelEnabled(std::string const& groupId) const {
  if (groupId == DEFAULT_CHANNEL_GROUP_ID) return isOn(CONFIG_KEY_CHANNEL_ENABLED, "1");
  return isGamingVideoEnabled();
}

bool ChannelConfig::isGamingVideoEnabled() const { return isOn(CONFIG_KEY_GAMEVIDEO_ENABLED, "0"); }

bool ChannelConfig::isRedirectToWebSite(std::string const& groupId) const {
  if (groupId == DEFAULT_CHANNEL_GROUP_ID) return isOn(CONFIG_KEY_REDIRECT_ENABLED, "0");
  return isOn(CONFIG_KEY_GAMEVIDEO_REDIRECT_ENABLED, "0");
}

int ChannelConfig::getVideoAdsRatio() const { return stringToInt(getValueFor(CONFIG_KEY_ADS_RATIO, "1")); }

bool ChannelConfig::isFacebookEnabled() const { return isOn(CONFIG_KEY_SHOW_FACEBOOK, "1"); }

bool ChannelConfig::isTwitterEnabled() const { return isOn(CONFIG_KEY_SHOW_TWITTER, "1"); }

bool ChannelConfig::isWeiboEnabled() const { return isOn(CONFIG_KEY_SHOW_WEIBO, "1"); }

bool ChannelConfig::isOtherEnabled() const { return isOn(CONFIG_KEY_SHOW_OTHER, "1"); }

// Stops at the first service that is on, so the later keys are then not fetched.
bool ChannelConfig::isSharingEnabled() const {
  return isFacebookEnabled() || isTwitterEnabled() || isWeiboEnabled() || isOtherEnabled();
}

bool ChannelConfig::isAgeRatingEnabled() const { return isOn(CONFIG_KEY_AGE_RATING, "0"); }

std::string ChannelConfig::getCommonRequestParams() const {
  std::string device;
  {
    // The pool and the device object end with this block; the text is kept in a string declared
    // outside it.
    lang::AutoreleasePool pool;
    pf::DeviceInfo const info;
    device = "on=" + vnt::Utils::URLEncode(info.getOSName()) + "&ov=" + vnt::Utils::URLEncode(info.getOSVersion()) +
             "&dm=" + vnt::Utils::URLEncode(info.getModel());
  }
  int width, height;
  {
    // Both numbers are read under one lock so that they come from the same record. The lock is not
    // held while the text is formatted.
    std::lock_guard<std::mutex> lock(m_mutex);
    width = m_params.width;
    height = m_params.height;
  }
  // A record of 1024 by 768 ends the query with "&sw=1024&sh=768".
  return device +
         lang::Format("&sw={0}&sh={1}", static_cast<double>(width), static_cast<double>(height)).format();
}

}  // namespace channel
