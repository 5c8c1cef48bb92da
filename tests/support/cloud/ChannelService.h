#pragma once

// The channel service of the test cloud, under "/channel/1.2/" (GET only; the
// caller's live access token in the query parameter "accessToken", 401 otherwise):
//   content/videos/new              {"newItems": <count>}
//   content/videos, gaming/videos   the group's list document
//   .../videos/<id>                 the video's document (the id is one path
//                                   segment, decoded); 404 for an unknown one
//   analytics/videoPlaybackStarted, analytics/trackingEvent   {}
// The configuration service's default reply points "channel.base_url",
// "channel.front_url" and "channel.sharing_url" at this cloud.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

class ChannelServiceState {
 public:
  void setNewItems(int count);
  int newItems() const;
  // `gaming`: the "gaming/videos" group, else "content/videos". Lists start as "[]".
  void setList(bool gaming, std::string const& document);
  void setVideo(bool gaming, std::string const& id, std::string const& document);
  // The list, or the video's document; false for an unknown video.
  bool find(bool gaming, std::string const& id, std::string& document) const;

 private:
  mutable std::mutex m_mutex;
  int m_newItems = 0;                                 // guarded by m_mutex
  std::map<std::string, std::string> m_documents;    // guarded by m_mutex; "<group>/<id>", id empty: the list
};

ChannelServiceState& channelService(TestCloud& cloud);

}  // namespace testcloud
