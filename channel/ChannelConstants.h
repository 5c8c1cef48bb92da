#pragma once

// SDK-internal: games do not include this header.

#include <cstdint>
#include <string>

namespace channel {

// Log tag of every channel class.
static std::string const CHANNEL = "Channel";

// Cue points: the type of the progress points and the progress event names.
static std::string const CUE_POINT_TYPE_QUARTILE = "quartile";
static std::string const QUARTILE_TYPE_START = "START";
static std::string const QUARTILE_TYPE_Q25 = "Q25";
static std::string const QUARTILE_TYPE_Q50 = "Q50";
static std::string const QUARTILE_TYPE_Q75 = "Q75";
static std::string const QUARTILE_TYPE_END = "END";

// Platform version told to the channel page.
static std::string const PLATFORM_VERSION = "2.0";
// A stored time stamp that was never set (seconds since 1970).
static std::string const DEFAULT_TIMESTAMP_STR = "1350747588";
// Parameter name of the channel analytics.
static std::string const ENTRY_POINT = "entry_point";

// Paths of the channel service, appended to its base address.
static std::string const NEW_VIDEOS_ENDPOINT = "content/videos/new";
static std::string const VIDEOS_CONTENT_ENDPOINT = "content/videos";
static std::string const GAME_VIDEOS_CONTENT_ENDPOINT = "gaming/videos";
static std::string const PLAYBACKSTARTED_ENDPOINT = "analytics/videoPlaybackStarted";
static std::string const PLAYBACK_PROGRESS_ENDPOINT = "analytics/trackingEvent";
// Marks a deep link to a channel group.
static std::string const DEEPLINKING_GROUP_ENDPOINT = "//zintutv/group/";

// The default channel group; every other group is the gaming video channel's.
static std::string const DEFAULT_CHANNEL_GROUP_ID = "DovivoDa";
// Seconds the channel page may take to load.
static int64_t const DEFAULT_TIMEOUT = 60;
// Seconds between two checks for new content.
static int64_t const updateNewContentInterval = 43200;

}  // namespace channel
