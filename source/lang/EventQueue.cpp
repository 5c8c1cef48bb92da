#include "lang/EventQueue.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace lang {
namespace event {

namespace {

using RunSignature = void(RunFunction);
using RunTable = detail::StorageState<RunSignature>;
using RunHandle = detail::EventHandle<RunSignature>;

struct Entry {
  Entry(float d, bool run, RunFunction&& fn, detail::Guard g)
      : delay(d), viaRun(run), guard(g), function(std::move(fn)) {}

  float delay;  // seconds still to wait; the entry runs in the pass that brings it to 0 or below
  bool viaRun;  // posted on RUN: dispatched through RUN's table
  detail::Guard guard;  // checked when the entry is due; RUN entries only
  RunFunction function;
};

// RUN's listener during a pass. Its registration is made once and reused, so a pass
// allocates nothing for it; otherwise it behaves as a link made by `listen`.
class PassListener {
 public:
  PassListener()
      : m_table(detail::getStorage(RUN, true)),
        m_link(new Link([this](Link* link, Link::Status requested) { return update(link, requested); })) {}

  RunTable* table() const { return m_table; }
  bool connected() const { return m_link->status() == Link::Connected; }
  void connect() { m_link->connect(); }
  void disconnect() { m_link->disconnect(); }
  // True while the pass is RUN's only listener, the usual case.
  bool alone() const { return m_table->listeners.size() == 1 && m_table->listeners[0].ptr() == m_handle.ptr(); }

 private:
  static void run(RunFunction fn) { fn(); }

  Link::Status update(Link* link, Link::Status requested) {
    if (link->status() == requested) return requested;
    std::vector<Ptr<RunHandle>>& listeners = m_table->listeners;
    if (requested == Link::Connected) {
      if (!m_handle) m_handle = new RunHandle(link, &PassListener::run);
      listeners.push_back(m_handle);
      if (m_table->state == detail::Calling) m_table->state = detail::Dirty;
      return Link::Connected;
    }
    auto it = std::find_if(listeners.rbegin(), listeners.rend(),  // usually the last
                           [this](Ptr<RunHandle> const& h) { return h.ptr() == m_handle.ptr(); });
    LANG_ASSERT_TEXT(it != listeners.rend(), "listener not found, implementation error");
    if (m_table->state != detail::Idle) {
      // Inside a dispatch of RUN: retire this handle as any link would, use a new one next time.
      m_handle->disable();
      m_table->released.push_back(m_handle);
      m_table->state = detail::Dirty;
      m_handle = nullptr;
    } else {
      listeners.erase(std::next(it).base());
    }
    return Link::Disconnected;
  }

  RunTable* m_table;
  Ptr<RunHandle> m_handle;
  Ptr<Link> m_link;
};

// Process-wide, created on first use and never destroyed: detached workers may
// still post while the process exits.
struct Queue {
  std::mutex m_mutex;            // guards m_staging and m_stagedPlain only; never held while a call runs
  std::vector<Entry> m_staging;  // added, not yet taken by a pass
  size_t m_stagedPlain = 0;      // staged entries that are not an undelayed RUN function
  // Whether anything is staged, readable without the lock: an idle frame takes no lock.
  std::atomic<bool> m_anyStaged{false};
  std::vector<Entry> m_queue;    // taken by passes; host's thread only
  size_t m_nextEvent = 0;        // run position; kept after a pass that threw
  size_t m_kept = 0;             // entries [0, m_kept) still wait; kept after a pass that threw
  bool m_inPass = false;
  // Made by the first pass, so that RUN's table is created on the host's thread.
  std::optional<PassListener> m_listener;
};

Queue& queue() {
  static Queue* const s_queue = new Queue;
  return *s_queue;
}

void append(float delay, RunFunction&& fn, bool viaRun, detail::Guard guard) {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.m_mutex);
  q.m_staging.emplace_back(delay, viaRun, std::move(fn), guard);
  if (delay > 0 || !viaRun) ++q.m_stagedPlain;
  q.m_anyStaged.store(true, std::memory_order_relaxed);  // the lock orders the entry itself
}

// One walk over the queue. Calls added meanwhile go to staging, so the queue keeps
// its place and size during the walk. The walk also compacts: waiting entries move
// to the front in their order; entries that ran collect behind them (their place,
// not their delay, says so) and die at the end of the pass. After a throw the run
// position stays just past the call that threw: the next pass resumes there, and
// nothing runs twice.
//
// Functions posted on RUN run inside a dispatch of RUN with the pass as the only
// listener. Consecutive ones share one dispatch while RUN's table stays unchanged
// (state still Calling): no other code runs between them, so nobody can tell.
class Pass {
 public:
  Pass(Queue& q, float dt)
      : m_q(q),
        m_listener(*q.m_listener),
        m_table(m_listener.table()),
        m_dt(dt),
        m_entries(q.m_queue.data()),
        m_kept(m_entries + q.m_kept),
        m_entry(m_entries + q.m_nextEvent) {
    q.m_inPass = true;
  }
  // Every way out: RUN has a listener only while the calls of a pass run.
  ~Pass() {
    if (m_inRun) m_table->endDispatch();
    if (m_listener.connected()) m_listener.disconnect();
    m_q.m_inPass = false;
  }
  Pass(Pass const&) = delete;
  Pass& operator=(Pass const&) = delete;

  // Visits the entries up to `end`.
  void walk(Entry* end) {
    for (; m_entry != end; ++m_entry) {
      Entry& entry = *m_entry;
      float const delay = entry.delay - m_dt;
      if (delay > 0) {
        entry.delay = delay;
        if (m_kept != m_entry) std::swap(*m_kept, entry);
        ++m_kept;
        continue;
      }
      if (entry.viaRun) {
        if (entry.guard.holds()) runOnRun(entry.function);
      } else {
        connect();
        leaveRun();
        entry.function();
      }
    }
  }

  // Visits entries that are all undelayed RUN functions: each is due now.
  void walkDueRun(Entry* const end) {
    Entry* entry = m_entry;  // kept in a register; stored back on every way out
    RunTable* const table = m_table;
    try {
      while (entry != end) {
        if (!m_inRun) {
          if (entry->guard.holds()) runOnRun(entry->function);
          ++entry;
          continue;
        }
        // Inside this pass's dispatch of RUN: run on while RUN's table is unchanged.
        do {
          if (entry->guard.holds()) entry->function();
          ++entry;
        } while (entry != end && table->state == detail::Calling);
        if (table->state != detail::Calling) {
          table->purge();
          leaveRun();
        }
      }
    } catch (...) {
      m_entry = entry;
      throw;
    }
    m_entry = entry;
  }

  // After a normal end: drops the entries that ran; the next pass starts afresh.
  void finish() {
    leaveRun();
    size_t const kept = static_cast<size_t>(m_kept - m_entries);
    m_q.m_nextEvent = 0;
    m_q.m_kept = 0;
    m_q.m_queue.erase(m_q.m_queue.begin() + static_cast<std::ptrdiff_t>(kept), m_q.m_queue.end());
  }

  // After a throw: the entry that threw has run.
  void interrupted() {
    m_q.m_nextEvent = static_cast<size_t>(m_entry - m_entries) + 1;
    m_q.m_kept = static_cast<size_t>(m_kept - m_entries);
  }

 private:
  // call(RUN, fn), without copying fn into the listener's by-value parameter.
  void runOnRun(RunFunction& fn) {
    if (!m_inRun && !enterRun()) {
      call(RUN, fn);
      return;
    }
    fn();
    if (m_table->state != detail::Calling) {  // RUN's listeners changed meanwhile
      m_table->purge();
      leaveRun();
    }
  }

  // Starts a dispatch of RUN; false when others listen to RUN too.
  bool enterRun() {
    connect();
    if (!m_listener.alone()) return false;
    m_table->beginDispatch();
    m_inRun = true;
    return true;
  }

  void leaveRun() {
    if (!m_inRun) return;
    m_table->endDispatch();
    m_inRun = false;
  }

  // RUN gets its listener before the first call of the pass; a frame in which
  // nothing is due never touches RUN's table.
  void connect() {
    if (m_connected) return;
    m_listener.connect();
    m_connected = true;
  }

  Queue& m_q;
  PassListener& m_listener;
  RunTable* const m_table;
  float const m_dt;
  Entry* const m_entries;
  Entry* m_kept;
  Entry* m_entry;
  bool m_connected = false;
  bool m_inRun = false;
};

}  // namespace

namespace detail {

void addQueue(float delay, RunFunction fn) { append(delay, std::move(fn), false, Guard()); }
void addRunQueue(float delay, RunFunction fn, Guard guard) { append(delay, std::move(fn), true, guard); }

}  // namespace detail

void process(float dt) {
  Queue& q = queue();
  LANG_ASSERT_TEXT(!q.m_inPass, "lang::event::process called from inside a pass");
  size_t fresh = 0;  // entries taken from staging now
  bool freshAreDueRun = false;
  // A call added while this is read is taken by the next pass, as if it had come
  // a moment later.
  if (q.m_anyStaged.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> lock(q.m_mutex);
    q.m_anyStaged.store(false, std::memory_order_relaxed);
    fresh = q.m_staging.size();
    freshAreDueRun = q.m_stagedPlain == 0;
    q.m_stagedPlain = 0;
    if (fresh != 0) {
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

  if (!q.m_listener) q.m_listener.emplace();
  Pass pass(q, dt);
  Entry* const end = q.m_queue.data() + q.m_queue.size();
  try {
    if (freshAreDueRun && !(dt < 0)) {
      // The usual frame: older entries still waiting, then results posted on RUN.
      pass.walk(end - fresh);
      pass.walkDueRun(end);
    } else {
      pass.walk(end);
    }
  } catch (...) {
    pass.interrupted();
    throw;
  }
  pass.finish();
}

void clearEvents() {
  Queue& q = queue();
  LANG_ASSERT_TEXT(!q.m_inPass, "lang::event::clearEvents called from inside a pass");
  std::vector<Entry> queued;
  std::vector<Entry> staged;
  queued.swap(q.m_queue);
  {
    std::lock_guard<std::mutex> lock(q.m_mutex);
    staged.swap(q.m_staging);
    q.m_stagedPlain = 0;
    q.m_anyStaged.store(false, std::memory_order_relaxed);
  }
  q.m_nextEvent = 0;
  q.m_kept = 0;
  // The dropped functions die here, outside the lock.
}

}  // namespace event
}  // namespace lang
