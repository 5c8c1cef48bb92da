#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>
#include <vector>

#include "lang/Object.h"

namespace channel {

class ChannelConfig;

// The channel's analytics events: fixed names and keys, every value a text,
// sent at once on the analytics bus (lang::analytics::log), whose listeners run
// inside the call. Numbers are written as "%g" writes them; the group's key is
// "group_Id". Host's thread; no state besides the configuration pointer.
class ChannelAnalyticsLogger : public lang::Object {
 public:
  typedef std::map<std::string, std::string> Params;

  // `config` is not owned and may be null: no event reads it.
  explicit ChannelAnalyticsLogger(ChannelConfig const* config);
  ~ChannelAnalyticsLogger() override;
  ChannelAnalyticsLogger(ChannelAnalyticsLogger const&) = delete;
  ChannelAnalyticsLogger& operator=(ChannelAnalyticsLogger const&) = delete;

  void logZintuPageVisited(std::string const& entryPoint, std::string const& groupId);
  void logZintuPageCancel(std::string const& groupId);
  void logVideoFirstTimeStarted(std::string const& videoName, std::string const& groupId);
  void logVideoFirstTimeCompleted(std::string const& videoName, std::string const& groupId);
  void logVideoViewedDaily(std::string const& videoName, std::string const& groupId);
  // `watchedFraction`: 0 to 1.
  void logVideoViewed(std::string const& videoName, int watchedSeconds, float watchedFraction,
                      std::string const& groupId);
  void logAllEpisodesViewed(std::string const& groupId);
  void logAllVideosWatched(std::string const& groupId);
  void logSharingViewOpened(std::string const& entryPoint, std::string const& channelId, std::string const& videoId,
                            std::string const& videoName, std::string const& groupId);
  void logSharingViewCancelled(std::string const& entryPoint, std::string const& channelId,
                               std::string const& videoId, std::string const& videoName, std::string const& groupId);
  // One key per service name, valued "true"; "text_length" only when not 0,
  // "custom_text" only when set.
  void logSharingStarted(std::string const& entryPoint, std::vector<std::string> const& services,
                         std::string const& channelId, std::string const& videoId, std::string const& videoName,
                         std::string const& groupId, unsigned textLength, bool customText);
  void logSharingComplete(std::string const& entryPoint, std::vector<std::string> const& services,
                          std::string const& channelId, std::string const& videoId, std::string const& videoName,
                          std::string const& groupId, unsigned textLength, bool customText);
  void logSharingError(std::string const& entryPoint, std::vector<std::string> const& services,
                       std::string const& channelId, std::string const& videoId, std::string const& videoName,
                       std::string const& groupId);
  void logPlayingVideoFromDeepLinking(std::string const& videoId, std::string const& videoName,
                                      bool channelViewOpened, std::string const& groupId);
  // The page's own event, passed on unchanged; an empty name is logged and dropped.
  void logEvent(std::string const& name, Params const& parameters);

 private:
  ChannelConfig const* const m_channelConfig;
};

}  // namespace channel
