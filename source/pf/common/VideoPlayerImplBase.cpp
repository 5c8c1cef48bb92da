/*
 * Runs a playlist for a platform player and tells listeners about it. playStart() hands the first
 * item to the derived class's play(); the platform then reports progress through the announce
 * methods. announceVideoEnded() moves currentIndex on and either starts the following item or
 * closes the player and announces the end of the list. Listeners may change the playlist or
 * destroy the player from inside a callback, so the code copies what it still needs and checks a
 * shared life flag before touching members again.
 */
#include "pf/common/VideoPlayerImplBase.h"

#include <algorithm>

#include "lang/Log.h"

namespace pf {

namespace {
char const* const kTag = "VideoPlayer";
}

VideoPlayerImplBase::VideoPlayerImplBase(VideoPlayer* owner)
    : owner(owner), currentIndex(0), looping(false), m_alive(std::make_shared<bool>(true)) {}

// Code further up the stack may hold its own reference to the flag; it reads false there after the
// members are gone.
VideoPlayerImplBase::~VideoPlayerImplBase() { *m_alive = false; }

// No pause state is kept here, so the answer is false even after pause().
bool VideoPlayerImplBase::isPaused() const { return false; }

VideoPlayerPlayListItem VideoPlayerImplBase::currentItem() const {
  // After the last item currentIndex equals the list's size, and a listener may have put in a
  // shorter list; both give a default item instead of a read past the end.
  if (currentIndex < 0 || currentIndex >= static_cast<int>(playList.size())) return VideoPlayerPlayListItem();
  return playList[static_cast<size_t>(currentIndex)];
}

// Rewinding lets a finished list be played again. With an empty list nothing starts and nothing is
// announced.
void VideoPlayerImplBase::playStart() {
  currentIndex = 0;
  playTheNextPlayListItemIfAvailable();
}

bool VideoPlayerImplBase::playTheNextPlayListItemIfAvailable() {
  lang::log::log(kTag, __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::playTheNextPlayListItemIfAvailable() playlist size:%llu ",
                 static_cast<unsigned long long>(playList.size()));
  int const size = static_cast<int>(playList.size());
  // Looping wraps only when the next start is tried: with three items, index 3 becomes 0. An empty
  // list still fails the range test below, so looping cannot run on nothing.
  if (looping && currentIndex >= size) currentIndex = 0;
  if (currentIndex < 0 || currentIndex >= size) return false;
  // A copy: play() announces the item, and a listener may change the playlist there.
  VideoPlayerPlayListItem const item = playList[static_cast<size_t>(currentIndex)];
  // False can thus mean that play() refused the item as well as that no item was left.
  return play(item.getUrl(), item.isUserControlEnabled(), item.getStartPositionSeconds());
}

// Looping is not considered: after the last item this is true until the next start wraps the
// index.
bool VideoPlayerImplBase::isPlayListEnded() { return currentIndex >= static_cast<int>(playList.size()); }

bool VideoPlayerImplBase::addExtraButton(std::string const& id, std::string const& imagePath,
                                         VideoPlayer::ExtraButtonPosition position) {
  // The first button keeps its id and its position; a later one that shares either is refused.
  for (ExtraButtonInfo const& button : extraButtons)
    if (button.id == id || button.position == position) return false;
  extraButtons.push_back(ExtraButtonInfo{id, imagePath, position});
  return true;
}

// Unlike buttons, layers may share a position.
void VideoPlayerImplBase::addExtraLayer(std::string const& imagePath, float firstNumber,
                                        VideoPlayer::ExtraButtonPosition position, std::string const& firstText,
                                        std::string const& secondText, float secondNumber) {
  extraLayers.push_back(ExtraLayerInfo{imagePath, firstText, secondText, position, firstNumber, secondNumber});
}

void VideoPlayerImplBase::setCuePoints(std::vector<VideoPlayerListener::CuePoint> const& list) { cuePoints = list; }

void VideoPlayerImplBase::clearCuePoints() { cuePoints.clear(); }

void VideoPlayerImplBase::announceVideoPreparing(std::string const& playedVideo) {
  lang::log::log(kTag, __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::announceVideoPreparing() playedVideo: %s ", playedVideo.c_str());
  // The item is looked up anew for each listener, so one that changes the playlist also changes
  // what the next is told. playedVideo serves only the log.
  forEachListener([this](VideoPlayerListener& l) { l.onVideoPreparing(*owner, currentItem()); });
}

void VideoPlayerImplBase::announceVideoStarted() {
  lang::log::log(kTag, __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::announceVideoStarted() ");
  forEachListener([this](VideoPlayerListener& l) { l.onVideoStarted(*owner, currentItem()); });
}

// Takes the playback position and reports cue points at or before it. With points at 5, 10 and 20
// and a position of 12, listeners get 5 and 10, and 20 stays. A reported point is gone, so playing
// the same stretch again does not repeat it.
void VideoPlayerImplBase::announcePlay(float seconds) {
  std::vector<VideoPlayerListener::CuePoint> reached;
  auto isReached = [seconds](VideoPlayerListener::CuePoint const& c) { return c.secondsFromBeginning <= seconds; };
  std::copy_if(cuePoints.begin(), cuePoints.end(), std::back_inserter(reached), isReached);
  // Removed before the listeners run, so that new cue points set from a callback are kept.
  cuePoints.erase(std::remove_if(cuePoints.begin(), cuePoints.end(), isReached), cuePoints.end());
  if (reached.empty()) return;
  forEachListener([this, &reached](VideoPlayerListener& l) { l.onCuePointReached(*owner, reached); });
}

void VideoPlayerImplBase::announceVideoEnded(VideoPlayerListener::PlaybackEndReason endReason, float secondsPlayed,
                                             float secondsTotal) {
  lang::log::log(kTag, __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::announceVideoEnded() endReason: %i secondsPlayed: %f secondsTotal: %f",
                 static_cast<int>(endReason), static_cast<double>(secondsPlayed), static_cast<double>(secondsTotal));
  // currentIndex still names the ended item here, which is why it moves on only after the
  // listeners have been told.
  bool const alive = forEachListener([&](VideoPlayerListener& l) {
    l.onVideoEnded(*owner, currentItem(), endReason, secondsPlayed, secondsTotal);
  });
  // A listener destroyed the player: no member may be touched from here on.
  if (!alive) return;
  ++currentIndex;
  extraLayers.clear();  // layers belong to the item that ended
  // The next item's start is announced too: a listener may destroy this player there.
  std::shared_ptr<bool> const life = m_alive;
  // With two items, the first end gives index 1 and plays it; the second gives index 2, and the
  // list ends unless looping wraps it. An item that play() refuses also ends the list rather than
  // being skipped. life is read after the attempt, from a local copy, because m_alive goes away
  // with the player.
  if (!playTheNextPlayListItemIfAvailable() && *life) announceVideoPlaylistEnded();
}

void VideoPlayerImplBase::announceVideoPlaylistEnded() {
  lang::log::log(kTag, __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::announceVideoPlaylistEnded() ");
  // Closing comes first because a listener may destroy the player in the callback.
  close();
  forEachListener([this](VideoPlayerListener& l) { l.onVideoPlaylistEnded(*owner, playList); });
}

// Leaves currentIndex alone and starts no further item, unlike an ordinary end.
void VideoPlayerImplBase::announceVideoCancelled() {
  lang::log::log("", __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::announceVideoCancelled() ");
  forEachListener([this](VideoPlayerListener& l) { l.onVideoCancelled(*owner); });
}

void VideoPlayerImplBase::announceExtraButtonClicked(std::string const& buttonId) {
  lang::log::log("", __FILE__, __func__, __LINE__, lang::log::PRIORITY_DEBUG,
                 "VideoPlayerImplBase::announceExtraButtonClicked() buttonId: %s ", buttonId.c_str());
  forEachListener([this, &buttonId](VideoPlayerListener& l) { l.onExtraButtonClicked(*owner, buttonId); });
}

// Read at the next start only; switching it on after the list has ended does not restart playback.
void VideoPlayerImplBase::setLooping(bool value) { looping = value; }

void VideoPlayerImplBase::addListener(VideoPlayerListener* listener) {
  // Null is ignored because callbacks receive the listener as a reference.
  if (listener) listeners.insert(listener);
}

void VideoPlayerImplBase::removeListener(VideoPlayerListener* listener) { listeners.erase(listener); }

void VideoPlayerImplBase::setFullscreen() {}

void VideoPlayerImplBase::setSize(int, int, int, int) {}

// Makes a list of one item with user controls.
void VideoPlayerImplBase::setSource(std::string const& url, float startPositionSeconds) {
  currentIndex = 0;
  playList.clear();
  VideoPlayerPlayListItem item;
  item.setUrl(url);
  item.setInterfaceType(VideoPlayerPlayListItem::INTERFACE_TYPE_USER_CONTROLS);
  item.setStartPositionSeconds(startPositionSeconds);
  setSource(item);
}

void VideoPlayerImplBase::setSource(VideoPlayerPlayListItem const& item) {
  VideoPlayerPlayListItem copy(item);  // the item may be one of the list's own
  currentIndex = 0;
  playList.clear();
  playList.push_back(copy);
}

// Replaces the list and rewinds; playback waits for playStart().
void VideoPlayerImplBase::setSource(std::vector<VideoPlayerPlayListItem> const& list) {
  currentIndex = 0;
  playList = list;
}

void VideoPlayerImplBase::setCloseButtonImagePaths(std::string const& imagePath, std::string const& pressedImagePath) {
  closeButtonImagePath = imagePath;
  closeButtonPressedImagePath = pressedImagePath;
}

}  // namespace pf
