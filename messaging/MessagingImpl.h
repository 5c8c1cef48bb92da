#pragma once

// SDK-internal: games do not include this header.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/ServiceWorkers.h"
#include "core/TaskQueue.h"
#include "identity/AccountBoundIdentity.h"
#include "net/HttpResponse.h"
#include "vnt/Messaging.h"

namespace vnt {

class Exception;
class ServiceRequest;

// The machinery behind vnt::Messaging: one serial queue of operations run by the
// kit's workers (RELEASED policy) with the identity held, the request path with
// node routing, and result delivery on the host's thread.
class Messaging::Impl {
 public:
  Impl(Identity* identity, std::string const& serviceName);
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Ends the facade's use (host's thread): undelivered results and the queued
  // operations that only read are dropped, one in flight is aborted. Writes the
  // game handed over (tell, ask, deleteMessage, deleteActor,
  // modifyActorPermissions) still go out, with their redirections and pauses,
  // each exchange bounded by the request timeout; nobody hears of them. This
  // object is deleted on the host's thread after the last one.
  void release();

  void tell(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
            ErrorCallback const& onError);
  void tell(ActorHandle const& actor, std::vector<Message>* messages,
            std::function<void(std::vector<Message>&)> const& onSent, ErrorCallback const& onError);
  void ask(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
           std::function<void(Message const&)> const& onReply, ErrorCallback const& onError);
  void ask(ActorHandle const& actor, std::vector<Message>* messages,
           std::function<void(std::vector<Message>&)> const& onSent,
           std::function<void(std::vector<Message> const&)> const& onReplies, ErrorCallback const& onError);
  void fetch(ActorHandle const& actor, std::string const& cursor, FetchDirection direction, uint32_t amount,
             std::function<void(std::vector<Message> const&)> const& onSuccess, ErrorCallback const& onError);
  void fetchMany(std::vector<FetchRequest> const& requests,
                 std::function<void(std::vector<FetchResponse> const&)> const& onSuccess,
                 ErrorCallback const& onError);
  void deleteMessage(ActorHandle const& actor, std::string const& messageId, std::function<void()> const& onSuccess,
                     ErrorCallback const& onError);
  void createActor(std::string const& actorType, ActorPermissions const& permissions, std::string const& metadata,
                   long ttl, long timeToWrite, std::function<void(ActorHandle const&)> const& onSuccess,
                   ErrorCallback const& onError);
  void deleteActor(ActorHandle const& actor, std::function<void(ActorHandle const&)> const& onSuccess,
                   ErrorCallback const& onError);
  void queryActor(ActorHandle const& actor, std::function<void(ActorInfo const&)> const& onSuccess,
                  ErrorCallback const& onError);
  void modifyActorPermissions(ActorHandle const& actor, ActorPermissions const& permissions,
                              std::string const& cursor, std::function<void()> const& onSuccess,
                              ErrorCallback const& onError);

  // 205 ERROR_RESET_CONTENT, 400 ERROR_INVALID_REQUEST, 403 ERROR_FORBIDDEN, -1
  // ERROR_NETWORK, anything else ERROR_OTHER.
  static ErrorCode mapErrorCode(int status);
  // "actor/<type>" and "-<id>" when the id is not empty, each percent-encoded.
  static std::string buildActorUrl(ActorHandle const& actor);
  static std::string buildMessageUrl(ActorHandle const& actor);

  // The pause before each attempt after the second (1 s); a test seam.
  static void setRetryPause(std::chrono::milliseconds pause);

  std::string const m_serviceName;

 private:
  // An operation queued for the serial worker; a write still runs after release().
  struct Operation {
    std::function<void()> run;
    bool write = false;
    std::string account;  // signed in when the operation was called
  };

  ~Impl();

  // Caller's thread.
  std::string cacheFileName() const;
  // Queues `task` for the serial worker; false when no worker can be started.
  bool enqueue(std::function<void()> const& task, bool write = false);
  bool enqueueWrite(std::function<void()> const& task) { return enqueue(task, true); }
  void post(std::function<void()> const& fn);
  void postError(ErrorCallback const& onError, ErrorCode code);

  // Worker.
  void drain();
  // Runs `attempt` (one exchange that posts its own result) up to 11 times while
  // the service redirects the actor to a node; any other failure posts the error.
  void request(std::function<void()> const& attempt, ActorHandle const& actor, std::string const& cacheFile,
               ErrorCallback const& onError);
  // Records the node of a 410 reply; rethrows any other failure, and throws
  // status -2 for a 410 without a usable node.
  void handleNodeRedirection(ActorHandle const& actor, std::string const& cacheFile, Exception const& failure);
  std::string loadNodeKeyHeader(ActorHandle const& actor, std::string const& cacheFile) const;
  // False when the object is released meanwhile and the operation may stop.
  bool pauseBeforeRetry();
  // One exchange under the account token of the running operation's account.
  AccountBoundIdentity boundIdentity();
  net::HttpResponse sendGet(ServiceRequest const& request);
  net::HttpResponse sendPost(ServiceRequest const& request);
  net::HttpResponse sendDelete(ServiceRequest const& request);

  Identity* const m_identity;          // caller's thread only
  IdentityBase* const m_identityBase;  // held by the worker while it drains

  std::mutex m_mutex;
  std::condition_variable m_closed;
  bool m_closing;  // guarded by m_mutex; set by release()
  std::string m_operationAccount;  // the draining worker's: the running operation's account
  TaskQueue<Operation> m_operations;
  ServiceWorkers m_workers;
};

}  // namespace vnt
