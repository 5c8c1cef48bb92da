/*
 * Forwards each player call to an implementation chosen once, at construction: from the
 * replacement factory while one is set, otherwise from the platform's `create`.
 */
#include "ads/VideoPlayer.h"

#include "ads/VideoPlayerImpl.h"

namespace vnt {
namespace ads {

namespace {
// A function-local static is built on first use, so no other file's static initialisation can
// reach it too early.
std::function<VideoPlayer::Impl*(VideoPlayer&)>& implFactory() {
  static std::function<VideoPlayer::Impl*(VideoPlayer&)> s_factory;
  return s_factory;
}
}  // namespace

void detail::setVideoPlayerImplFactory(std::function<VideoPlayer::Impl*(VideoPlayer&)> const& factory) { implFactory() = factory; }

// An empty factory tests false, so setting one brings back the platform's implementation for
// players built afterwards.
VideoPlayer::VideoPlayer() : m_impl(implFactory() ? implFactory()(*this) : Impl::create(*this)) {}
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::setListener(Listener* listener) { m_impl->setListener(listener); }
void VideoPlayer::load(std::string const& url) { m_impl->load(url); }
void VideoPlayer::loadEndCard(std::string const& html, std::string const& richMediaStandard) {
  m_impl->loadEndCard(html, richMediaStandard);
}
void VideoPlayer::show() { m_impl->show(); }
void VideoPlayer::hide() { m_impl->hide(); }
void VideoPlayer::setUIMode(UIMode mode, std::string const& json) { m_impl->setUIMode(mode, json); }
std::multimap<std::string, std::string> VideoPlayer::parseVast(std::string const& vast) const {
  return m_impl->parseVast(vast);
}

}  // namespace ads
}  // namespace vnt
