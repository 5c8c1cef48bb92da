#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace lang {
namespace log {

// Priorities: 0 AUDIT, 1 ERROR, 2 WARNING, 3 INFO, 4 DEBUG, 5 VERBOSE.
enum { PRIORITY_AUDIT = 0, PRIORITY_ERROR = 1, PRIORITY_WARNING = 2, PRIORITY_INFO = 3, PRIORITY_DEBUG = 4,
       PRIORITY_VERBOSE = 5 };

// One log record, valid for the duration of one dispatch: `file` and `function`
// point at the caller's strings.
struct Event {
  int64_t timestamp;  // epoch milliseconds from the log clock
  char const* file;
  char const* function;
  int line;
  int priority;
  std::string message;
  std::string tag;
};

// A log listener registers itself (usually addListener(this) in its constructor and
// removeListener(this) in its destructor). onLogEvent runs on the logging thread,
// possibly on several threads at once, and must not add or remove listeners.
class Listener {
 public:
  Listener() = default;
  virtual void onLogEvent(Event const& record) = 0;
  virtual ~Listener() = default;
};

// Writes one record to every listener. With no listener, nothing is formatted.
void log(std::string const& tag, char const* file, char const* function, int line, int priority,
         char const* format, ...) __attribute__((format(printf, 6, 7)));
// Same with a started argument list; drops one trailing newline of the message.
void logInternal(std::string const& tag, char const* file, char const* function, int line, int priority,
                 char const* format, va_list args) __attribute__((format(printf, 6, 0)));

// Safe while other threads log; listeners receive records in ascending address
// order. Adding a listener twice registers it once.
void addListener(Listener* listener);
// Returns once no dispatch can still reach `listener`, so it may be destroyed
// right after: do not call it while holding a lock that onLogEvent takes.
void removeListener(Listener* listener);
char const* priorityToString(int priority);

// Epoch milliseconds: the wall clock at first use, advanced by the monotonic clock.
int64_t getTimestamp();

}  // namespace log
}  // namespace lang

// Convenience: log with the caller's position.
#define LANG_LOG(tag, priority, ...) \
  ::lang::log::log((tag), __FILE__, __func__, __LINE__, (priority), __VA_ARGS__)
