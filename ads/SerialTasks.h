#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <utility>

#include "core/TaskQueue.h"

namespace vnt {

class ServiceWorkers;

namespace ads {

// A serial queue over a worker kit: tasks run one at a time, in queue order, on
// one worker at a time. Once the kit stops (or is released), queued tasks are
// dropped unless queued to run anyway. The queue must outlive the kit's workers:
// under JOINED the owner stops the kit before the queue goes; under RELEASED both
// live in the implementation that the kit's release deletes. Any thread.
class SerialTasks {
 public:
  SerialTasks(ServiceWorkers& workers, char const* tag) : m_workers(workers), m_tag(tag) {}
  SerialTasks(SerialTasks const&) = delete;
  SerialTasks& operator=(SerialTasks const&) = delete;

  // False, and nothing queued, once the kit no longer starts work (a queue that
  // is draining still takes tasks queued to run anyway).
  bool enqueue(std::function<void()> const& task, bool runAfterStop = false);

 private:
  using Entry = std::pair<std::function<void()>, bool>;  // the task, and whether it runs after a stop

  void drain();

  ServiceWorkers& m_workers;
  char const* const m_tag;
  TaskQueue<Entry> m_tasks;
};

}  // namespace ads
}  // namespace vnt
