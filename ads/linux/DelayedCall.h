#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>

namespace vnt {
namespace ads {

// One cancellable call on the host's thread after some update time (the delayed
// selectors of the view layer). The queued call owns the function, so a function
// that holds its owner keeps it alive until it runs or is cancelled; cancelling
// releases the function at once. Host's thread only.
class DelayedCall {
 public:
  DelayedCall() = default;
  // Cancels a pending call.
  ~DelayedCall();
  DelayedCall(DelayedCall const&) = delete;
  DelayedCall& operator=(DelayedCall const&) = delete;

  // Runs `fn` inside the first vnt::Application::update at which `seconds` of
  // update time have passed; a call still pending is cancelled first.
  void schedule(float seconds, std::function<void()> const& fn);
  void cancel();
  bool pending() const;

 private:
  std::weak_ptr<std::function<void()>> m_slot;
};

}  // namespace ads
}  // namespace vnt
