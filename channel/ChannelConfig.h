#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vnt {
class Configuration;
}

namespace channel {

// Configuration keys of the channel and their defaults. The base and sharing
// addresses end in "/"; the front address is the page itself.
extern char const CONFIG_KEY_BASE_URL[];                    // "channel.base_url"
extern char const CONFIG_KEY_FRONT_URL[];                   // "channel.front_url"
extern char const CONFIG_KEY_SHARING_URL[];                 // "channel.sharing_url"
extern char const CONFIG_KEY_REDIRECT_URL[];                // "channel.redirect_url"
extern char const CONFIG_KEY_CHANNEL_ENABLED[];             // "channel.enabled"
extern char const CONFIG_KEY_REDIRECT_ENABLED[];            // "channel.redirect_enabled"
extern char const CONFIG_KEY_ADS_RATIO[];                   // "channel.videoAdsRatio"
extern char const CONFIG_KEY_AGE_RATING[];                  // "channel.videoAgeRating"
extern char const CONFIG_KEY_GAMEVIDEO_ENABLED[];           // "channel.gvc.enabled"
extern char const CONFIG_KEY_GAMEVIDEO_GROUPID[];           // "channel.gvc.groupId"
extern char const CONFIG_KEY_GAMEVIDEO_REDIRECT_URL[];      // "channel.gvc.redirect_url"
extern char const CONFIG_KEY_GAMEVIDEO_REDIRECT_ENABLED[];  // "channel.gvc.redirect_enabled"
extern char const CONFIG_KEY_SHOW_FACEBOOK[];               // "social.showFacebook"
extern char const CONFIG_KEY_SHOW_TWITTER[];                // "social.showTwitter"
extern char const CONFIG_KEY_SHOW_WEIBO[];                  // "social.showWeibo"
extern char const CONFIG_KEY_SHOW_OTHER[];                  // "social.showOther"

extern char const DEFAULT_BASE_URL[];      // https://<service host>/channel/1.2/
extern char const DEFAULT_FRONT_URL[];     // https://<service host>/channelfront/1.2/cinemaPanel
extern char const DEFAULT_SHARING_URL[];   // https://<service host>/channel/1.2/social/metadata/
extern char const DEFAULT_REDIRECT_URL[];  // https://<web site host>

// The channel's settings, read key by key from the server configuration at each
// call (an empty or unobtainable value reads as the key's default; a switch is on
// only for "1"), and the channel's parameter record.
//
// Any thread: the host's thread replaces the record while request workers read
// it; the record is copied and replaced under m_mutex. A first read may fetch the
// server configuration, blocking the caller (vnt::Configuration::fetch).
class ChannelConfig {
 public:
  struct Params {
    int x = 0;
    int y = 0;
    int width = 0;   // sent as "sw"
    int height = 0;  // sent as "sh"
    int64_t loadingTimeout = 0;  // seconds
    std::string locale;          // empty: the device's preferred language
    std::string imagesPath;
    std::string entryPoint;  // "deeplink" when a deep link opened the channel
    std::string opening;     // the page's "opening"; cleared once the page loaded
  };

  // `configuration` must not be null and must outlive this object.
  explicit ChannelConfig(vnt::Configuration* configuration);
  // Shares the configuration: it lives as long as its last owner, this object
  // included (request workers may hold this object past the channel's end).
  explicit ChannelConfig(std::shared_ptr<vnt::Configuration> configuration);
  ~ChannelConfig();
  ChannelConfig(ChannelConfig const&) = delete;
  ChannelConfig& operator=(ChannelConfig const&) = delete;

  Params getParameters() const;
  void setParameters(Params const& params);

  std::string getBaseUrl() const;
  std::string getFrontUrl() const;
  std::string getSharingUrl() const;
  // "channel.redirect_url" for the default group, "channel.gvc.redirect_url" else.
  std::string getRedirectUrl(std::string const& groupId) const;
  // The gaming video channel's group.
  std::string getGroupId() const;
  // The default group reads "channel.enabled"; any other isGamingVideoEnabled().
  bool isChannelEnabled(std::string const& groupId) const;
  bool isGamingVideoEnabled() const;
  bool isRedirectToWebSite(std::string const& groupId) const;
  // One video ad per this many videos; a text without leading digits gives 0.
  int getVideoAdsRatio() const;
  bool isFacebookEnabled() const;
  bool isTwitterEnabled() const;
  bool isWeiboEnabled() const;
  bool isOtherEnabled() const;
  // Any of the four sharing services.
  bool isSharingEnabled() const;
  bool isAgeRatingEnabled() const;

  // "on=<os>&ov=<version>&dm=<model>&sw=<width>&sh=<height>" (encoded, no
  // leading separator): the query every channel request carries.
  std::string getCommonRequestParams() const;

  // The configuration's value of `key`, or `defaultValue` when it is empty or
  // cannot be fetched.
  std::string getValueFor(std::string const& key, std::string const& defaultValue) const;

 private:
  bool isOn(std::string const& key, std::string const& defaultValue) const;

  std::shared_ptr<vnt::Configuration> const m_shared;  // empty when not shared
  vnt::Configuration* const m_configuration;
  mutable std::mutex m_mutex;
  Params m_params;  // guarded by m_mutex
};

}  // namespace channel
