// The inert video player: plays nothing, shows nothing and never announces, so no
// listener is ever called.
#include "pf/common/VideoPlayerImplBase.h"
#include "source/pf/PlatformDefaults.h"

namespace pf {

namespace {

class InertVideoPlayer : public VideoPlayerImplBase {
 public:
  explicit InertVideoPlayer(VideoPlayer* owner) : VideoPlayerImplBase(owner) {}

  bool play(std::string const&, bool, float) override { return false; }
  void show() override {}
  void hide() override {}
  void close() override {}
  void pause() override {}
  void resume() override {}
};

class InertVideoPlayerPlatform : public VideoPlayerPlatform {
 public:
  bool isSupported() const override { return false; }
  lang::Ptr<VideoPlayerImplBase> createVideoPlayer(VideoPlayer* owner, bool) override {
    return new InertVideoPlayer(owner);
  }
};

}  // namespace

VideoPlayerPlatform& inertVideoPlayerPlatform() {
  static InertVideoPlayerPlatform platform;
  return platform;
}

}  // namespace pf
