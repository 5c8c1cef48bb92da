#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "lang/Assert.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/ScopeExit.h"

// Typed synchronous events. An event is a small value naming one event (and, for a
// sourced event, the object it is about). `listen` registers a callback and returns
// a link; the listener stays registered exactly as long as the link is connected,
// and releasing the last reference to the link disconnects it. `call` runs the
// listeners at once, on the calling thread, in registration order.
//
// Threads: event tables, links and `call` belong to one thread at a time (the
// host's thread in the library). Other threads raise events only through
// `post` / `postDelay` (lang/EventQueue.h), which touch no table.

namespace lang {
namespace event {

class Link;

namespace detail {

// Next event identifier; atomic because member events are constructed on workers.
int32_t getNextID();
void destructLink(Link* link);

// Identifier reserved for lang::event::RUN, so that it is valid before any dynamic
// initialiser runs.
struct ReservedId {
  int32_t value;
};

}  // namespace detail

// A plain event of signature Sig (a function type returning void). Copies name the
// same event; separately constructed events always differ.
template <class Sig>
class Event {
 public:
  Event() : m_id(detail::getNextID()) {}
  constexpr explicit Event(detail::ReservedId id) : m_id(id.value) {}

  int32_t id() const { return m_id; }
  bool operator<(Event const& other) const { return m_id < other.m_id; }

 private:
  int32_t m_id;
};

// An event that exists once per source object: `e(a)` and `e(b)` have separate
// listeners, and neither hears calls of `e` itself.
template <class Sig>
class SourcedEvent {
 public:
  SourcedEvent() : m_id(detail::getNextID()), m_source(nullptr) {}

  template <class Source>
  SourcedEvent operator()(Source const& source) const {
    SourcedEvent bound(*this);
    bound.m_source = static_cast<void const*>(std::addressof(source));
    return bound;
  }

  int32_t id() const { return m_id; }
  void const* source() const { return m_source; }
  bool operator<(SourcedEvent const& other) const {
    if (m_id != other.m_id) return m_id < other.m_id;
    return reinterpret_cast<uintptr_t>(m_source) < reinterpret_cast<uintptr_t>(other.m_source);
  }

 private:
  int32_t m_id;
  void const* m_source;
};

// One listener registration. Releasing the last lang::Ptr disconnects it.
class Link : public Object {
 public:
  enum Status { Connected = 0, Disconnected = 1, Destructed = 2 };
  using Connector = std::function<Status(Link*, Status)>;

  explicit Link(Connector const& connector);
  ~Link() override;
  Link(Link const&) = delete;
  Link& operator=(Link const&) = delete;

  // Registers again, at the end of the listener list.
  void connect();
  // Stops listening; the link may be connected again later.
  void disconnect();
  Status status() const { return m_status; }

 private:
  friend void detail::destructLink(Link* link);

  Connector m_connector;
  Status m_status;
};

namespace detail {

enum { Idle = 0, Calling = 1, Dirty = 2 };

template <class Sig>
class EventHandle;

// One registered listener, owned by its event's table.
template <class... P>
class EventHandle<void(P...)> : public Object {
 public:
  template <class F>
  EventHandle(Link* link, F const& callback) : m_link(link), m_callback(callback) {}
  ~EventHandle() override {
    if (m_link) destructLink(m_link);
  }

  bool isActive() const { return m_link != nullptr; }
  Link* link() const { return m_link; }
  // Stops the handle from running. Its callback may be the one running now, so the
  // table frees it once the dispatch is over (releaseCallback).
  void disable() { m_link = nullptr; }
  void releaseCallback() { m_callback = nullptr; }

  template <class... A>
  void invoke(A&... args) {
    m_callback(args...);
  }

 private:
  Link* m_link;
  std::function<void(P...)> m_callback;
};

template <class Sig>
bool operator==(Ptr<EventHandle<Sig>> const& handle, Link* link) {
  return handle->link() == link;
}

// The listener table of one event.
template <class Sig>
struct StorageState {
  using Handle = EventHandle<Sig>;

  std::vector<Ptr<Handle>> listeners;  // registration order
  int state = Idle;  // Dirty: the listener list changed during the running dispatch
  std::vector<Ptr<Handle>> released;  // disabled during the running dispatch

  void beginDispatch() {
    LANG_ASSERT_TEXT(state == Idle, "recursive call to event");
    state = Calling;
  }
  // Normal end of a dispatch: drops the handles disabled during it.
  void purge() {
    if (state != Dirty) return;
    listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                   [](Ptr<Handle> const& h) { return !h->isActive(); }),
                    listeners.end());
  }
  // Every end of a dispatch, also by an exception.
  void endDispatch() noexcept {
    state = Idle;
    if (released.empty()) return;
    std::vector<Ptr<Handle>> dead;
    dead.swap(released);
    for (Ptr<Handle> const& h : dead) h->releaseCallback();
  }

  // Answers a link's request to connect or disconnect with its new status.
  template <class F>
  Link::Status update(Link* link, Link::Status requested, F const& callback) {
    Link::Status current = link->status();
    if (current == Link::Destructed || current == requested) return current;
    if (requested == Link::Connected) {
      listeners.push_back(Ptr<Handle>(new Handle(link, callback)));
      if (state == Calling) state = Dirty;
      return Link::Connected;
    }
    auto it = listeners.begin();
    while (it != listeners.end() && !(*it == link)) ++it;
    LANG_ASSERT_TEXT(it != listeners.end(), "listener not found, implementation error");
    if (state != Idle) {
      (*it)->disable();
      released.push_back(*it);
      state = Dirty;
    } else {
      // The handle dies after the erase: its callback's destructor may edit the table.
      // Dying active, it marks the link Destructed for a moment; the caller stores
      // the Disconnected returned here.
      Ptr<Handle> doomed = *it;
      listeners.erase(it);
    }
    return Link::Disconnected;
  }
};

// One table map per event template and signature, created on first use and never
// destroyed: links and queued calls may still reach it while statics are torn down.
template <template <class> class E, class Sig>
StorageState<Sig>* getStorage(E<Sig> const& event, bool create) {
  static std::map<E<Sig>, StorageState<Sig>>* const s_storage = new std::map<E<Sig>, StorageState<Sig>>;
  if (create) return &(*s_storage)[event];
  auto it = s_storage->find(event);
  return it == s_storage->end() ? nullptr : &it->second;
}

template <class Sig>
struct Arity;
template <class... P>
struct Arity<void(P...)> : std::integral_constant<size_t, sizeof...(P)> {};

}  // namespace detail

// Registers `callback` (anything callable with Sig's parameters) and returns its
// connected link. Listeners added during a dispatch are called from the next one on.
template <template <class> class E, class Sig, class F>
Ptr<Link> listen(E<Sig> const& event, F const& callback) {
  detail::StorageState<Sig>* table = detail::getStorage(event, true);
  std::function<Sig> fn(callback);
  Ptr<Link> link(new Link([table, fn](Link* l, Link::Status requested) {
    return table->update(l, requested, fn);
  }));
  link->connect();
  return link;
}

// Runs the event's listeners now, in registration order. A listener released during
// the dispatch is not called any more. Calling an event from its own dispatch is a
// programming error; raise it with `post` instead.
template <template <class> class E, class Sig, class... A>
void call(E<Sig> const& event, A&&... args) {
  static_assert(sizeof...(A) == detail::Arity<Sig>::value, "wrong number of event arguments");
  detail::StorageState<Sig>* table = detail::getStorage(event, false);
  if (!table) return;
  table->beginDispatch();
  auto guard = ScopeHelper() += [table] { table->endDispatch(); };
  size_t const n = table->listeners.size();
  for (size_t i = 0; i < n; ++i) {
    detail::EventHandle<Sig>* handle = table->listeners[i].ptr();  // the array may move meanwhile
    if (handle->isActive()) handle->invoke(args...);
  }
  table->purge();
}

}  // namespace event
}  // namespace lang

#include "lang/EventQueue.h"
