#pragma once

// SDK-internal: games do not include this header.

#include <memory>
#include <string>

#include "ads/VideoPlayer.h"
#include "ads/linux/DelayedCall.h"
#include "ads/linux/PlaceholderView.h"
#include "ads/linux/VntAdsAnimator.h"

namespace vnt {
namespace ads {

// The end event of a video controller, on the main thread.
class VntAdsVideoPlayerControllerDelegate {
 public:
  virtual void onVideoEnded(float percent, bool failed) = 0;

 protected:
  ~VntAdsVideoPlayerControllerDelegate() = default;
};

// The placeholder of a playing video: one centred line counting down the seconds.
class VntAdsVideoView : public PlaceholderView {
 public:
  explicit VntAdsVideoView(Rect const& frame);

  int timeLeft() const { return m_timeLeft; }
  void setTimeLeft(int seconds) { m_timeLeft = seconds; }

 protected:
  void drawRect() override;

 private:
  int m_timeLeft = 0;
};

// A five-second countdown in place of the video: it ends by itself, or earlier by
// dismiss, and reports the share of the five seconds that was shown. Main thread
// only. Shared: a pending tick holds the controller, so a countdown runs out even
// after the player is gone.
class VntAdsVideoPlayerController : public std::enable_shared_from_this<VntAdsVideoPlayerController> {
 public:
  // initWithDelegate. The delegate is not owned; the view is made at the first present.
  static std::shared_ptr<VntAdsVideoPlayerController> create(
      std::weak_ptr<VntAdsVideoPlayerControllerDelegate> const& delegate);
  ~VntAdsVideoPlayerController();
  VntAdsVideoPlayerController(VntAdsVideoPlayerController const&) = delete;
  VntAdsVideoPlayerController& operator=(VntAdsVideoPlayerController const&) = delete;

  void present();
  void dismiss();
  // One tick of the countdown.
  void timerEvent();

  void setAdsAnimator(std::shared_ptr<VntAdsAnimator> const& animator) { m_adsAnimator = animator; }
  std::shared_ptr<VntAdsAnimator> const& adsAnimator() const { return m_adsAnimator; }
  void setDelegate(std::weak_ptr<VntAdsVideoPlayerControllerDelegate> const& delegate) { m_delegate = delegate; }
  void setRewardable(bool rewardable) { m_rewardable = rewardable; }
  bool rewardable() const { return m_rewardable; }

  std::shared_ptr<VntAdsVideoView> const& view() const { return m_view; }
  bool playing() const { return m_playing; }

 private:
  explicit VntAdsVideoPlayerController(std::weak_ptr<VntAdsVideoPlayerControllerDelegate> const& delegate);
  void scheduleTick();
  void notifyEnded(float percent);

  std::shared_ptr<VntAdsAnimator> m_adsAnimator;
  std::weak_ptr<VntAdsVideoPlayerControllerDelegate> m_delegate;
  bool m_rewardable = false;
  bool m_playing = false;
  std::shared_ptr<VntAdsVideoView> m_view;
  DelayedCall m_tick;
};

// Takes the controller's end event and posts the listener call for the host's
// thread. A posted call holds this delegate weakly: once the player (its owner) is
// gone, the call reaches nobody.
class VntAdsVideoPlayerControllerDelegateImpl
    : public VntAdsVideoPlayerControllerDelegate,
      public std::enable_shared_from_this<VntAdsVideoPlayerControllerDelegateImpl> {
 public:
  // initWithInterface: `player` owns this delegate through its implementation.
  explicit VntAdsVideoPlayerControllerDelegateImpl(VideoPlayer& player) : m_interface(player) {}

  void setListener(VideoPlayer::Listener* listener) { m_listener = listener; }
  VideoPlayer::Listener* listener() const { return m_listener; }

  void onVideoEnded(float percent, bool failed) override;

 private:
  VideoPlayer& m_interface;
  VideoPlayer::Listener* m_listener = nullptr;
};

}  // namespace ads
}  // namespace vnt
