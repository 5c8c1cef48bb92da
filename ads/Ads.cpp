/*
 * The public face of the ads manager, which forwards its calls to Impl and keeps no state beyond
 * the pointer to it. The addPlacement variants differ in the defaults they fill in: an empty
 * renderer, a flag for whether geometry was given, and zero sizes.
 */
#include "vnt/Ads.h"

#include "ads/AdsImpl.h"

namespace vnt {

Ads::Ads(Identity* identity) : m_impl(new Impl(identity)) {}

// Not a plain delete: the game may destroy this object from inside one of its own handlers, and
// destroy() then puts the deletion off until that call has returned.
Ads::~Ads() { Impl::destroy(m_impl); }

// Without geometry the record keeps its zero size, so the ad request carries no "vw" and "vh".
void Ads::addPlacement(std::string const& name) { m_impl->addPlacement(name, RendererHandler(), false, 0, 0, 0, 0); }

void Ads::addPlacement(std::string const& name, RendererHandler const& renderer) {
  m_impl->addPlacement(name, renderer, false, 0, 0, 0, 0);
}

void Ads::addPlacement(std::string const& name, int x, int y, int width, int height) {
  m_impl->addPlacement(name, RendererHandler(), true, x, y, width, height);
}

// The position is kept, but a zero size again leaves the view size out of the request.
void Ads::addPlacement(std::string const& name, int x, int y) {
  m_impl->addPlacement(name, RendererHandler(), true, x, y, 0, 0);
}

void Ads::addPlacementNormalized(std::string const& name, float x, float y, float width, float height) {
  m_impl->addPlacementNormalized(name, x, y, width, height);
}

void Ads::addPlacementNormalized(std::string const& name, float x, float y) {
  m_impl->addPlacementNormalized(name, x, y, 0.0f, 0.0f);
}

void Ads::startSession() { m_impl->startSession(); }
bool Ads::show(std::string const& name) { return m_impl->show(name); }
void Ads::hide(std::string const& name) { m_impl->hide(name); }
Ads::State Ads::getState(std::string const& name) { return m_impl->getState(name); }
void Ads::refresh(std::string const& name) { m_impl->refresh(name); }
void Ads::handleClick(std::string const& name) { m_impl->handleClick(name); }
// The empty id makes the manager use the "linkId" or "adId" of the placement's current ad.
void Ads::trackEvent(std::string const& name, EventType type) { m_impl->trackEvent(name, type, std::string()); }
void Ads::trackEvent(std::string const& name, EventType type, std::string const& id) {
  m_impl->trackEvent(name, type, id);
}
void Ads::setTargetingParams(Params const& params) { m_impl->setTargetingParams(params); }
void Ads::setTargetingParams(std::string const& name, Params const& params) {
  m_impl->setTargetingParams(name, params);
}
void Ads::setTrackingParams(std::string const& name, Params const& params) { m_impl->setTrackingParams(name, params); }
void Ads::setStateChangedHandler(StateChangedHandler const& handler) { m_impl->setStateChangedHandler(handler); }
void Ads::setSizeChangedHandler(SizeChangedHandler const& handler) { m_impl->setSizeChangedHandler(handler); }
void Ads::setActionInvokedHandler(ActionInvokedHandler const& handler) { m_impl->setActionInvokedHandler(handler); }
void Ads::setRewardResultHandler(RewardResultHandler const& handler) { m_impl->setRewardResultHandler(handler); }

}  // namespace vnt
