/*
 * Turns links and stored or received JSON into video and channel records. A URL lookup first
 * extracts ids by plain text search, then asks the model for the matching JSON and converts it.
 * When the model has nothing, the result carries just the ids, so a caller can tell a known item
 * from one still to be fetched. One pending deep link is also held here until it is replaced or
 * cleared.
 */
#include "channel/ChannelDeepLinkHandler.h"

#include <exception>
#include <vector>

#include "channel/ChannelConstants.h"
#include "channel/ChannelModel.h"
#include "channel/ChannelUtils.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Social.h"

namespace channel {

namespace {

// The prefixes of a video link, in the order they are tried.
std::vector<std::string> const& videoLinkPrefixes() {
  // The position matters as well as the order: videoIdFromUrl() treats index 0 as the form with an
  // optional group and the others as forms whose id comes last. A new prefix must not go in front.
  static std::vector<std::string> const prefixes = {
      "zintutv/video/",
      "zintutv/channels/",
      VNT_CHANNEL_WEBSITE_HOST "/channels/",
      VNT_CHANNEL_SERVICE_HOST "/channel/",
  };
  return prefixes;
}

// Only slashes are decoded, in either hex case; other percent escapes stay as they are. The
// parsers search for "/" and would miss an encoded one.
std::string decodeSlashes(std::string text) {
  replaceAllSubStrings(text, "%2F", "/");
  replaceAllSubStrings(text, "%2f", "/");
  return text;
}

}  // namespace

// The URL lookups use the model without a null check, so it must be there before they run.
ChannelDeepLinkHandler::ChannelDeepLinkHandler(ChannelModel* model) : m_model(model) {}

ChannelDeepLinkHandler::~ChannelDeepLinkHandler() = default;

// The first prefix in list order that occurs anywhere in the URL decides, even if another occurs
// earlier in the text. With no match both outputs keep their old values, so callers pass in empty
// strings.
void ChannelDeepLinkHandler::videoIdFromUrl(std::string const& url, std::string& videoId, std::string& groupId) {
  std::vector<std::string> const pieces = lang::string::split(url, "/");
  std::vector<std::string> const& prefixes = videoLinkPrefixes();
  for (size_t i = 0; i < prefixes.size(); ++i) {
    size_t const found = url.find(prefixes[i]);
    if (found == std::string::npos) continue;
    size_t const start = found + prefixes[i].size();
    size_t const slash = url.find('/', start);
    // Nothing follows the id, so the rest of the URL is the id; groupId is left untouched here.
    if (slash == std::string::npos) {
      videoId = url.substr(start);
    } else if (i != 0) {
      // The piece after the prefix is not the video here: "zintutv/channels/c1/v1" gives "v1", the
      // last piece.
      videoId = pieces.back();
      groupId.clear();
    } else {
      // "zintutv/video/v1/group/g1/x" gives video "v1" and group "g1". The group search starts at
      // the slash after the id, so the id itself cannot match.
      videoId = url.substr(start, slash - start);
      size_t const group = url.find("group/", slash);
      if (group == std::string::npos) {
        groupId.clear();
      } else {
        // 6 is the length of "group/".
        size_t const groupStart = group + 6;
        size_t const groupEnd = url.find('/', groupStart);
        groupId = url.substr(groupStart, groupEnd == std::string::npos ? std::string::npos : groupEnd - groupStart);
      }
    }
    return;
  }
}

VideoInfo ChannelDeepLinkHandler::videoInfoFromUrl(std::string const& url) {
  vnt::Social::AppLinkData appLink;
  std::string videoId, groupId, path;
  // A URL that the social library does not take is parsed directly. One that it does take yields a
  // video just for link type 1, from its target; other types leave the id empty and give an empty
  // record.
  if (!vnt::Social::getInstance()->onOpenUrl(url, &appLink)) {
    videoIdFromUrl(url, videoId, groupId);
    path = pathFromUrl(url);
  } else if (appLink.type == 1) {
    std::string const target = decodeSlashes(appLink.targetUrl);
    videoId = lang::string::split(target, "/").back();
    path = pathFromUrl(target);
  }
  if (videoId.empty()) return VideoInfo();

  VideoInfo info;
  info.id = videoId;
  info.groupId = groupId;
  util::JSON const video = m_model->getVideo(videoId);
  // Unknown to the model: the record has the id and group but no videoUrl.
  if (video.isNull()) return info;
  try {
    VideoInfo known = videoInfoFromVideoJSON(video, path);
    // The JSON reader does not set the group, so it is added from the link.
    known.groupId = groupId;
    return known;
  } catch (std::exception const& e) {
    // A stored video the readers cannot take counts as unknown, so it is fetched again.
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelDeepLinkHandler::videoInfoFromUrl: exception: %s", e.what());
    return info;
  }
}

// Without both an id and a contentUrl the record comes back empty; other members are optional.
// Exceptions from the JSON readers pass through, so callers catch them. The path serves only to
// build a sharing URL.
VideoInfo ChannelDeepLinkHandler::videoInfoFromVideoJSON(util::JSON const& video, std::string const& path) {
  VideoInfo info;
  if (!video.hasString("id") || !video.hasString("contentUrl")) return info;
  info.videoUrl = video.getString("contentUrl");
  info.id = video.getString("id");
  info.length = video.has("length") ? video.get("length").getInt() : 0;
  if (video.hasString("ageRating")) info.ageRating = video.getString("ageRating");
  if (video.hasString("title")) info.title = video.getString("title");
  if (video.hasString("marketingName")) info.marketingName = video.getString("marketingName");
  if (video.hasString("sharingDescription")) info.sharingDescription = video.getString("sharingDescription");
  if (video.hasString("thumbnailUrl")) info.thumbnailUrl = video.getString("thumbnailUrl");
  if (video.hasBool("noAds")) info.noAds = video.getBool("noAds");
  // The last category becomes the channel id. This must precede the sharing URL, which is
  // generated from it when the JSON has none.
  if (video.hasArray("categories") && !video.getArray("categories").empty())
    info.channelId = video.getArray("categories").back().getString();
  if (video.hasString("sharingUrl"))
    info.sharingUrl = video.getString("sharingUrl");
  else
    info.sharingUrl = generateSharingUrl(path, info.channelId, info.id);
  if (video.hasArray("cuePoints")) {
    for (util::JSON const& element : video.getArray("cuePoints")) {
      CuePointInfo cuePoint;
      // Unlisted members are skipped, and a cue point lacking some members is still added with its
      // defaults. 1500 milliseconds becomes position 1.5.
      for (auto const& member : element.getObject()) {
        if (member.first == "name") {
          cuePoint.name = member.second.getString();
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelDeepLinkHandler::cuePoint name: %s", cuePoint.name.c_str());
        } else if (member.first == "type") {
          cuePoint.type = member.second.getString();
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelDeepLinkHandler::cuePoint type: %s", cuePoint.type.c_str());
        } else if (member.first == "milliseconds") {
          // The record's positions are seconds, as the player takes them.
          cuePoint.position = member.second.getFloat() * 0.001f;
          LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelDeepLinkHandler::cuePoint length: %f",
                   static_cast<double>(cuePoint.position));
        }
      }
      info.cuePoints.push_back(cuePoint);
    }
  }
  return info;
}

// Text that fails to parse or convert gives an empty record instead of an exception. The path is
// empty because there is no link to take it from.
VideoInfo ChannelDeepLinkHandler::videoInfoFromJSON(std::string const& text) {
  try {
    util::JSON video;
    video.parse(text);
    return videoInfoFromVideoJSON(video, std::string());
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelDeepLinkHandler::videoInfoFromJSON: exception: %s", e.what());
    return VideoInfo();
  }
}

std::string ChannelDeepLinkHandler::groupIdFromUrl(std::string const& url) {
  std::string const link = decodeSlashes(url);
  size_t const found = link.find(DEEPLINKING_GROUP_ENDPOINT);
  if (found == std::string::npos) return std::string();
  size_t const start = found + DEEPLINKING_GROUP_ENDPOINT.size();
  size_t const end = link.find('/', start);
  // The group id must be closed by a slash; a link that ends right after it yields no group.
  if (end == std::string::npos) return std::string();
  return link.substr(start, end - start);
}

std::string ChannelDeepLinkHandler::channelIdFromUrl(std::string const& url) {
  std::string const link = decodeSlashes(url);
  size_t const found = link.find(DEEPLINKING_GROUP_ENDPOINT);
  if (found == std::string::npos) return std::string();
  // Searching past the endpoint keeps an earlier "/channel/" in the link from matching. After the
  // endpoint, "g1/channel/c1" gives channel "c1", while groupIdFromUrl() gives "g1".
  size_t const marker = link.find("/channel/", found + DEEPLINKING_GROUP_ENDPOINT.size());
  if (marker == std::string::npos) return std::string();
  // 9 is the length of "/channel/". Unlike the group id, the channel id may end the link without a
  // slash.
  size_t const start = marker + 9;
  size_t const end = link.find('/', start);
  return link.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

ChannelInfo ChannelDeepLinkHandler::channelInfoFromUrl(std::string const& url) {
  std::string const channelId = channelIdFromUrl(url);
  std::string const groupId = groupIdFromUrl(url);
  // Either id alone is enough to go on, so a link with just a group returns a record whose channel
  // id may be empty.
  if (channelId.empty() && groupId.empty()) return ChannelInfo();

  ChannelInfo info;
  info.id = channelId;
  info.groupId = groupId;
  util::JSON const channel = m_model->getChannel(channelId);
  if (channel.isNull()) return info;
  try {
    ChannelInfo known = channelInfoFromChannelJSON(channel);
    known.groupId = groupId;
    return known;
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelDeepLinkHandler::channelInfoFromUrl: exception: %s", e.what());
    return info;
  }
}

// A channel without a string id gives an empty record. As with videos, reader exceptions are left
// to the caller, and the group is not filled in here.
ChannelInfo ChannelDeepLinkHandler::channelInfoFromChannelJSON(util::JSON const& channel) {
  ChannelInfo info;
  if (!channel.hasString("id")) return info;
  info.id = channel.getString("id");
  if (channel.hasString("marketingName")) info.marketingName = channel.getString("marketingName");
  if (channel.hasString("title")) info.title = channel.getString("title");
  if (channel.hasArray("content")) {
    for (util::JSON const& element : channel.getArray("content")) info.content.push_back(element.getString());
  }
  return info;
}

void ChannelDeepLinkHandler::setPendingDeepLinkInfo(DeepLinkInfo const& info) { m_pendingDeepLinkInfo = info; }

// Returns a copy and leaves the link pending; clearPendingDeepLinkInfo() has to be called once it
// is handled.
DeepLinkInfo ChannelDeepLinkHandler::getPendingDeepLinkInfo() const { return m_pendingDeepLinkInfo; }

// The URL alone marks a link as pending, so info stored with an empty URL counts as none, whatever
// its other fields hold.
bool ChannelDeepLinkHandler::hasPendingDeepLinkInfo() const { return !m_pendingDeepLinkInfo.url.empty(); }

void ChannelDeepLinkHandler::clearPendingDeepLinkInfo() { m_pendingDeepLinkInfo = DeepLinkInfo(); }

}  // namespace channel
