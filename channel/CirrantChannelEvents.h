#pragma once

// SDK-internal: games do not include this header.

#include "lang/Event.h"

namespace channel {

// Global events, posted after the public channel's listener heard the same
// notice; their listeners run on a later pass of vnt::Application::update.
struct CirrantChannelEvents {
  static lang::event::Event<void()> SHOWN;
  static lang::event::Event<void()> LOADING_ERROR;
  static lang::event::Event<void()> CLOSED;
  static lang::event::Event<void()> CANCELLED;
  // The new count of new videos.
  static lang::event::Event<void(int)> CONTENT_UPDATED;
};

}  // namespace channel
