#pragma once

#include <string>
#include <vector>

#include "lang/Ptr.h"
#include "pf/PlatformSeam.h"
#include "pf/VideoPlayer.h"
#include "pf/common/VideoPlayerImplBase.h"

namespace testsupport {

// A platform video player the test drives: it journals what its pf::VideoPlayer
// asks of it ("play <url> at <seconds>", "show", "pause", ...) and announces what
// the test says happened on screen through the portable player logic, which calls
// the facade's listeners. Host's thread only.
class ScriptedVideoPlayer : public pf::VideoPlayerImplBase {
 public:
  explicit ScriptedVideoPlayer(pf::VideoPlayer* owner) : VideoPlayerImplBase(owner) {}

  bool play(std::string const& url, bool, float startPositionSeconds) override {
    journal.push_back("play " + url + " at " + std::to_string(startPositionSeconds));
    m_paused = false;
    return true;
  }
  void show() override { journal.push_back("show"); }
  void hide() override { journal.push_back("hide"); }
  void close() override { journal.push_back("close"); }
  void pause() override {
    journal.push_back("pause");
    m_paused = true;
  }
  void resume() override {
    journal.push_back("resume");
    m_paused = false;
  }
  bool isPaused() const override { return m_paused; }

  void announceStart() { announceVideoStarted(); }
  void announcePosition(float seconds) { announcePlay(seconds); }
  void announceEnd(pf::VideoPlayerListener::PlaybackEndReason reason, float secondsPlayed, float secondsTotal) {
    announceVideoEnded(reason, secondsPlayed, secondsTotal);
  }
  void announcePlaylistEnd() { announceVideoPlaylistEnded(); }
  void announceCancel() { announceVideoCancelled(); }
  void announceClick(std::string const& buttonId) { announceExtraButtonClicked(buttonId); }

  // What the facade set.
  std::vector<pf::VideoPlayerPlayListItem> const& playlist() const { return playList; }
  std::string const& closeImage() const { return closeButtonImagePath; }
  std::string const& closePressedImage() const { return closeButtonPressedImagePath; }
  std::vector<ExtraButtonInfo> const& buttons() const { return extraButtons; }
  std::vector<ExtraLayerInfo> const& layers() const { return extraLayers; }
  std::vector<pf::VideoPlayerListener::CuePoint> const& pendingCuePoints() const { return cuePoints; }
  size_t listenerCount() const { return listeners.size(); }

  std::vector<std::string> journal;

 private:
  bool m_paused = false;
};

// While it lives, every new pf::VideoPlayer is backed by a ScriptedVideoPlayer
// (kept here, newest last) and pf::VideoPlayer::isSupported() answers `supported`.
// A player must not announce after its facade is gone.
class ScriptedVideoPlayers : public pf::VideoPlayerPlatform {
 public:
  explicit ScriptedVideoPlayers(bool supported = true) : m_supported(supported) {
    pf::installVideoPlayerPlatform(this);
  }
  ~ScriptedVideoPlayers() { pf::installVideoPlayerPlatform(nullptr); }
  ScriptedVideoPlayers(ScriptedVideoPlayers const&) = delete;
  ScriptedVideoPlayers& operator=(ScriptedVideoPlayers const&) = delete;

  bool isSupported() const override { return m_supported; }
  lang::Ptr<pf::VideoPlayerImplBase> createVideoPlayer(pf::VideoPlayer* owner, bool flag) override {
    lang::Ptr<ScriptedVideoPlayer> const player(new ScriptedVideoPlayer(owner));
    players.push_back(player);
    flags.push_back(flag);
    return player.ptr();
  }

  ScriptedVideoPlayer& last() { return *players.back(); }

  std::vector<lang::Ptr<ScriptedVideoPlayer>> players;
  std::vector<bool> flags;

 private:
  bool const m_supported;
};

}  // namespace testsupport
