/*
 * Runs a copied functor on a native thread and tracks who still has to join it. The constructor
 * puts the copy on the heap and hands it with executeThread to the platform layer; once the start
 * succeeds, the new thread owns the copy and deletes it. The handle goes back to zero when a
 * thread is joined, detached or moved from, so it is given up just once.
 */
#include "lang/Thread.h"

#include <cstdio>
#include <exception>

#include "lang/AutoreleasePool.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "source/lang/ThreadPlatform.h"

namespace lang {

namespace {

void* executeThread(void* argument) {
  Functor* body = static_cast<Functor*>(argument);
  try {
    AutoreleasePool pool;  // drained before any handler below runs
    (*body)();
  } catch (ThreadInterruptedException const&) {
    // The body asked to stop early: end the thread as if it had returned.
  } catch (std::exception const& e) {
    log::log("", __FILE__, "executeThread", __LINE__, log::PRIORITY_ERROR,
             "Unhandled exception, terminating. Exception message: %s", e.what());
    // std::terminate need not flush stdio, so buffered output is pushed out first.
    std::fflush(stdout);
    std::terminate();
  } catch (...) {
    log::log("", __FILE__, "executeThread", __LINE__, log::PRIORITY_ERROR, "Unhandled exception, terminating");
    std::fflush(stdout);
    std::terminate();
  }
  delete body;  // the values bound into the body die here, on this thread
  return nullptr;
}

}  // namespace

Thread::Thread() : m_body(nullptr), m_handle(0), m_joinOnDestroy(false) {}

Thread::Thread(Functor const& body, bool joinOnDestroy)
    : m_body(new Functor(body)), m_handle(0), m_joinOnDestroy(joinOnDestroy) {
  // After a refused start executeThread never runs, so the copy still belongs to this object and
  // must be freed before the throw.
  if (!detail::thread::start(&m_handle, &executeThread, m_body)) {
    delete m_body;
    m_body = nullptr;
    m_handle = 0;
    throw Exception(Format("Creating thread failed"));
  }
}

Thread::Thread(Thread&& other) noexcept
    : Object(), m_body(other.m_body), m_handle(other.m_handle), m_joinOnDestroy(other.m_joinOnDestroy) {
  other.m_body = nullptr;
  other.m_handle = 0;
}

// The target may not have a thread left to join, since the swap would pass it on to `other`. After
// the swap `other` holds the target's former, empty state.
Thread& Thread::operator=(Thread&& other) {
  if (joinable()) {
    log::log("", __FILE__, "operator=", __LINE__, log::PRIORITY_ERROR,
             "Assigning to joinable lang::Thread, terminating ..");
    std::terminate();
  }
  swap(other);
  return *this;
}

Thread::~Thread() {
  if (!joinable()) return;
  if (m_joinOnDestroy)
    join();
  else
    closeThread();
}

void Thread::swap(Thread& other) noexcept {
  std::swap(m_body, other.m_body);
  std::swap(m_handle, other.m_handle);
  std::swap(m_joinOnDestroy, other.m_joinOnDestroy);
}

void Thread::join() {
  if (!joinable()) return;
  // A thread cannot wait for itself; detaching keeps its resources from leaking.
  if (detail::thread::isCurrent(m_handle))
    detail::thread::detach(m_handle);
  else
    detail::thread::join(m_handle);
  m_handle = 0;
}

void Thread::closeThread() {
  if (!joinable()) return;
  detail::thread::detach(m_handle);
  m_handle = 0;
}

int Thread::priority() const { return joinable() ? detail::thread::priority(m_handle) : 0; }

void Thread::setPriority(int priority) {
  if (joinable()) detail::thread::setPriority(m_handle, priority);
}

// On a single processor the thread being waited for cannot run until this one gives way. With
// more, the call returns at once and the caller goes on spinning.
void Thread::busyYield() {
  if (hardwareConcurrency() == 1) yield();
}

}  // namespace lang
