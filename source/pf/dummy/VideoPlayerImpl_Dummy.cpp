// The inert video player: plays nothing, shows nothing and never announces, so no
// listener is ever called.
#include "source/pf/VideoPlayerImpl.h"

namespace pf {

VideoPlayer::VideoPlayerImpl::VideoPlayerImpl(VideoPlayer* owner, bool) : VideoPlayerImplBase(owner) {}

VideoPlayer::VideoPlayerImpl::~VideoPlayerImpl() = default;

bool VideoPlayer::VideoPlayerImpl::isSupported() { return false; }

bool VideoPlayer::VideoPlayerImpl::play(std::string const&, bool, float) { return false; }
void VideoPlayer::VideoPlayerImpl::show() {}
void VideoPlayer::VideoPlayerImpl::hide() {}
void VideoPlayer::VideoPlayerImpl::close() {}
void VideoPlayer::VideoPlayerImpl::pause() {}
void VideoPlayer::VideoPlayerImpl::resume() {}

}  // namespace pf
