#include "lang/Log.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "lang/Mutex.h"
#include "lang/Printf.h"
#include "lang/System.h"

namespace lang {
namespace log {

namespace {

// Formatting state shared by every record while any listener is registered.
struct Data {
  std::vector<char> buffer = std::vector<char>(512, 0);
  Mutex mutex;
};

// Immutable view of the registry: dispatch reads a snapshot, changes publish a new
// one, so a listener removed meanwhile never frees what a logging thread is walking.
struct Snapshot {
  std::vector<Listener*> listeners;  // ascending addresses
  std::shared_ptr<Data> data;
};

// Process-wide, created on first use and never destroyed: detached workers may log
// while the process exits.
struct Registry {
  std::mutex changeMutex;
  std::shared_ptr<Snapshot const> current;
  std::atomic<bool> any{false};
};

Registry& registry() {
  static Registry* const s_registry = new Registry;
  return *s_registry;
}

std::shared_ptr<Snapshot const> snapshot() {
  Registry& r = registry();
  if (!r.any.load(std::memory_order_acquire)) return nullptr;
  return std::atomic_load(&r.current);
}

std::string stringify(Data& data, char const* format, va_list args) {
  Mutex::Lock lock(data.mutex);
  va_list copy;
  va_copy(copy, args);
  int n = lang::vsnprintf(data.buffer.data(), static_cast<int>(data.buffer.size()), format, copy);
  va_end(copy);
  if (n + 1 <= 0) return "encoding error";
  if (static_cast<size_t>(n) + 1 > data.buffer.size()) {
    data.buffer.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    n = lang::vsnprintf(data.buffer.data(), static_cast<int>(data.buffer.size()), format, copy);
    va_end(copy);
    if (n + 1 <= 0) return "encoding error";
  }
  return std::string(data.buffer.data(), static_cast<size_t>(n));
}

void dispatch(std::string const& tag, char const* file, char const* function, int line, int priority,
              char const* format, va_list args, bool dropNewline) {
  std::shared_ptr<Snapshot const> s = snapshot();
  if (!s) return;
  Event record;
  record.timestamp = getTimestamp();
  record.file = file;
  record.function = function;
  record.line = line;
  record.priority = priority;
  record.tag = tag;
  record.message = stringify(*s->data, format, args);
  if (dropNewline && !record.message.empty() && record.message.back() == '\n') record.message.pop_back();
  for (Listener* listener : s->listeners) listener->onLogEvent(record);
}

}  // namespace

int64_t getTimestamp() {
  static int64_t const baseline =
      static_cast<int64_t>(std::time(nullptr)) * 1000 - System::currentTimeMillis();
  return baseline + System::currentTimeMillis();
}

void log(std::string const& tag, char const* file, char const* function, int line, int priority,
         char const* format, ...) {
  if (!registry().any.load(std::memory_order_acquire)) return;
  va_list args;
  va_start(args, format);
  try {
    dispatch(tag, file, function, line, priority, format, args, false);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void logInternal(std::string const& tag, char const* file, char const* function, int line, int priority,
                 char const* format, va_list args) {
  dispatch(tag, file, function, line, priority, format, args, true);
}

void addListener(Listener* listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.changeMutex);
  std::shared_ptr<Snapshot const> old = std::atomic_load(&r.current);
  auto next = std::make_shared<Snapshot>();
  if (old) {
    if (std::binary_search(old->listeners.begin(), old->listeners.end(), listener)) return;
    *next = *old;
  } else {
    next->data = std::make_shared<Data>();
  }
  next->listeners.insert(std::lower_bound(next->listeners.begin(), next->listeners.end(), listener), listener);
  std::atomic_store(&r.current, std::shared_ptr<Snapshot const>(std::move(next)));
  r.any.store(true, std::memory_order_release);
}

void removeListener(Listener* listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.changeMutex);
  std::shared_ptr<Snapshot const> old = std::atomic_load(&r.current);
  if (!old) return;
  auto it = std::lower_bound(old->listeners.begin(), old->listeners.end(), listener);
  if (it == old->listeners.end() || *it != listener) return;
  if (old->listeners.size() == 1) {
    r.any.store(false, std::memory_order_release);
    std::atomic_store(&r.current, std::shared_ptr<Snapshot const>());
    return;
  }
  auto next = std::make_shared<Snapshot>(*old);
  next->listeners.erase(next->listeners.begin() + (it - old->listeners.begin()));
  std::atomic_store(&r.current, std::shared_ptr<Snapshot const>(std::move(next)));
}

char const* priorityToString(int priority) {
  switch (priority) {
    case 0: return "AUDIT";
    case 1: return "ERROR";
    case 2: return "WARNING";
    case 3: return "INFO";
    case 4: return "DEBUG";
    case 5: return "VERBOSE";
    default: return "UNKNOWN";
  }
}

}  // namespace log
}  // namespace lang
