#include "vnt/MainThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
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

// ---------------------------------------------------------------- callbacks without delay

// Callbacks without delay wait here, in the order queued; each has a small marker
// in the deferred-call queue (its sequence number, which needs no allocation), and
// the marker runs the callback of its number. Markers run in the order queued too,
// so every callback keeps its place among the other calls of the deferred-call
// queue. Callbacks whose markers were dropped (lang::event::clearEvents) are
// skipped by the next marker that runs.
struct Pending {
  uint64_t sequence;
  Registration registration;
  std::function<void()> fn;
};

struct PendingQueue {
  std::mutex mutex;
  std::vector<Pending> items;  // queued by any thread, taken in bulk by the host
  uint64_t nextSequence = 1;

  // The host's side, used only inside passes of the deferred-call queue: callbacks
  // taken from `items`, so that most markers find theirs without taking the lock.
  std::vector<Pending> taken;
  size_t head = 0;
};

PendingQueue& pending() {
  static PendingQueue* const s_pending = new PendingQueue;
  return *s_pending;
}

void runPending(uint64_t sequence) {
  PendingQueue& q = pending();
  if (q.head == q.taken.size() || q.taken.back().sequence < sequence) {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.head == q.taken.size()) {
      q.taken.clear();
      q.head = 0;
      q.taken.swap(q.items);
    } else {
      q.taken.insert(q.taken.end(), std::make_move_iterator(q.items.begin()), std::make_move_iterator(q.items.end()));
      q.items.clear();
    }
  }
  // Callbacks before this one lost their markers to lang::event::clearEvents.
  while (q.head < q.taken.size() && q.taken[q.head].sequence < sequence) {
    std::function<void()> skipped;
    skipped.swap(q.taken[q.head++].fn);
  }
  if (q.head == q.taken.size() || q.taken[q.head].sequence != sequence) return;
  Pending& item = q.taken[q.head++];
  std::function<void()> fn;
  fn.swap(item.fn);
  // Run outside every lock: the function may queue callbacks or cancel owners.
  if (item.registration.isCurrent()) fn();
}

}  // namespace

void runOnMainThread(void* owner, std::function<void()> const& fn) { runOnMainThreadDelay(owner, 0.0f, fn); }

void runOnMainThreadDelay(void* owner, float seconds, std::function<void()> const& fn) {
  Registration const registration = currentRegistration(owner);
  if (seconds > 0.0f) {
    lang::event::postDelay(seconds, lang::event::RUN, lang::event::RunFunction([registration, fn]() {
                             if (registration.isCurrent()) fn();
                           }));
    return;
  }
  PendingQueue& q = pending();
  // Held across the post, so that callbacks and markers keep one order (this lock
  // first, the deferred-call queue's staging lock inside).
  std::lock_guard<std::mutex> lock(q.mutex);
  uint64_t const sequence = q.nextSequence++;
  q.items.push_back(Pending{sequence, registration, fn});
  lang::event::post(lang::event::RUN, lang::event::RunFunction([sequence]() { runPending(sequence); }));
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
