#pragma once

#include <string>

#include "pf/common/VideoPlayerImplBase.h"

namespace pf {

// The platform's video player, one per platform, chosen at build time (this one is
// defined in dummy/).
class VideoPlayer::VideoPlayerImpl : public VideoPlayerImplBase {
 public:
  VideoPlayerImpl(VideoPlayer* owner, bool flag);
  ~VideoPlayerImpl() override;

  static bool isSupported();

  bool play(std::string const& url, bool userControlEnabled, float startPositionSeconds) override;
  void show() override;
  void hide() override;
  void close() override;
  void pause() override;
  void resume() override;
};

}  // namespace pf
