/*
 * Wraps an optional vnt::Ads so that the channel can make its requests without checking whether
 * ads exist. Each request tests m_ads first, and state changes come back through one handler that
 * passes on only HIDDEN.
 */
#include "channel/ChannelAdsManager.h"

#include "channel/ChannelAdsManagerListener.h"
#include "channel/ChannelConstants.h"
#include "lang/Log.h"
#include "vnt/Ads.h"
#include "vnt/Exception.h"

namespace channel {

ChannelAdsManager::ChannelAdsManager(vnt::Identity* identity, ChannelAdsManagerListener* listener)
    : m_listener(listener) {
  if (!identity) return;
  try {
    m_ads.reset(new vnt::Ads(identity));
    // The handler captures `this`, which is why the destructor has to replace it before m_ads is
    // destroyed.
    m_ads->setStateChangedHandler(
        [this](std::string const& placement, vnt::Ads::State state) { onStateChanged(placement, state); });
  } catch (vnt::Exception const&) {
    // The exception may also come from setting the handler, when m_ads is already filled; emptying
    // it gives both failures the same no-ads state.
    m_ads.reset();
    LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "ChannelAdsManager failed to create vnt::ads::Manager object");
  }
}

ChannelAdsManager::~ChannelAdsManager() {
  // No report may reach the listener while the ads go.
  if (m_ads) m_ads->setStateChangedHandler(vnt::Ads::StateChangedHandler());
}

void ChannelAdsManager::addPlacement(std::string const& name) {
  if (m_ads) m_ads->addPlacement(name);
}

bool ChannelAdsManager::show(std::string const& name) {
  LANG_LOG(CHANNEL, lang::log::PRIORITY_DEBUG, "start show ads");
  return m_ads ? m_ads->show(name) : false;
}

void ChannelAdsManager::setTargetingParams(std::string const& name, Params const& params) {
  if (m_ads) m_ads->setTargetingParams(name, params);
}

void ChannelAdsManager::setTrackingParams(std::string const& name, Params const& params) {
  if (m_ads) m_ads->setTrackingParams(name, params);
}

void ChannelAdsManager::refresh(std::string const& name) {
  if (m_ads) m_ads->refresh(name);
}

// The state is an int because the header only forward-declares vnt::Ads and can't name its nested
// enum.
void ChannelAdsManager::onStateChanged(std::string const& placement, int state) {
  if (state == vnt::Ads::HIDDEN && m_listener) m_listener->onAdsHidden(placement);
}

}  // namespace channel
