/*
 * Forwards the public player calls to an implementation that the current video player platform
 * creates in the constructor. The usual order is to add listeners, set a source, then call play().
 * Playlist, cue points and listeners live in the implementation's base class, which also calls the
 * listeners back.
 */
#include "pf/VideoPlayer.h"

#include "lang/Assert.h"
#include "pf/PlatformSeam.h"
#include "pf/common/VideoPlayerImplBase.h"

namespace pf {

// The platform is chosen here for the player's whole life; installing another one later affects
// only new players. The implementation receives this before m_impl is set, so it must not call
// back into the player while being created.
VideoPlayer::VideoPlayer(bool flag) : m_impl(videoPlayerPlatform().createVideoPlayer(this, flag)) {
  LANG_ASSERT(m_impl);
}

VideoPlayer::~VideoPlayer() = default;

bool VideoPlayer::isSupported() { return videoPlayerPlatform().isSupported(); }

void VideoPlayer::addListener(VideoPlayerListener* listener) { m_impl->addListener(listener); }
void VideoPlayer::removeListener(VideoPlayerListener* listener) { m_impl->removeListener(listener); }

void VideoPlayer::setSource(std::string const& url, float startPositionSeconds) {
  m_impl->setSource(url, startPositionSeconds);
}
void VideoPlayer::setSource(VideoPlayerPlayListItem const& item) { m_impl->setSource(item); }
void VideoPlayer::setSource(std::vector<VideoPlayerPlayListItem> const& playList) { m_impl->setSource(playList); }
void VideoPlayer::setLooping(bool looping) { m_impl->setLooping(looping); }

void VideoPlayer::show() { m_impl->show(); }
void VideoPlayer::hide() { m_impl->hide(); }
// Goes to playStart(), which rewinds to the first item; resume() is the call for continuing after
// a pause.
void VideoPlayer::play() { m_impl->playStart(); }
void VideoPlayer::pause() { m_impl->pause(); }
void VideoPlayer::resume() { m_impl->resume(); }
void VideoPlayer::close() { m_impl->close(); }
bool VideoPlayer::isPaused() const { return m_impl->isPaused(); }

void VideoPlayer::setCloseButtonImagePaths(std::string const& imagePath, std::string const& pressedImagePath) {
  m_impl->setCloseButtonImagePaths(imagePath, pressedImagePath);
}
// An id or position already taken is refused by the base, and callers get no result here.
void VideoPlayer::addExtraButton(std::string const& id, std::string const& imagePath, ExtraButtonPosition position) {
  m_impl->addExtraButton(id, imagePath, position);
}
// Layers last until the current item ends, so a later item needs its own.
void VideoPlayer::addExtraLayer(std::string const& imagePath, float firstNumber, ExtraButtonPosition position,
                                std::string const& firstText, std::string const& secondText, float secondNumber) {
  m_impl->addExtraLayer(imagePath, firstNumber, position, firstText, secondText, secondNumber);
}
void VideoPlayer::setCuePoints(std::vector<VideoPlayerListener::CuePoint> const& cuePoints) {
  m_impl->setCuePoints(cuePoints);
}
void VideoPlayer::clearCuePoints() { m_impl->clearCuePoints(); }

}  // namespace pf
