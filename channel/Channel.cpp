/*
 * Joins the public channel object to the core that does the work. Calls from the game go straight
 * down to ChannelCore; its reports come back to Impl, which tells the game's listener first and
 * then posts the matching global event. Impl also passes the cloud's activate and suspend events
 * to the core and keeps the channel's data in a local file.
 */
#include "vnt/Channel.h"

#include "channel/ChannelConstants.h"
#include "channel/ChannelCore.h"
#include "channel/ChannelImpl.h"
#include "channel/CirrantChannelEvents.h"
#include "lang/EventQueue.h"
#include "lang/Log.h"
#include "vnt/Cloud.h"
#include "vnt/Exception.h"
#include "vnt/storage/LocalStorage.h"

namespace channel {

// These events are shared by all channels of the process, and apart from the count in
// CONTENT_UPDATED they carry nothing, so a receiver can't tell which channel posted.
lang::event::Event<void()> CirrantChannelEvents::SHOWN;
lang::event::Event<void()> CirrantChannelEvents::LOADING_ERROR;
lang::event::Event<void()> CirrantChannelEvents::CLOSED;
lang::event::Event<void()> CirrantChannelEvents::CANCELLED;
lang::event::Event<void(int)> CirrantChannelEvents::CONTENT_UPDATED;

}  // namespace channel

namespace vnt {

// One fixed name: every Channel reads and writes the same stored data.
std::string const Channel::Impl::DATA_FILE = "channel.data";

Channel::Impl::Impl(Listener* listener, Identity* identity, AudioEngine* audioEngine) : m_listener(listener) {
  // The core gets `this` before the constructor has finished; m_listener is already set by then,
  // so a report made this early finds it.
  m_core = new channel::ChannelCore(this, audioEngine, identity, std::string());
  m_eventLinks.push_back(lang::event::listen(Cloud::CIRRANT_ACTIVATE, [this]() {
    if (m_core) m_core->activate(true);
  }));
  m_eventLinks.push_back(lang::event::listen(Cloud::CIRRANT_SUSPEND, [this]() {
    if (m_core) m_core->activate(false);
  }));
}

Channel::Impl::~Impl() {
  // The handlers capture `this`, so their links go first; then the core is detached, so that it
  // stops reporting to an object being destroyed.
  m_eventLinks.clear();
  if (m_core) m_core->detachListener();
  m_core = nullptr;
}

void Channel::Impl::onChannelLoadingFailed() {
  // The listener may be null; the event is posted either way. The same holds for the other reports
  // below.
  if (m_listener) m_listener->onChannelLoadingFailed();
  lang::event::post(channel::CirrantChannelEvents::LOADING_ERROR);
}

void Channel::Impl::onChannelShown() {
  if (m_listener) m_listener->onChannelShown();
  lang::event::post(channel::CirrantChannelEvents::SHOWN);
}

// Hiding is reported to neither the listener nor the events.
void Channel::Impl::onChannelHidden() {}

void Channel::Impl::onChannelClosed() {
  if (m_listener) m_listener->onChannelClosed();
  lang::event::post(channel::CirrantChannelEvents::CLOSED);
}

void Channel::Impl::onChannelCancelled() {
  if (m_listener) m_listener->onChannelCancelled();
  lang::event::post(channel::CirrantChannelEvents::CANCELLED);
}

void Channel::Impl::onNewChannelContentUpdated(int count) {
  if (m_listener) m_listener->onNewChannelContentUpdated(count);
  lang::event::post(channel::CirrantChannelEvents::CONTENT_UPDATED, count);
}

std::string Channel::Impl::channelData() const {
  // A vnt::Exception from the storage gives an empty string, so the caller can't tell a failed
  // load from empty content.
  try {
    storage::LocalStorage store(DATA_FILE);
    return store.content();
  } catch (Exception const&) {
    LANG_LOG(channel::CHANNEL, lang::log::PRIORITY_DEBUG, "CirrantChannel::Impl::channelData failed to load data!");
    return std::string();
  }
}

void Channel::Impl::setChannelData(std::string const& data) {
  try {
    storage::LocalStorage store(DATA_FILE);
    store.setContent(data);
    // setContent alone is not relied on to reach the file. A failure here is only logged, and the
    // caller gets no sign of it.
    store.save();
  } catch (Exception const&) {
    LANG_LOG(channel::CHANNEL, lang::log::PRIORITY_DEBUG,
             "CirrantChannel::Impl::setChannelData failed to save data!");
  }
}

Channel::Channel(Listener* listener, Identity* identity, AudioEngine* audioEngine)
    : m_impl(new Impl(listener, identity, audioEngine)) {}

Channel::~Channel() { delete m_impl; }

void Channel::openChannelView(Params const& params) {
  // Passed by position: size follows locale here, while loadFromUrl puts width and height before
  // it.
  m_impl->core().openChannelView(params.locale, params.width, params.height, params.opening, params.entryPoint,
                                 params.nativeVideoPlayer, params.clientId, params.channelId, params.videoId,
                                 params.groupId);
}

void Channel::cancelChannelViewLoading() { m_impl->core().cancelChannelViewLoading(); }

bool Channel::isChannelViewOpened() { return m_impl->core().isChannelViewOpened(); }

// Asks with UPDATE_WHEN_DUE, so whether an update starts is left to the core.
bool Channel::updateNewContent() { return m_impl->core().updateNewContent(channel::ChannelCore::UPDATE_WHEN_DUE); }

int Channel::numOfNewContent() const { return m_impl->core().numOfNewContent(); }

void Channel::navigateBackChannelView() { m_impl->core().navigateBackChannelView(); }

void Channel::loadFromUrl(std::string const& url, int width, int height, std::string const& locale,
                          std::string const& opening, std::string const& entryPoint, bool nativeVideoPlayer,
                          std::string const& clientId, std::string const& backButton) {
  m_impl->core().loadFromUrl(url, width, height, locale, opening, entryPoint, nativeVideoPlayer, clientId,
                             backButton);
}

}  // namespace vnt
