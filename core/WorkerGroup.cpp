#include "core/WorkerGroup.h"

#include <utility>

#include "lang/Functor.h"

namespace vnt {

WorkerGroup::~WorkerGroup() { waitForAll(); }

std::vector<lang::Ptr<lang::Thread>> WorkerGroup::takeFinished() {
  std::vector<lang::Ptr<lang::Thread>> done;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (uint64_t const id : m_finished) {
    auto const it = m_threads.find(id);
    if (it == m_threads.end()) continue;
    done.push_back(std::move(it->second));
    m_threads.erase(it);
  }
  m_finished.clear();
  return done;
}

void WorkerGroup::start(std::function<void()> const& task) {
  // Joined outside the lock: their tasks have returned, so each join waits only
  // for the end of its thread.
  takeFinished();
  // The thread is filed under the lock its task needs to report its end, so a
  // waitForAll that sees the task done also finds the thread to join.
  std::lock_guard<std::mutex> lock(m_mutex);
  uint64_t const id = m_nextId++;
  lang::Ptr<lang::Thread> thread(new lang::Thread(lang::Functor([this, id, task]() { run(id, task); }), true));
  m_threads.emplace(id, std::move(thread));
  ++m_running;
}

void WorkerGroup::run(uint64_t id, std::function<void()> const& task) {
  try {
    task();
  } catch (...) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished.push_back(id);
    --m_running;
    m_idle.notify_all();
    throw;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_finished.push_back(id);
  --m_running;
  m_idle.notify_all();
}

void WorkerGroup::waitForAll() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
  }
  // Every task has returned: join their threads.
  takeFinished();
}

}  // namespace vnt
