#include "vnt/MainThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "lang/EventQueue.h"

namespace vnt {

namespace {

// ---------------------------------------------------------------- owner registry

// A registration lives in a slot. Ending it advances the slot's generation, and a
// slot is reused only by later registrations, so (slot, generation) names one
// registration for good: a callback queued under an ended registration stays dead
// even when its owner's address is registered again. Slots are never freed, so a
// queued callback may check its slot at any time without holding a reference.
struct Slot {
  std::atomic<uint64_t> generation{0};
};

struct OwnerRegistry {
  std::mutex mutex;
  std::unordered_map<void*, Slot*> owners;
  std::vector<Slot*> freeSlots;
  std::deque<Slot> slots;  // stable addresses; as many as owners ever registered at once

  Slot* beginRegistration() {
    if (freeSlots.empty()) return &slots.emplace_back();
    Slot* slot = freeSlots.back();
    freeSlots.pop_back();
    return slot;
  }
  void endRegistration(Slot* slot) {
    slot->generation.fetch_add(1, std::memory_order_release);
    freeSlots.push_back(slot);
  }
};

// Created on first use and never destroyed: detached workers may still queue
// callbacks while the process exits.
OwnerRegistry& registry() {
  static OwnerRegistry* const s_registry = new OwnerRegistry;
  return *s_registry;
}

struct Registration {
  Slot* slot;
  uint64_t generation;
  bool isCurrent() const { return slot->generation.load(std::memory_order_acquire) == generation; }
};

// The owner this thread queued for last, with its registration. Workers usually
// queue many results for one owner in a row; while that registration is current
// they need neither the registry's lock nor its lookup. A registration that ends
// meanwhile advances its slot's generation, so a stale entry is seen as stale, and
// a callback that races with its owner's cancellation is dropped like any older one.
struct LastOwner {
  void* owner = nullptr;
  Registration registration{nullptr, 0};
};
thread_local LastOwner t_lastOwner;

Registration currentRegistration(void* owner) {
  LastOwner& last = t_lastOwner;
  if (last.registration.slot && last.owner == owner && last.registration.isCurrent()) return last.registration;
  OwnerRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  Slot*& slot = r.owners[owner];
  if (!slot) slot = r.beginRegistration();
  last.owner = owner;
  last.registration = Registration{slot, slot->generation.load(std::memory_order_relaxed)};
  return last.registration;
}

}  // namespace

void runOnMainThread(void* owner, std::function<void()> const& fn) { runOnMainThreadDelay(owner, 0.0f, fn); }

// The callback goes straight into the deferred-call queue, so it keeps its place
// among the queue's other calls; the queue checks the registration when its turn
// comes, and drops the callback if the owner was cancelled meanwhile.
void runOnMainThreadDelay(void* owner, float seconds, std::function<void()> const& fn) {
  Registration const registration = currentRegistration(owner);
  lang::event::detail::addRunQueue(seconds > 0.0f ? seconds : 0.0f, fn,
                                   lang::event::detail::Guard{&registration.slot->generation, registration.generation});
}

void cancelPendingCallbacks(void* owner) {
  OwnerRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (owner) {
    auto it = r.owners.find(owner);
    if (it == r.owners.end()) return;
    r.endRegistration(it->second);
    r.owners.erase(it);
  } else {
    for (auto& entry : r.owners) r.endRegistration(entry.second);
    r.owners.clear();
  }
}

}  // namespace vnt
