#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "vnt/Exception.h"
#include "vnt/OfflineMatchmaker.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

class IdentityBase;

// The work behind vnt::OfflineMatchmaker: one serial queue of requests, drained
// by one worker at a time with the game's identity held while it runs.
//
// Threads: the public operations and deleteLater belong to the host's thread;
// tasks run on the kit's workers (released policy) and hand their results over
// with the kit's post, so results come home in call order and are dropped once
// the object is released. deleteLater drops the queued tasks; the object is
// freed on the host's thread after the running one has ended.
class OfflineMatchmaker::Impl {
 public:
  // A method of the matchmaking service, version 1.0.
  class OfflineMatchmakerRequest : public ServiceRequest {
   public:
    explicit OfflineMatchmakerRequest(std::string const& method) : ServiceRequest("matchmaking", "1.0", method) {}
  };

  explicit Impl(Identity* identity);
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  void getAttributes(AttributesCallback const& callback);
  void setAttributes(AttributeMap const& attributes, ResultCallback const& callback);
  void matchUsers(std::string const& name, AttributeMap const& arguments, MatchCallback const& callback,
                  int amount);
  void deleteLater();

  // Reply readers; they throw JSON exceptions (lang::Exception).
  AttributeMap parseGetAttributesSuccessResponse(std::string const& body) const;
  std::vector<std::string> parseMatchUsersSuccessResponse(std::string const& body) const;
  static ResultCode getResultCodeFromException(Exception const& e);

  // Live objects, for tests of the deferred delete.
  static int instances();

 private:
  ~Impl();

  struct Task {
    std::function<void()> work;     // on the worker
    std::function<void()> refused;  // answers ERROR_GENERAL: no worker could start, or `work` threw
  };

  void enqueue(Task const& task);
  // The three requests, each ending in one delivery.
  // Read and write are sent only while `account` is signed in (refused as a
  // network failure otherwise).
  void readTask(std::string const& account, AttributesCallback const& callback);
  void writeTask(AttributeMap const& attributes, std::string const& account, ResultCallback const& callback);
  void matchTask(std::string const& name, AttributeMap const& arguments, MatchCallback const& callback, int amount);
  void drain();
  // Posts `fn` to the host's thread unless the callback it calls is empty.
  void deliver(bool callbackSet, std::function<void()> const& fn);

  IdentityBase* const m_identity;  // the game's identity; constant after construction
  TaskQueue<Task> m_tasks;
  ServiceWorkers m_workers;  // released
};

}  // namespace vnt
