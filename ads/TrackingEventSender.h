#pragma once

// SDK-internal: games do not include this header.

#include <string>

#include "lang/Object.h"

namespace vnt {
namespace ads {

// Calls the tracking addresses of outside measurement parties that ads name.
class TrackingEventSender : public lang::Object {
 public:
  // Returns at once and never throws; the call happens later, off the host's thread.
  virtual void track3rdParty(std::string const& url) = 0;
};

// Worker policy: RELEASED. One plain GET per address, one at a time in call order,
// on a worker of its own; failures are logged, never retried, never reported.
// Destruction does not wait: the addresses already queued still go out on the
// worker, which outlives the sender and reports to no one.
class DefaultTrackingEventSender : public TrackingEventSender {
 public:
  DefaultTrackingEventSender();
  ~DefaultTrackingEventSender() override;
  DefaultTrackingEventSender(DefaultTrackingEventSender const&) = delete;
  DefaultTrackingEventSender& operator=(DefaultTrackingEventSender const&) = delete;

  void track3rdParty(std::string const& url) override;

 private:
  struct Queue;
  Queue* const m_queue;  // freed by its worker kit once the last GET is over
};

}  // namespace ads
}  // namespace vnt
