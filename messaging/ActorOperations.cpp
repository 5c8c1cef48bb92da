// createActor, deleteActor, queryActor and modifyActorPermissions of vnt::Messaging.

#include <string>

#include "messaging/MessagingImpl.h"
#include "messaging/MessagingJsonParser.h"
#include "messaging/PathValues.h"
#include "vnt/Body.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

// Checks the handle, fixes the body and cache file name during the call, then queues the exchange.
// The outcome is posted: an invalid handle gives ERROR_INVALID_REQUEST without a request, and a
// task that is not queued or an unexpected status gives ERROR_OTHER. The other three operations
// follow the same pattern.
void Messaging::Impl::createActor(std::string const& actorType, ActorPermissions const& permissions,
                                  std::string const& metadata, long ttl, long timeToWrite,
                                  std::function<void(ActorHandle const&)> const& onSuccess,
                                  ErrorCallback const& onError) {
  // The new actor has no id yet: its node is recorded under the type alone.
  ActorHandle const created(actorType, std::string());
  if (!pathvalues::isActor(created)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  util::JSON const body = MessagingJsonParser::toCreateActorJson(permissions, metadata, ttl, timeToWrite);
  std::string const cacheFile = cacheFileName();
  // The task captures copies because the caller's references may be gone when it runs. The inner
  // lambda borrows those copies by reference, so it is valid only while the task is running.
  bool const queued = enqueue([this, created, body, cacheFile, onSuccess, onError]() {
    request(
        [&]() {
          ServiceRequest request(m_serviceName, "1.0", buildActorUrl(created));
          request << loadNodeKeyHeader(created, cacheFile) << JsonBody(body);
          net::HttpResponse const response = sendPost(request);
          // Only 201 counts as created; even a 200 ends in ERROR_OTHER.
          if (response.status != 201) {
            postError(onError, ERROR_OTHER);
            return;
          }
          // Without a success callback the reply body is not parsed, so a missing id goes
          // unnoticed.
          if (!onSuccess) return;
          // The id goes into a copy: `created` is const here, and it must keep its empty id
          // because request() also receives it as the key of the node record.
          ActorHandle actor(created);
          actor.setId(MessagingJsonParser::actorId(response.body));
          post([actor, onSuccess]() { onSuccess(actor); });
        },
        created, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::deleteActor(ActorHandle const& actor, std::function<void(ActorHandle const&)> const& onSuccess,
                                  ErrorCallback const& onError) {
  // Stricter than the isActor check of the other operations, which lets through a handle with an
  // empty id, as createActor needs.
  if (!pathvalues::isActorWithId(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const cacheFile = cacheFileName();
  // Goes through enqueueWrite, as modifyActorPermissions does; createActor and queryActor use
  // enqueue.
  bool const queued = enqueueWrite([this, target, cacheFile, onSuccess, onError]() {
    request(
        [&]() {
          ServiceRequest request(m_serviceName, "1.0", buildActorUrl(target));
          request << loadNodeKeyHeader(target, cacheFile);
          net::HttpResponse const response = sendDelete(request);
          // Success is 205 here, so a 200 or 204 is reported as ERROR_OTHER.
          if (response.status != 205) {
            postError(onError, ERROR_OTHER);
            return;
          }
          if (onSuccess) post([target, onSuccess]() { onSuccess(target); });
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::queryActor(ActorHandle const& actor, std::function<void(ActorInfo const&)> const& onSuccess,
                                 ErrorCallback const& onError) {
  if (!pathvalues::isActor(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const cacheFile = cacheFileName();
  bool const queued = enqueue([this, target, cacheFile, onSuccess, onError]() {
    request(
        [&]() {
          ServiceRequest request(m_serviceName, "1.0", buildActorUrl(target));
          request << loadNodeKeyHeader(target, cacheFile);
          net::HttpResponse const response = sendGet(request);
          if (response.status != 200) {
            postError(onError, ERROR_OTHER);
            return;
          }
          if (!onSuccess) return;
          // The reply is parsed inside the lambda given to request(), before posting, so the
          // callback receives a finished ActorInfo by value.
          ActorInfo const info = MessagingJsonParser::toActorInfo(response.body);
          post([info, onSuccess]() { onSuccess(info); });
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::modifyActorPermissions(ActorHandle const& actor, ActorPermissions const& permissions,
                                             std::string const& cursor, std::function<void()> const& onSuccess,
                                             ErrorCallback const& onError) {
  if (!pathvalues::isActor(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  // Permissions and cursor are turned into JSON now, so later changes to the caller's objects do
  // not reach the queued request.
  util::JSON const body = MessagingJsonParser::toModifyActorJson(permissions, cursor);
  std::string const cacheFile = cacheFileName();
  bool const queued = enqueueWrite([this, target, body, cacheFile, onSuccess, onError]() {
    request(
        [&]() {
          // The suffix sets this POST apart from createActor's, which goes to the bare actor URL.
          ServiceRequest request(m_serviceName, "1.0", buildActorUrl(target) + "/modify");
          request << loadNodeKeyHeader(target, cacheFile) << JsonBody(body);
          net::HttpResponse const response = sendPost(request);
          if (response.status != 200) {
            postError(onError, ERROR_OTHER);
            return;
          }
          // onSuccess takes no arguments, so it is posted as it is; the reply body is ignored.
          if (onSuccess) post(onSuccess);
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

}  // namespace vnt
