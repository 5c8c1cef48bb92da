#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lang/Event.h"

// The deferred-call queue: one process-wide queue of calls that run later on the
// host's thread, inside `process`, each after a delay in seconds.
//
// Threads: `post`, `postDelay` (and detail::addQueue) may be called from any thread;
// they copy their arguments on the caller and append under the queue's lock.
// `process` and `clearEvents` belong to the host's thread. A pass never holds the
// lock while a queued call runs, so queued calls may post freely; what they post
// runs in the next pass at the earliest.

namespace lang {
namespace event {

using RunFunction = std::function<void()>;

// Carrier of plain functions: `post(RUN, f)` runs f inside the next pass, whose
// dispatch is RUN's only listener. Never `call` RUN directly.
extern Event<void(RunFunction)> RUN;

namespace detail {

// A condition checked on the host's thread just before a queued function would
// run: it runs only while *generation still equals `expected`. No generation: always.
// The counter must outlive every function queued under it.
struct Guard {
  std::atomic<uint64_t> const* generation = nullptr;
  uint64_t expected = 0;

  bool holds() const { return !generation || generation->load(std::memory_order_acquire) == expected; }
};

// Appends (delay, fn) to the staging list. Safe from any thread.
void addQueue(float delay, RunFunction fn);
// The same for a function posted on RUN: the pass dispatches it through RUN
// without wrapping it in a second function. With a guard that no longer holds
// when its turn comes, the function is dropped unrun.
void addRunQueue(float delay, RunFunction fn, Guard guard = Guard());

}  // namespace detail

// Queues the raising of `event` with copies of `args` (rvalues moved, lvalues
// copied), after `seconds`. The queued call holds the event by identity only: if its
// listeners are gone by the time it runs, it reaches nobody.
template <template <class> class E, class Sig, class... A>
void postDelay(float seconds, E<Sig> const& event, A&&... args) {
  static_assert(sizeof...(A) == detail::Arity<Sig>::value, "wrong number of event arguments");
  if constexpr (std::is_same_v<E<Sig>, Event<void(RunFunction)>>) {
    if (event.id() == RUN.id()) {
      detail::addRunQueue(seconds, RunFunction(std::forward<A>(args)...));
      return;
    }
  }
  detail::addQueue(seconds, [event, stored = std::tuple<std::decay_t<A>...>(std::forward<A>(args)...)]() {
    std::apply([&event](auto const&... values) { call(event, values...); }, stored);
  });
}

// postDelay with no delay: runs in the next pass, whatever its frame time.
template <template <class> class E, class Sig, class... A>
void post(E<Sig> const& event, A&&... args) {
  postDelay(0.0f, event, std::forward<A>(args)...);
}

// One pass over the queue with frame time `dt` seconds: takes the staged calls,
// takes `dt` off every queued delay and runs, in order of addition, each call whose
// delay is now 0 or below. A throwing call leaves `process`; the next pass resumes
// after it and nothing runs twice. Host's thread only, never from inside a pass.
void process(float dt);

// Drops every queued and staged call without running it. Host's thread only, never
// from inside a pass.
void clearEvents();

}  // namespace event
}  // namespace lang
