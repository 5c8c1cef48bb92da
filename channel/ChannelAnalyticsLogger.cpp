/*
 * Turns the channel's happenings into named analytics events with text parameters. Each method
 * builds its parameter map, with numbers and flags turned into text, and passes it through send to
 * lang::analytics. The sharing events share one builder, so their common keys stay alike from
 * opening to completion or error. Nothing is remembered between calls: whether something is a
 * first time, or the day's first view, is for the caller to decide before calling.
 */
#include "channel/ChannelAnalyticsLogger.h"

#include "channel/ChannelConstants.h"
#include "lang/Analytics.h"
#include "lang/Format.h"
#include "lang/Log.h"

namespace channel {

namespace {

char const* const GROUP_ID = "group_Id";
char const* const CHANNEL_ID = "channel_id";
char const* const VIDEO_ID = "video_id";
char const* const VIDEO_NAME = "video_name";
char const* const TRUE_TEXT = "true";

// Integers and fractions both go through double, so all numeric parameters get the same
// formatting; a 32-bit count fits without loss.
std::string number(double value) { return lang::Format("{0}", value).format(); }

// The keys of every sharing event that names a video.
void setVideo(ChannelAnalyticsLogger::Params& params, std::string const& channelId, std::string const& videoId,
              std::string const& videoName) {
  params[CHANNEL_ID] = channelId;
  params[VIDEO_ID] = videoId;
  params[VIDEO_NAME] = videoName;
}

// Each service becomes a key of its own: {"mail", "sms"} adds mail=true and sms=true to the five
// fixed keys, seven entries in all. A service listed twice still gives one entry.
ChannelAnalyticsLogger::Params sharingParams(std::string const& entryPoint, std::vector<std::string> const& services,
                                             std::string const& channelId, std::string const& videoId,
                                             std::string const& videoName, std::string const& groupId) {
  ChannelAnalyticsLogger::Params params;
  params[ENTRY_POINT] = entryPoint;
  for (std::string const& service : services) params[service] = TRUE_TEXT;
  // Set after the services, so a service named like one of these keys can't replace the video's
  // value. The entry point is set before them and has no such protection.
  setVideo(params, channelId, videoId, videoName);
  params[GROUP_ID] = groupId;
  return params;
}

void addSharingText(ChannelAnalyticsLogger::Params& params, unsigned textLength, bool customText) {
  // Zero length and a false flag are left out rather than sent: 12 characters of custom text add
  // both keys, no text and no custom flag add none.
  if (textLength != 0) params["text_length"] = number(textLength);
  if (customText) params["custom_text"] = TRUE_TEXT;
}

// All events leave through here, the fixed ones and those of logEvent, so a change to the sending
// needs only this place.
void send(std::string const& name, ChannelAnalyticsLogger::Params const& params) {
  lang::analytics::log(name, params);
}

}  // namespace

ChannelAnalyticsLogger::ChannelAnalyticsLogger(ChannelConfig const* config) : m_channelConfig(config) {
  (void)m_channelConfig;
}

ChannelAnalyticsLogger::~ChannelAnalyticsLogger() = default;

void ChannelAnalyticsLogger::logZintuPageVisited(std::string const& entryPoint, std::string const& groupId) {
  send("Zintu_page_visited", {{ENTRY_POINT, entryPoint}, {GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logZintuPageCancel(std::string const& groupId) {
  send("Zintu_page_cancel", {{GROUP_ID, groupId}});
}

// Identifies the video by name only; the sharing and deep-linking events carry its id as well.
void ChannelAnalyticsLogger::logVideoFirstTimeStarted(std::string const& videoName, std::string const& groupId) {
  send("Zintu_video_first_time_started", {{VIDEO_NAME, videoName}, {GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logVideoFirstTimeCompleted(std::string const& videoName, std::string const& groupId) {
  send("Zintu_video_first_time_completed", {{VIDEO_NAME, videoName}, {GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logVideoViewedDaily(std::string const& videoName, std::string const& groupId) {
  send("Zintu_video_viewed_daily", {{VIDEO_NAME, videoName}, {GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logVideoViewed(std::string const& videoName, int watchedSeconds, float watchedFraction,
                                            std::string const& groupId) {
  // Both measures are sent as given, without scaling or clamping, so the caller's units and range
  // are what arrives.
  send("Zintu_video_viewed", {{VIDEO_NAME, videoName},
                              {"watched_length_sec", number(watchedSeconds)},
                              {"watched_length_%", number(watchedFraction)},
                              {GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logAllEpisodesViewed(std::string const& groupId) {
  send("Zintu_all_episodes_viewed", {{GROUP_ID, groupId}});
}

// The event says "viewed" where the method says "watched"; search for the event's own name when
// matching reports to code.
void ChannelAnalyticsLogger::logAllVideosWatched(std::string const& groupId) {
  send("Zintu_all_videos_viewed", {{GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logSharingViewOpened(std::string const& entryPoint, std::string const& channelId,
                                                  std::string const& videoId, std::string const& videoName,
                                                  std::string const& groupId) {
  // No service is known at this stage, so the empty list leaves just the five fixed keys. The
  // cancelled event below is built the same way.
  send("Zintu_sharing_view_opened", sharingParams(entryPoint, {}, channelId, videoId, videoName, groupId));
}

void ChannelAnalyticsLogger::logSharingViewCancelled(std::string const& entryPoint, std::string const& channelId,
                                                     std::string const& videoId, std::string const& videoName,
                                                     std::string const& groupId) {
  send("Zintu_sharing_view_cancelled", sharingParams(entryPoint, {}, channelId, videoId, videoName, groupId));
}

void ChannelAnalyticsLogger::logSharingStarted(std::string const& entryPoint, std::vector<std::string> const& services,
                                               std::string const& channelId, std::string const& videoId,
                                               std::string const& videoName, std::string const& groupId,
                                               unsigned textLength, bool customText) {
  // Built exactly as in logSharingComplete, so with the same arguments the two events differ only
  // in name. A parameter added to one has to be added to the other to keep them comparable.
  Params params = sharingParams(entryPoint, services, channelId, videoId, videoName, groupId);
  addSharingText(params, textLength, customText);
  send("Zintu_sharing_started", params);
}

void ChannelAnalyticsLogger::logSharingComplete(std::string const& entryPoint, std::vector<std::string> const& services,
                                                std::string const& channelId, std::string const& videoId,
                                                std::string const& videoName, std::string const& groupId,
                                                unsigned textLength, bool customText) {
  Params params = sharingParams(entryPoint, services, channelId, videoId, videoName, groupId);
  addSharingText(params, textLength, customText);
  send("Zintu_sharing_complete", params);
}

void ChannelAnalyticsLogger::logSharingError(std::string const& entryPoint, std::vector<std::string> const& services,
                                             std::string const& channelId, std::string const& videoId,
                                             std::string const& videoName, std::string const& groupId) {
  // Names the services that were tried but carries neither text length nor custom flag, unlike the
  // started and complete events.
  send("Zintu_sharing_error", sharingParams(entryPoint, services, channelId, videoId, videoName, groupId));
}

void ChannelAnalyticsLogger::logPlayingVideoFromDeepLinking(std::string const& videoId, std::string const& videoName,
                                                            bool channelViewOpened, std::string const& groupId) {
  // The flag is written in both cases, as "true" or "false", whereas custom_text is simply absent
  // when false. No channel id is sent.
  send("Zintu_playing_video_from_deep_linking", {{VIDEO_ID, videoId},
                                                 {VIDEO_NAME, videoName},
                                                 {"is_channel_view_opened", channelViewOpened ? "true" : "false"},
                                                 {GROUP_ID, groupId}});
}

void ChannelAnalyticsLogger::logEvent(std::string const& name, Params const& parameters) {
  // Only here can the name come from outside, so only here is it checked; an unnamed event is
  // logged for debugging and dropped. The parameters go on unchanged, with no group or entry point
  // added.
  if (name.empty()) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelAnalyticsLogger::logEvent: empty event name!");
    return;
  }
  send(name, parameters);
}

}  // namespace channel
