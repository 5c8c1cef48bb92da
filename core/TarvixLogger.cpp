#include "vnt/TarvixLogger.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "core/CloudDetail.h"

namespace vnt {

namespace {

// Read once at the start of every record, so a record under way still reaches the
// function it started with.
std::atomic<void (*)(char const*)> s_callback(nullptr);

// The first exception of the game's function, waiting for the next update. Never
// destroyed: detached workers may log while the process exits.
struct Kept {
  std::mutex mutex;
  std::exception_ptr failure;  // guarded by mutex
  std::atomic<bool> waiting{false};  // whether `failure` is set: each frame reads only this
};

Kept& kept() {
  static Kept* const s_kept = new Kept;
  return *s_kept;
}

}  // namespace

namespace detail {

void setLogCallback(void (*callback)(char const*)) { s_callback.store(callback, std::memory_order_release); }

void rethrowLogFailure() {
  if (!kept().waiting.load(std::memory_order_acquire)) return;
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(kept().mutex);
    failure.swap(kept().failure);
    kept().waiting.store(false, std::memory_order_relaxed);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

TarvixLogger::TarvixLogger() { lang::log::addListener(this); }

TarvixLogger::~TarvixLogger() { lang::log::removeListener(this); }

void TarvixLogger::startListener() { lang::log::addListener(this); }

void TarvixLogger::onLogEvent(lang::log::Event const& record) {
  void (*callback)(char const*) = s_callback.load(std::memory_order_acquire);
  if (!callback) return;
  // The line lives in this call only: records of other threads, or a record
  // written from inside the callback, build their own.
  std::string line;
  if (record.file) {
    char const* priority = lang::log::priorityToString(record.priority);
    line.reserve(record.message.size() + record.tag.size() + 16);
    line.append("[").append(priority).append("]");
    if (!record.tag.empty()) line.append(" (").append(record.tag).append(")");
    line.append(": ").append(record.message).append("\n");
  } else {
    line.reserve(record.message.size() + 1);
    line.append(record.message).append("\n");
  }
  // Records are written in catch blocks, destructors and worker bodies, and under C
  // frames: the game's exception must not unwind through them. The first one is
  // kept for the next update; later ones are dropped (logging them would reach the
  // same function).
  try {
    callback(line.c_str());
  } catch (...) {
    std::lock_guard<std::mutex> lock(kept().mutex);
    if (!kept().failure) {
      kept().failure = std::current_exception();
      kept().waiting.store(true, std::memory_order_release);
    }
  }
}

}  // namespace vnt
