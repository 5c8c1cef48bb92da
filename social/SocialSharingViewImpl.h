#pragma once

// SDK-internal: games do not include this header.

#include "vnt/SocialSharingView.h"

namespace vnt {

// The platform's sharing dialog. A platform calls m_onStarted when sharing
// begins and m_onShared once at the end, touching nothing of itself afterwards
// (the caller deletes the view from inside it).
class SocialSharingViewImpl {
 public:
  SocialSharingViewImpl(int x, int y, int width, int height, Social::SharingRequest const& request);
  ~SocialSharingViewImpl();
  SocialSharingViewImpl(SocialSharingViewImpl const&) = delete;
  SocialSharingViewImpl& operator=(SocialSharingViewImpl const&) = delete;

  void setSharingCallback(SocialSharingView::StartedCallback const& onStarted,
                          SocialSharingView::SharedCallback const& onShared);

 private:
  SocialSharingView::StartedCallback m_onStarted;
  SocialSharingView::SharedCallback m_onShared;
};

}  // namespace vnt
