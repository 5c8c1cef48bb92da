#include "vnt/MainThread.h"

#include <cstdint>
#include <unordered_map>

#include "lang/EventQueue.h"
#include "lang/Mutex.h"

namespace vnt {

namespace {

// Registered owners with the number of their current registration. A number is
// never given twice, so a callback queued under an ended registration stays dead
// even when its owner's address is registered again.
struct OwnerRegistry {
  lang::Mutex mutex;
  std::unordered_map<void*, uint64_t> owners;
  uint64_t nextRegistration = 1;

  bool isCurrent(void* owner, uint64_t registration) {
    lang::Mutex::Lock lock(mutex);
    auto it = owners.find(owner);
    return it != owners.end() && it->second == registration;
  }
};

// Created on first use and never destroyed: detached workers may still queue
// callbacks while the process exits.
OwnerRegistry& registry() {
  static OwnerRegistry* const s_registry = new OwnerRegistry;
  return *s_registry;
}

}  // namespace

void runOnMainThread(void* owner, std::function<void()> const& fn) { runOnMainThreadDelay(owner, 0.0f, fn); }

void runOnMainThreadDelay(void* owner, float seconds, std::function<void()> const& fn) {
  OwnerRegistry& r = registry();
  // Lock order: the registry first, the deferred-call queue's staging lock inside.
  lang::Mutex::Lock lock(r.mutex);
  auto it = r.owners.find(owner);
  if (it == r.owners.end()) it = r.owners.emplace(owner, r.nextRegistration++).first;
  uint64_t const registration = it->second;
  lang::event::postDelay(seconds, lang::event::RUN, lang::event::RunFunction([owner, registration, fn]() {
                           // Checked under the lock, run outside it: the function may queue
                           // callbacks or cancel owners itself.
                           if (registry().isCurrent(owner, registration)) fn();
                         }));
}

void cancelPendingCallbacks(void* owner) {
  OwnerRegistry& r = registry();
  lang::Mutex::Lock lock(r.mutex);
  if (owner)
    r.owners.erase(owner);
  else
    r.owners.clear();
}

}  // namespace vnt
