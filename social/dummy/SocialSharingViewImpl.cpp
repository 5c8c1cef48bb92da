// The desktop sharing view: no dialog; it logs and never calls back.

#include "social/SocialSharingViewImpl.h"

#include "lang/Log.h"

namespace vnt {

namespace {
char const* const TAG = "SOCIAL_NETWORK";
}

// Position, size and request are dropped, as there is nothing to draw or send.
SocialSharingViewImpl::SocialSharingViewImpl(int, int, int, int, Social::SharingRequest const&) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "open sharing view...");
}

SocialSharingViewImpl::~SocialSharingViewImpl() { LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "close sharing view..."); }

void SocialSharingViewImpl::setSharingCallback(SocialSharingView::StartedCallback const& onStarted,
                                               SocialSharingView::SharedCallback const& onShared) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "set callback");
  // Both callbacks are replaced together. Whatever the stored copies hold is kept until the next
  // call or until the view is deleted.
  m_onStarted = onStarted;
  m_onShared = onShared;
}

}  // namespace vnt
