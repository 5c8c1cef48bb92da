#include "lang/WorkerThreads.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/Thread.h"

namespace lang {
namespace workers {

namespace {

thread_local bool t_onWorker = false;

enum Phase { PHASE_WORKING, PHASE_FINISHING, PHASE_RETURNED };

class Registry {
 public:
  void start(void const* group, char const* tag, Body const& body) {
    Registry* const self = this;
    // Joined outside the lock: their bodies have returned, so each join waits
    // only for the end of its thread.
    takeReturned();
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t const id = m_nextId++;
    Functor wrapped([self, id, tag, body]() {
      t_onWorker = true;
      try {
        body([self, id]() { self->setPhase(id, PHASE_FINISHING); });
      } catch (std::exception const& e) {
        LANG_LOG(tag, log::PRIORITY_ERROR, "Worker ended by an exception: %s", e.what());
      } catch (...) {
        LANG_LOG(tag, log::PRIORITY_ERROR, "Worker ended by an unknown exception");
      }
      self->setPhase(id, PHASE_RETURNED);
    });
    if (m_closed && !group) {
      // Started during exit, after the join: nothing is left to join it.
      Thread(wrapped, false);
      return;
    }
    // Filed under the lock the body needs to report its phases.
    m_entries.emplace(id, Entry{Ptr<Thread>(new Thread(wrapped, true)), group, PHASE_WORKING});
  }

  void joinGroup(void const* group) {
    std::vector<Ptr<Thread>> joining;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.group == group) {
          joining.push_back(std::move(it->second.thread));
          it = m_entries.erase(it);
        } else {
          ++it;
        }
      }
    }
    joining.clear();  // releasing a joining thread joins it
  }

  void takeReturned() {
    std::vector<Ptr<Thread>> done;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.phase == PHASE_RETURNED) {
          done.push_back(std::move(it->second.thread));
          it = m_entries.erase(it);
        } else {
          ++it;
        }
      }
    }
    done.clear();
  }

  int live() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_entries.size());
  }

  // At exit: joins every thread past its work, and lets go the threads without
  // a group that are still in it. Working threads of a group stay for their
  // owner to join (owners with static lifetime are destroyed later); a released
  // owner whose deletion was still queued for the host leaves returned ones.
  void close() {
    std::vector<Ptr<Thread>> joining;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_closed = true;
      // Past its work a body only queues results and returns.
      m_changed.wait(lock, [this] {
        for (auto const& entry : m_entries)
          if (entry.second.phase == PHASE_FINISHING) return false;
        return true;
      });
      for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.phase == PHASE_RETURNED) {
          joining.push_back(std::move(it->second.thread));
        } else if (it->second.group) {
          ++it;
          continue;
        } else {
          it->second.thread->closeThread();
        }
        it = m_entries.erase(it);
      }
    }
    joining.clear();
  }

 private:
  struct Entry {
    Ptr<Thread> thread;
    void const* group;
    Phase phase;
  };

  void setPhase(uint64_t id, Phase phase) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto const it = m_entries.find(id);
    if (it == m_entries.end()) return;  // joined by its group, or let go at exit
    if (it->second.phase < phase) it->second.phase = phase;
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_nextId = 0;                // guarded by m_mutex
  std::map<uint64_t, Entry> m_entries;  // guarded by m_mutex
  bool m_closed = false;                // guarded by m_mutex
};

std::mutex s_hookMutex;
std::vector<void (*)()>* s_hooks;  // guarded by s_hookMutex; never freed

Registry* makeRegistry() {
  // Hooks set up the libraries that workers use (and that register their own
  // exit-time cleanup): made first, their cleanup runs after the close below.
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    if (s_hooks) hooks = *s_hooks;
  }
  for (auto hook : hooks) hook();
  // Never freed: worker bodies and owners destroyed during exit still use it.
  return new Registry;
}

Registry& registry() {
  static Registry* const instance = makeRegistry();
  static struct Closer {
    ~Closer() { instance->close(); }
  } closer;
  return *instance;
}

}  // namespace

void addStartupHook(void (*hook)()) {
  std::lock_guard<std::mutex> lock(s_hookMutex);
  if (!s_hooks) s_hooks = new std::vector<void (*)()>();
  s_hooks->push_back(hook);
}

void start(void const* group, char const* tag, Body const& body) { registry().start(group, tag, body); }

bool onWorkerThread() { return t_onWorker; }

void joinGroup(void const* group) { registry().joinGroup(group); }

void reap() { registry().takeReturned(); }

int liveThreads() { return registry().live(); }

}  // namespace workers
}  // namespace lang
