/*
 * Holds the channel's lasting state as one JSON tree and answers questions about it. Saved text is
 * parsed once, at construction; from then on readers check a member's type before they read it,
 * and fall back to a default. Writers of single members go through objectMember, while a new
 * content list replaces the old one whole. modelData turns the tree back into text for the owner
 * to store. The ad counter lives outside the tree, so each construction works it out again from
 * the watched videos.
 */
#include "channel/ChannelModel.h"

#include <exception>
#include <limits>

#include "channel/ChannelClock.h"
#include "channel/ChannelConstants.h"
#include "channel/ChannelUtils.h"
#include "lang/Log.h"

namespace channel {

std::string const ChannelModel::NEW_VIDEOS = "newVideos";
std::string const ChannelModel::LAST_OPENED_TIMESTAMP = "lastOpenedTimestamp";
std::string const ChannelModel::NEW_VIDEOS_NUM = "num";
std::string const ChannelModel::LAST_UPDATED_TIMESTAMP = "lastUpdatedTimestamp";
std::string const ChannelModel::WATCHED_VIDEOS = "watchedVideos";
std::string const ChannelModel::LAST_WATCHED_VIDEO = "lastWatchedVideo";
std::string const ChannelModel::TIMESTAMP = "ts";
std::string const ChannelModel::CONTENT_VIDEOS = "contentVideos";
std::string const ChannelModel::LAST_ALL_UPDATED_TIMESTAMP = "lastAllContentUpdatedTimestamp";

ChannelModel::ChannelModel(std::string const& savedData) : m_numOfVideosTillNextAds(0), m_videoAdsRatio(1) {
  try {
    m_data.parse(savedData);
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "failed to parse saved JSON data - %s", e.what());
    // Drops whatever a parse that failed halfway left in m_data, so the check below sees a null
    // document.
    m_data = util::JSON();
  }
  // A saved array parses too; the writers need an object (or null) to write into.
  if (!m_data.isNull() && !m_data.isObject()) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "failed to parse saved JSON data - %s",
             "the document is not an object");
    m_data = util::JSON();
  }
  // Must come after m_data has settled, because it looks for watched videos there. With the
  // initial ratio of 1 the counter starts at 1 when none is recorded and at 0 otherwise.
  initNumOfVideosTillNextAds();
}

ChannelModel::~ChannelModel() = default;

std::string ChannelModel::modelData() const { return m_data.toString(false); }

util::JSON& ChannelModel::objectMember(std::string const& key) {
  util::JSON& member = m_data[key];
  // A mistyped member loses its old value: "newVideos": 5 becomes an empty object, ready to take
  // "num". The returned reference points into m_data, so use it before anything replaces that
  // member or the document.
  if (!member.isObject()) member = std::map<std::string, util::JSON>();
  return member;
}

std::string ChannelModel::timestampOf(std::string const& object, std::string const& member) const {
  if (!m_data.hasObject(object)) return DEFAULT_TIMESTAMP_STR;
  util::JSON const& holder = m_data.get(object);
  return holder.hasString(member) ? holder.getString(member) : DEFAULT_TIMESTAMP_STR;
}

// Tests only that the object is there. Both setLastOpenedTimestamp and updateNewVideos create it,
// so a stored count alone makes this true.
bool ChannelModel::hasChannelOpenedBefore() const { return m_data.hasObject(NEW_VIDEOS); }

void ChannelModel::setLastOpenedTimestamp(std::string const& timestamp) {
  objectMember(NEW_VIDEOS)[LAST_OPENED_TIMESTAMP] = timestamp;
}

std::string ChannelModel::getLastOpenedTimestamp() const { return timestampOf(NEW_VIDEOS, LAST_OPENED_TIMESTAMP); }

void ChannelModel::updateNewVideos(int count, bool stamp) {
  util::JSON& newVideos = objectMember(NEW_VIDEOS);
  newVideos[NEW_VIDEOS_NUM] = count;
  // Without `stamp` the earlier update time stays, since only the count was written.
  if (stamp) newVideos[LAST_UPDATED_TIMESTAMP] = timeToString(unixTimeNow());
}

int ChannelModel::numOfNewContent() const {
  if (!m_data.hasObject(NEW_VIDEOS)) return 0;
  util::JSON const& newVideos = m_data.get(NEW_VIDEOS);
  return newVideos.hasNumber(NEW_VIDEOS_NUM) ? newVideos.getInt(NEW_VIDEOS_NUM) : 0;
}

std::string ChannelModel::getLastUpdatedTimestamp() const { return timestampOf(NEW_VIDEOS, LAST_UPDATED_TIMESTAMP); }

std::string ChannelModel::getLastAllContentUpdatedTimestamp() const {
  return timestampOf(CONTENT_VIDEOS, LAST_ALL_UPDATED_TIMESTAMP);
}

std::map<std::string, util::JSON> ChannelModel::watchedVideos() const {
  if (!m_data.hasObject(WATCHED_VIDEOS)) return std::map<std::string, util::JSON>();
  return m_data.getObject(WATCHED_VIDEOS);
}

bool ChannelModel::hasWatchedAnyVideoBefore() const {
  return m_data.hasObject(WATCHED_VIDEOS) && !m_data.getObject(WATCHED_VIDEOS).empty();
}

bool ChannelModel::hasWatchedVideoBefore(std::string const& videoId) const {
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "hasWatchedVideoBefore");
  return !videoId.empty() && m_data.hasObject(WATCHED_VIDEOS) && m_data.get(WATCHED_VIDEOS).hasObject(videoId);
}

void ChannelModel::addWatchedVideo(std::string const& videoId, bool& firstToday) {
  // The clock is read once, so the video's entry, the day comparison and the last-watched stamp
  // all use the same moment.
  int64_t const now = unixTimeNow();
  std::string const nowText = timeToString(now);
  util::JSON entry;
  entry[TIMESTAMP] = nowText;
  // Watching a video again overwrites its entry, so an id appears once, with its latest time.
  objectMember(WATCHED_VIDEOS)[videoId] = entry;

  if (m_data.hasObject(LAST_WATCHED_VIDEO)) {
    util::JSON const& last = m_data.get(LAST_WATCHED_VIDEO);
    // Reads the previous stamp before it is overwritten below; in the other order each video would
    // compare with itself. Days count, not hours: a video at 23:59 and the next at 00:01 give true
    // for the second.
    firstToday = !last.hasString(TIMESTAMP) || !isTheSameDay(stringToTime(last.getString(TIMESTAMP)), now);
  } else {
    firstToday = true;
  }
  objectMember(LAST_WATCHED_VIDEO)[TIMESTAMP] = nowText;
}

std::vector<std::string> ChannelModel::getWatchedVideos() const {
  std::vector<std::string> ids;
  for (auto const& member : watchedVideos()) ids.push_back(member.first);
  return ids;
}

util::JSON ChannelModel::getVideosContent() const {
  return m_data.isObject() && m_data.has(CONTENT_VIDEOS) ? m_data.get(CONTENT_VIDEOS) : util::JSON();
}

std::vector<util::JSON> ChannelModel::contentArray(std::string const& member) const {
  if (!m_data.hasObject(CONTENT_VIDEOS)) return std::vector<util::JSON>();
  util::JSON const& content = m_data.get(CONTENT_VIDEOS);
  return content.hasArray(member) ? content.getArray(member) : std::vector<util::JSON>();
}

std::vector<util::JSON> ChannelModel::getAllVideos() const { return contentArray("content"); }

std::vector<util::JSON> ChannelModel::getAllChannels() const { return contentArray("categories"); }

util::JSON ChannelModel::getVideo(std::string const& videoId) const {
  if (videoId.empty()) return util::JSON();
  for (util::JSON const& video : getAllVideos()) {
    // Incomplete entries are skipped before the ids are compared. If two entries have the id "a"
    // and the first lacks "contentUrl", the second is returned.
    if (!video.hasString("id") || !video.hasString("contentUrl")) continue;
    if (video.getString("id") == videoId) return video;
  }
  return util::JSON();
}

util::JSON ChannelModel::getChannel(std::string const& channelId) const {
  if (channelId.empty()) return util::JSON();
  for (util::JSON const& channel : getAllChannels()) {
    if (channel.hasString("id") && channel.getString("id") == channelId) return channel;
  }
  return util::JSON();
}

void ChannelModel::updateVideosContent(std::string const& content, std::string const& timestamp) {
  try {
    // Parsed into a local first, so text that fails to parse or has no "content" array leaves the
    // previous list in place.
    util::JSON parsed;
    parsed.parse(content);
    if (!parsed.hasArray("content")) return;
    // The stamp travels inside the content document, so list and time are replaced together; a
    // member of that name in the received text is overwritten.
    parsed[LAST_ALL_UPDATED_TIMESTAMP] = timestamp;
    m_data[CONTENT_VIDEOS] = parsed;
  } catch (std::exception const& e) {
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelModel::setVideosContent: exception: %s", e.what());
  }
}

void ChannelModel::setVideoAdsRatio(int ratio) {
  m_videoAdsRatio = ratio;
  // Starts a full round, even where the constructor had set 0 because of watched videos.
  m_numOfVideosTillNextAds = ratio;
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelModel::setVideoAdsRatio: videoAdsRatio: %d", m_videoAdsRatio);
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelModel::setVideoAdsRatio: numOfVideosTillNextAds: %d",
           m_numOfVideosTillNextAds);
}

int ChannelModel::getNumOfVideosTillNextAds() { return m_numOfVideosTillNextAds; }

void ChannelModel::decreaseNumOfVideosTillNextAds() {
  // A step from 0 lands on ratio - 1, because this call already counts one video of the new round.
  // With a ratio of 3 the counter runs 3, 2, 1, 0, 2, 1, 0, reaching 0 on every third call; with a
  // ratio of 1 it stays at 0 once there.
  if (m_numOfVideosTillNextAds != 0) {
    // A negative ratio from the server counts down without end; never past the bound.
    if (m_numOfVideosTillNextAds > std::numeric_limits<int>::min()) --m_numOfVideosTillNextAds;
  } else
    m_numOfVideosTillNextAds = m_videoAdsRatio > 0 ? m_videoAdsRatio - 1 : 0;
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelModel::decreaseNumOfVideosTillNextAds: numOfVideosTillNextAds: %d",
           m_numOfVideosTillNextAds);
}

void ChannelModel::initNumOfVideosTillNextAds() {
  // With watched videos on record an ad is due at once. Otherwise at least one video plays first,
  // so a ratio of 0 or below still gives 1.
  if (hasWatchedAnyVideoBefore())
    m_numOfVideosTillNextAds = 0;
  else
    m_numOfVideosTillNextAds = m_videoAdsRatio < 1 ? 1 : m_videoAdsRatio;
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelModel::initNumOfVideosTillNextAds: numOfVideosTillNextAds: %d",
           m_numOfVideosTillNextAds);
}

}  // namespace channel
