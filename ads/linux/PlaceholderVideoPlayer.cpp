#include <exception>
#include <memory>

#include "ads/VideoPlayerImpl.h"
#include "ads/linux/VntAdsUtils.h"
#include "ads/linux/VntAdsVideoPlayerController.h"
#include "lang/Log.h"
#include "util/JSON.h"

namespace vnt {
namespace ads {

namespace {

char const* const TAG = "VideoPlayer::Impl";

// The video player: the countdown of VntAdsVideoPlayerController in place of the
// video, drawn in the main window (VntAdsUtils). Disabled, every show ends at once
// as a failure.
class PlaceholderVideoPlayer : public VideoPlayer::Impl {
 public:
  explicit PlaceholderVideoPlayer(VideoPlayer& owner) : m_disabled(VntAdsUtils::shouldBeDisabled()) {
    VntAdsUtils::runOnUIThread([this, &owner]() {
      m_delegate = std::make_shared<VntAdsVideoPlayerControllerDelegateImpl>(owner);
      m_controller = VntAdsVideoPlayerController::create(m_delegate);
    });
  }

  ~PlaceholderVideoPlayer() override {
    VntAdsUtils::runOnUIThread([this]() {
      // A countdown still running keeps the controller until it runs out; it then
      // reports to nobody.
      m_controller->setDelegate(std::weak_ptr<VntAdsVideoPlayerControllerDelegate>());
      m_delegate.reset();
      m_controller.reset();
    });
  }

  void setListener(VideoPlayer::Listener* listener) override {
    std::shared_ptr<VntAdsVideoPlayerControllerDelegateImpl> delegate = m_delegate;
    VntAdsUtils::runOnUIThreadAsync([delegate, listener]() { delegate->setListener(listener); });
  }

  void load(std::string const&) override {}
  void loadEndCard(std::string const&, std::string const&) override {}

  void show() override {
    if (m_disabled) {
      LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Unfortunately ads implementation is disabled in this environment");
      std::shared_ptr<VntAdsVideoPlayerControllerDelegateImpl> delegate = m_delegate;
      VntAdsUtils::runOnUIThreadAsync([delegate]() { delegate->onVideoEnded(0, true); });
      return;
    }
    perform(&VntAdsVideoPlayerController::present);
  }

  void hide() override {
    if (!m_disabled) perform(&VntAdsVideoPlayerController::dismiss);
  }

  void setUIMode(VideoPlayer::UIMode, std::string const& json) override {
    if (m_disabled) return;
    try {
      util::JSON properties;
      properties.parse(json);
      bool const rewardable = properties.isObject() && properties.has("rewardable") && properties.getBool("rewardable");
      std::shared_ptr<VntAdsAnimator> animator;
      if (properties.isObject() && properties.has("animation")) {
        animator = VntAdsAnimatorFactory::animatorForString(properties.getString("animation"));
      }
      // Without "animation" the animator set earlier goes.
      std::shared_ptr<VntAdsVideoPlayerController> controller = m_controller;
      VntAdsUtils::runOnUIThreadAsync([controller, rewardable, animator]() {
        controller->setRewardable(rewardable);
        controller->setAdsAnimator(animator);
      });
    } catch (std::exception const& e) {
      LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "%s", e.what());
    }
  }

  std::multimap<std::string, std::string> parseVast(std::string const&) const override {
    // No VAST reader on this platform: no document yields a media file.
    return std::multimap<std::string, std::string>();
  }

 private:
  // Queued for the main thread even from it; the queued call holds the controller.
  void perform(void (VntAdsVideoPlayerController::*method)()) {
    std::shared_ptr<VntAdsVideoPlayerController> controller = m_controller;
    VntAdsUtils::dispatchAsync([controller, method]() { (controller.get()->*method)(); });
  }

  bool const m_disabled;
  std::shared_ptr<VntAdsVideoPlayerControllerDelegateImpl> m_delegate;
  std::shared_ptr<VntAdsVideoPlayerController> m_controller;
};

}  // namespace

VideoPlayer::Impl* VideoPlayer::Impl::create(VideoPlayer& owner) { return new PlaceholderVideoPlayer(owner); }

}  // namespace ads
}  // namespace vnt
