/*
 * Delivers log records to registered listeners on the calling thread. A call takes a snapshot of
 * the registry, formats the message in a buffer shared through that snapshot, and passes one
 * record to each listener in turn. The snapshot is held until the last callback returns, which is
 * what listener removal waits for.
 */
#include "lang/Log.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "lang/Mutex.h"
#include "lang/Printf.h"
#include "lang/System.h"
#include "source/lang/ListenerRegistry.h"

namespace lang {
namespace log {

namespace {

// Formatting state shared by every record while any listener is registered; a new
// registry starts again with 512 bytes.
struct Data {
  std::vector<char> buffer = std::vector<char>(512, 0);
  Mutex mutex;
};

typedef detail::ListenerRegistry<Listener, Data> Registry;

// Created on first use and never destroyed: detached workers may log while the
// process exits.
Registry& registry() {
  static Registry* const s_registry = new Registry;
  return *s_registry;
}

// The lock covers only formatting and is released before the listeners run. Arguments are copied
// for each pass because reading them uses them up. A 600-character message grows the buffer from
// 512 to 601 bytes, and later records reuse that size.
std::string stringify(Data& data, char const* format, va_list args) {
  Mutex::Lock lock(data.mutex);
  va_list copy;
  va_copy(copy, args);
  int n = lang::vsnprintf(data.buffer.data(), static_cast<int>(data.buffer.size()), format, copy);
  va_end(copy);
  if (n < 0) return "encoding error";
  if (static_cast<size_t>(n) + 1 > data.buffer.size()) {
    data.buffer.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    n = lang::vsnprintf(data.buffer.data(), static_cast<int>(data.buffer.size()), format, copy);
    va_end(copy);
    if (n < 0) return "encoding error";
  }
  return std::string(data.buffer.data(), std::min(static_cast<size_t>(n), data.buffer.size() - 1));
}

void dispatch(std::string const& tag, char const* file, char const* function, int line, int priority,
              char const* format, va_list args, bool dropNewline) {
  // Null if the last listener left after the caller's check, or if the caller made none.
  Registry::SnapshotPtr s = registry().snapshot();
  if (!s) return;
  Registry::DispatchScope scope;
  Event record;
  record.timestamp = getTimestamp();
  record.file = file;
  record.function = function;
  record.line = line;
  record.priority = priority;
  record.tag = tag;
  record.message = stringify(*s->state, format, args);
  if (dropNewline && !record.message.empty() && record.message.back() == '\n') record.message.pop_back();
  for (Listener* listener : s->listeners) listener->onLogEvent(record);
}

}  // namespace

// The offset is fixed on the first call: at 1000 seconds with a millisecond clock of 250 it is
// 999750, so a later clock value of 400 gives 1000150.
int64_t getTimestamp() {
  static int64_t const baseline =
      static_cast<int64_t>(std::time(nullptr)) * 1000 - System::currentTimeMillis();
  return baseline + System::currentTimeMillis();
}

void log(std::string const& tag, char const* file, char const* function, int line, int priority,
         char const* format, ...) {
  // Skips all formatting work while nobody listens.
  if (!registry().any()) return;
  va_list args;
  va_start(args, format);
  // A listener may throw, and va_end must run on that path too.
  try {
    dispatch(tag, file, function, line, priority, format, args, false);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

// Unlike log(), this strips one trailing newline from the message.
void logInternal(std::string const& tag, char const* file, char const* function, int line, int priority,
                 char const* format, va_list args) {
  dispatch(tag, file, function, line, priority, format, args, true);
}

void addListener(Listener* listener) { registry().add(listener); }

void removeListener(Listener* listener) { registry().remove(listener); }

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
