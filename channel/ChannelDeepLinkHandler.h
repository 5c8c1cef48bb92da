#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "channel/ChannelInfo.h"
#include "channel/DeepLinkInfo.h"
#include "channel/VideoInfo.h"
#include "lang/Object.h"

namespace util {
class JSON;
}

namespace channel {

class ChannelModel;

// Reads video and channel links and the channel service's video JSON into
// records, looking the ids up in the model; keeps the one deep link that waits
// for its video's content. Host's thread only.
//
// Video links, the first of these found anywhere in the link deciding:
//   "zintutv/video/<video>[/.../group/<group>[/...]]"
//   "zintutv/channels/.../<video>", "<web site host>/channels/.../<video>",
//   "<service host>/channel/.../<video>"  (the last path piece is the video)
// Channel links: "//zintutv/group/<group>/channel/<channel>[/...]", where "/"
// may be written "%2F" or "%2f".
class ChannelDeepLinkHandler : public lang::Object {
 public:
  // `model` must outlive the handler.
  explicit ChannelDeepLinkHandler(ChannelModel* model);
  ~ChannelDeepLinkHandler() override;

  // The video a link names: the model's record of it; only the ids when the model
  // does not know it (or holds it with mistyped members); empty for no video.
  VideoInfo videoInfoFromUrl(std::string const& url);
  // The ids the video link grammar finds; both untouched when no form matches.
  void videoIdFromUrl(std::string const& url, std::string& videoId, std::string& groupId);
  // Empty unless `video` is an object with string "id" and "contentUrl". Throws
  // util::JSON::BadType for members of the wrong type. Without "sharingUrl" the
  // link is built from `path` (that of the link the video came from). Cue point
  // "milliseconds" become positions in seconds.
  VideoInfo videoInfoFromVideoJSON(util::JSON const& video, std::string const& path);
  // Parses and reads a video; empty (and logged) for text that fails either step.
  VideoInfo videoInfoFromJSON(std::string const& text);

  ChannelInfo channelInfoFromUrl(std::string const& url);
  std::string channelIdFromUrl(std::string const& url);
  std::string groupIdFromUrl(std::string const& url);
  // Empty unless `channel` is an object with a string "id". Throws
  // util::JSON::BadType for a mistyped "content" element.
  ChannelInfo channelInfoFromChannelJSON(util::JSON const& channel);

  void setPendingDeepLinkInfo(DeepLinkInfo const& info);
  DeepLinkInfo getPendingDeepLinkInfo() const;
  bool hasPendingDeepLinkInfo() const;
  void clearPendingDeepLinkInfo();

 private:
  DeepLinkInfo m_pendingDeepLinkInfo;
  ChannelModel* m_model;
};

}  // namespace channel
