/*
 * Wraps the platform video player for the channel screen. Commands go down to the player, with
 * image paths completed and cue points converted on the way; the player's callbacks come back up
 * as the listener's simpler events, without the player and playlist arguments. The object
 * registers itself with the player on construction and unregisters on destruction, and a null
 * listener silences the events but not the commands.
 */
#include "channel/ChannelVideoPlayer.h"

#include "channel/ChannelVideoPlayerListener.h"

namespace channel {

ChannelVideoPlayer::ChannelVideoPlayer(std::string const& imageFolder, ChannelVideoPlayerListener* listener,
                                       bool playerFlag)
    : m_player(new pf::VideoPlayer(playerFlag)), m_imageFolder(imageFolder), m_listener(listener) {
  m_player->addListener(this);
  m_player->setCloseButtonImagePaths(m_imageFolder + "/close.png", m_imageFolder + "/close_press.png");
}

ChannelVideoPlayer::~ChannelVideoPlayer() {
  // Unregistering comes first, so that destroying the player cannot call back into an object
  // already being torn down.
  m_player->removeListener(this);
  m_player = nullptr;
}

void ChannelVideoPlayer::setSource(std::string const& url, float startSeconds) { m_player->setSource(url, startSeconds); }

void ChannelVideoPlayer::addExtraButton(std::string const& buttonId, std::string const& imagePath,
                                        pf::VideoPlayer::ExtraButtonPosition position) {
  m_player->addExtraButton(buttonId, imagePath, position);
}

void ChannelVideoPlayer::addExtraLayer(std::string const& imageName, float value,
                                       pf::VideoPlayer::ExtraButtonPosition position) {
  // The folder is added here, whereas addExtraButton expects a complete path.
  m_player->addExtraLayer(m_imageFolder + imageName, value, position, std::string(), std::string(), 0.0f);
}

void ChannelVideoPlayer::play() { m_player->play(); }
void ChannelVideoPlayer::show() { m_player->show(); }
void ChannelVideoPlayer::hide() { m_player->hide(); }
void ChannelVideoPlayer::pause() { m_player->pause(); }
void ChannelVideoPlayer::resume() { m_player->resume(); }
void ChannelVideoPlayer::close() { m_player->close(); }
bool ChannelVideoPlayer::isPaused() { return m_player->isPaused(); }

void ChannelVideoPlayer::setCuePoints(std::vector<CuePointInfo> const& cuePoints) {
  // Positions are copied without conversion, so the caller must give them in seconds. An empty
  // list is passed on as well.
  std::vector<CuePoint> points;
  points.reserve(cuePoints.size());
  for (CuePointInfo const& info : cuePoints) {
    CuePoint point;
    point.name = info.name;
    point.type = info.type;
    point.secondsFromBeginning = info.position;
    points.push_back(point);
  }
  m_player->setCuePoints(points);
}

void ChannelVideoPlayer::clearCuePoints() { m_player->clearCuePoints(); }

void ChannelVideoPlayer::onVideoStarted(pf::VideoPlayer&, pf::VideoPlayerPlayListItem) {
  if (m_listener) m_listener->onVideoStarted();
}

void ChannelVideoPlayer::onVideoCancelled(pf::VideoPlayer&) {
  if (m_listener) m_listener->onVideoCancelled();
}

void ChannelVideoPlayer::onVideoEnded(pf::VideoPlayer&, pf::VideoPlayerPlayListItem, PlaybackEndReason reason,
                                      float secondsPlayed, float secondsTotal) {
  if (m_listener) m_listener->onVideoEnded(reason, secondsPlayed, secondsTotal);
}

void ChannelVideoPlayer::onVideoPlaylistEnded(pf::VideoPlayer&, std::vector<pf::VideoPlayerPlayListItem>) {
  if (m_listener) m_listener->onVideoPlaylistEnded();
}

void ChannelVideoPlayer::onExtraButtonClicked(pf::VideoPlayer&, std::string const& buttonId) {
  if (m_listener && buttonId == "share") m_listener->onShareButtonClicked();
}

void ChannelVideoPlayer::onCuePointReached(pf::VideoPlayer&, std::vector<CuePoint> cuePoints) {
  // The emptiness test guards back(), which is undefined on an empty vector. The listener gets a
  // reference into this call's own vector and must copy the cue point to keep it.
  if (m_listener && !cuePoints.empty()) m_listener->onCuePointReached(cuePoints.back());
}

}  // namespace channel
