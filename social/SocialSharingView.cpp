/*
 * Forwards the public sharing view to a heap-allocated SocialSharingViewImpl, which the view owns
 * from constructor to destructor.
 */
#include "vnt/SocialSharingView.h"

#include "social/SocialSharingViewImpl.h"

namespace vnt {

SocialSharingView::SocialSharingView(int x, int y, int width, int height, Social::SharingRequest const& request)
    : m_impl(new SocialSharingViewImpl(x, y, width, height, request)) {}

// The delete needs the complete type from the Impl header to run its destructor.
SocialSharingView::~SocialSharingView() { delete m_impl; }

void SocialSharingView::setSharingCallback(StartedCallback const& onStarted, SharedCallback const& onShared) {
  m_impl->setSharingCallback(onStarted, onShared);
}

}  // namespace vnt
