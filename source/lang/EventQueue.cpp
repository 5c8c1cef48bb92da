#include "lang/EventQueue.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "lang/Mutex.h"
#include "lang/ScopeExit.h"

namespace lang {
namespace event {

namespace {

using RunSignature = void(RunFunction);

struct Entry {
  float delay;  // seconds still to wait; the entry runs in the pass that brings it to 0 or below
  RunFunction function;
  bool viaRun;  // posted on RUN: dispatched through RUN's table
};

// Process-wide, created on first use and never destroyed: detached workers may
// still post while the process exits.
struct Queue {
  Mutex m_mutex;                 // guards m_staging only
  std::vector<Entry> m_staging;  // added, not yet taken by a pass
  std::vector<Entry> m_queue;    // taken by passes; host's thread only
  size_t m_nextEvent = 0;        // run position; kept after a pass that threw
  bool m_inPass = false;
  // RUN's listener for the duration of each pass: one link, connected per pass.
  Ptr<Link> m_runLink;
  detail::StorageState<RunSignature>* m_runTable = nullptr;
};

Queue& queue() {
  static Queue* const s_queue = new Queue;
  return *s_queue;
}

void append(float delay, RunFunction&& fn, bool viaRun) {
  Queue& q = queue();
  Mutex::Lock lock(q.m_mutex);
  q.m_staging.push_back(Entry{delay, std::move(fn), viaRun});
}

// Same as call(RUN, fn) when the pass is RUN's only listener, without routing fn
// through the listener's by-value parameter.
void dispatchRun(Queue& q, RunFunction& fn) {
  detail::StorageState<RunSignature>* table = q.m_runTable;
  if (table->listeners.size() != 1 || table->listeners[0]->link() != q.m_runLink.ptr()) {
    call(RUN, fn);
    return;
  }
  table->beginDispatch();
  auto guard = ScopeHelper() += [table] { table->endDispatch(); };
  fn();
  table->purge();
}

}  // namespace

namespace detail {

void addQueue(float delay, RunFunction fn) { append(delay, std::move(fn), false); }
void addRunQueue(float delay, RunFunction fn) { append(delay, std::move(fn), true); }

}  // namespace detail

void process(float dt) {
  Queue& q = queue();
  LANG_ASSERT_TEXT(!q.m_inPass, "lang::event::process called from inside a pass");
  {
    Mutex::Lock lock(q.m_mutex);
    if (!q.m_staging.empty()) {
      if (q.m_queue.empty()) {
        q.m_queue.swap(q.m_staging);  // both keep their capacity for later passes
      } else {
        q.m_queue.insert(q.m_queue.end(), std::make_move_iterator(q.m_staging.begin()),
                         std::make_move_iterator(q.m_staging.end()));
        q.m_staging.clear();
      }
    }
  }
  if (q.m_queue.empty()) return;  // an idle frame: no listener, no allocation

  if (!q.m_runLink) {
    q.m_runLink = listen(RUN, [](RunFunction fn) { fn(); });
    q.m_runTable = detail::getStorage(RUN, false);
  } else {
    q.m_runLink->connect();
  }
  q.m_inPass = true;
  auto endPass = ScopeHelper() += [&q] {
    q.m_runLink->disconnect();
    q.m_inPass = false;
  };

  // Calls added meanwhile go to staging, so the queue keeps its size during the walk.
  while (q.m_nextEvent < q.m_queue.size()) {
    Entry& entry = q.m_queue[q.m_nextEvent++];
    entry.delay -= dt;
    if (entry.delay <= 0) {
      if (entry.viaRun)
        dispatchRun(q, entry.function);
      else
        entry.function();
    }
  }
  q.m_queue.erase(std::remove_if(q.m_queue.begin(), q.m_queue.end(), [](Entry const& e) { return e.delay <= 0; }),
                  q.m_queue.end());
  q.m_nextEvent = 0;
}

void clearEvents() {
  Queue& q = queue();
  LANG_ASSERT_TEXT(!q.m_inPass, "lang::event::clearEvents called from inside a pass");
  std::vector<Entry> queued;
  std::vector<Entry> staged;
  queued.swap(q.m_queue);
  {
    Mutex::Lock lock(q.m_mutex);
    staged.swap(q.m_staging);
  }
  q.m_nextEvent = 0;
  // The dropped functions die here, outside the lock.
}

}  // namespace event
}  // namespace lang
