#pragma once

// SDK-internal: games do not include this header.

#include <map>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "util/JSON.h"

namespace channel {

// The channel's memory between runs: one JSON document (last opening, new-video
// count, watched videos, the last content list) that the owner stores as text
// (modelData) and hands back at the next start; plus, for this run only, the
// counter that spaces video ads. The model does no input or output.
//
// Host's thread only. Getters never throw: a missing or mistyped member reads as
// its default; writers replace a mistyped member they write into.
class ChannelModel : public lang::Object {
 public:
  // Member names of the document.
  static std::string const NEW_VIDEOS;                  // "newVideos"
  static std::string const LAST_OPENED_TIMESTAMP;       // "lastOpenedTimestamp"
  static std::string const NEW_VIDEOS_NUM;              // "num"
  static std::string const LAST_UPDATED_TIMESTAMP;      // "lastUpdatedTimestamp"
  static std::string const WATCHED_VIDEOS;              // "watchedVideos"
  static std::string const LAST_WATCHED_VIDEO;          // "lastWatchedVideo"
  static std::string const TIMESTAMP;                   // "ts"
  static std::string const CONTENT_VIDEOS;              // "contentVideos"
  static std::string const LAST_ALL_UPDATED_TIMESTAMP;  // "lastAllContentUpdatedTimestamp"

  // Saved text that does not parse, or is not an object, starts an empty model.
  explicit ChannelModel(std::string const& savedData);
  ~ChannelModel() override;

  std::string modelData() const;

  bool hasChannelOpenedBefore() const;
  void setLastOpenedTimestamp(std::string const& timestamp);
  std::string getLastOpenedTimestamp() const;
  // Sets the new-video count; `stamp` also records now as its update time.
  void updateNewVideos(int count, bool stamp);
  int numOfNewContent() const;
  std::string getLastUpdatedTimestamp() const;
  std::string getLastAllContentUpdatedTimestamp() const;

  std::map<std::string, util::JSON> watchedVideos() const;
  bool hasWatchedAnyVideoBefore() const;
  bool hasWatchedVideoBefore(std::string const& videoId) const;
  // Records the video as watched now; `firstToday` tells whether no video was
  // recorded earlier on this local calendar day.
  void addWatchedVideo(std::string const& videoId, bool& firstToday);
  // Ascending byte order.
  std::vector<std::string> getWatchedVideos() const;

  // The content document ("content": videos, "categories": channels), or null.
  util::JSON getVideosContent() const;
  std::vector<util::JSON> getAllVideos() const;
  // The first video with that id and string "id" and "contentUrl"; null if none.
  util::JSON getVideo(std::string const& videoId) const;
  std::vector<util::JSON> getAllChannels() const;
  util::JSON getChannel(std::string const& channelId) const;
  // Replaces the content document when `content` parses to an object with a
  // "content" array, stamping it with `timestamp`; otherwise changes nothing.
  void updateVideosContent(std::string const& content, std::string const& timestamp);

  // Ad spacing: videos still to play before the next ad (0: one is due).
  void setVideoAdsRatio(int ratio);
  int getNumOfVideosTillNextAds();
  void decreaseNumOfVideosTillNextAds();
  void initNumOfVideosTillNextAds();

 private:
  std::string timestampOf(std::string const& object, std::string const& member) const;
  std::vector<util::JSON> contentArray(std::string const& member) const;
  util::JSON& objectMember(std::string const& key);

  util::JSON m_data;
  int m_numOfVideosTillNextAds;
  int m_videoAdsRatio;
};

}  // namespace channel
