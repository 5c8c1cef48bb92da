#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "channel/CuePointInfo.h"

namespace channel {

// One video as the whole channel code passes it around. A record with an empty
// `id` stands for no video; one with an id but an empty `videoUrl` for a video
// whose content is not known yet.
struct VideoInfo {
  std::string id;             // "id"
  std::string videoUrl;       // "contentUrl"; the common request query is appended before playback
  std::string trackingQuery;  // query of videoUrl plus "id=<id>": sent with the playback-started report
  std::string category;       // channel name (last path segment of the page's "category")
  std::string channelId;      // channel id: the last of the service's "categories"
  std::string groupId;        // channel group named by the deep link the video came from
  bool startReported = false;  // the start of the current playback was reported
  bool noAds = false;          // "noAds": no pre-roll ad
  bool shareable = false;      // "shareable" (set by the page's reader only)
  std::string title;
  std::string marketingName;
  std::string thumbnailUrl;
  std::string sharingDescription;
  std::string sharingUrl;
  std::string ageRating;  // such as "FI_12"
  std::vector<CuePointInfo> cuePoints;
  int length = 0;  // milliseconds; 0 or less: not given
};

inline bool operator==(VideoInfo const& a, VideoInfo const& b) {
  return a.id == b.id && a.videoUrl == b.videoUrl && a.trackingQuery == b.trackingQuery &&
         a.category == b.category && a.channelId == b.channelId && a.groupId == b.groupId &&
         a.startReported == b.startReported && a.noAds == b.noAds && a.shareable == b.shareable &&
         a.title == b.title && a.marketingName == b.marketingName && a.thumbnailUrl == b.thumbnailUrl &&
         a.sharingDescription == b.sharingDescription && a.sharingUrl == b.sharingUrl &&
         a.ageRating == b.ageRating && a.cuePoints == b.cuePoints && a.length == b.length;
}
inline bool operator!=(VideoInfo const& a, VideoInfo const& b) { return !(a == b); }

}  // namespace channel
