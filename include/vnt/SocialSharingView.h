#pragma once

#include <functional>
#include <vector>

#include "vnt/Social.h"

namespace vnt {

class SocialSharingViewImpl;

// The dialog in which the player shares a post to the game's social services. It
// opens when built and closes when deleted. onStarted tells that the sharing has
// begun; onShared gets one answer per service when it is over (every status 0: the
// player cancelled) and may delete the view. The desktop build shows no dialog:
// its view only logs and never calls back. Host's thread only.
class SocialSharingView {
 public:
  typedef std::function<void()> StartedCallback;
  typedef std::function<void(std::vector<Social::SharingResponse> const&)> SharedCallback;

  SocialSharingView(int x, int y, int width, int height, Social::SharingRequest const& request);
  virtual ~SocialSharingView();
  SocialSharingView(SocialSharingView const&) = delete;
  SocialSharingView& operator=(SocialSharingView const&) = delete;

  // Replaces the callbacks held.
  void setSharingCallback(StartedCallback const& onStarted, SharedCallback const& onShared);

 private:
  SocialSharingViewImpl* m_impl;
};

}  // namespace vnt
