/*
 * Queues messaging operations and runs them one at a time on a worker, each under the account that
 * was signed in when it was called. The facade hands a call to Impl, enqueue() puts it in
 * m_operations and starts a worker if none is draining, and drain() runs it. Inside an operation,
 * request() repeats an attempt while the service redirects the actor, passing the node from one
 * attempt to the next through a cache file. Results go back through post() rather than being
 * called on the worker. Destroying the facade only calls release(), so that queued writes can
 * finish first.
 */
#include "vnt/Messaging.h"

#include <atomic>
#include <exception>
#include <utility>

#include "core/AnswerOnThrow.h"
#include "core/ServiceStatusException.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "lang/StopToken.h"
#include "messaging/MessagingImpl.h"
#include "messaging/NodeCache.h"
#include "util/JSON.h"
#include "vnt/BuildSettings.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"
#include "vnt/UserProfile.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

char const* const TAG = "Messaging";
// With the first two attempts unpaused, 11 attempts mean at most 9 pauses, or 9 seconds at the
// default pause.
int const MAX_ATTEMPTS = 11;
// Attempts before the first pause: the first redirection is followed at once.
int const ATTEMPTS_WITHOUT_PAUSE = 2;

// Shared by all Messaging objects in the process; atomic because a worker may read it while
// setRetryPause() changes it.
std::atomic<long long> s_retryPauseMilliseconds(1000);

}  // namespace

Messaging::Impl::Impl(Identity* identity, std::string const& serviceName)
    : m_serviceName(serviceName),
      m_identity(identity),
      m_identityBase(identity ? identity->getIdentityBase() : nullptr),
      m_closing(false),
      m_workers(ServiceWorkers::RELEASED, TAG) {
  if (!identity) throw Exception("Messaging::Messaging: Invalid 'identity' argument.", -1);
  if (serviceName.empty()) throw Exception("Messaging::Messaging: Invalid 'serviceName' argument.", -1);
}

Messaging::Impl::~Impl() = default;

void Messaging::Impl::release() {
  {
    // The flag is set under the mutex that pauseBeforeRetry() waits with. Otherwise it could
    // change between that method's test and its sleep, and the wake-up would be missed.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
  }
  m_closed.notify_all();
  // Has to stay the last statement: the callback deletes this object, so no member may be touched
  // after it.
  m_workers.release([this]() { delete this; });
}

void Messaging::Impl::setRetryPause(std::chrono::milliseconds pause) { s_retryPauseMilliseconds = pause.count(); }

Messaging::ErrorCode Messaging::Impl::mapErrorCode(int status) {
  switch (status) {
    case 205:
      return ERROR_RESET_CONTENT;
    case 400:
      return ERROR_INVALID_REQUEST;
    case 403:
      return ERROR_FORBIDDEN;
    case -1:
      return ERROR_NETWORK;
    // Also takes in the -2 thrown for replies that cannot be used, and a 410 that was not
    // followed.
    default:
      return ERROR_OTHER;
  }
}

std::string Messaging::Impl::buildActorUrl(ActorHandle const& actor) {
  std::string url = "actor/" + Utils::URLEncode(actor.getActorType());
  if (!actor.getId().empty()) url += "-" + Utils::URLEncode(actor.getId());
  return url;
}

std::string Messaging::Impl::buildMessageUrl(ActorHandle const& actor) { return buildActorUrl(actor) + "/message"; }

std::string Messaging::Impl::cacheFileName() const {
  // The name depends on the account, so cached nodes are kept apart by account. It reads
  // m_identity and so belongs on the caller's thread.
  return nodecache::fileName(m_identity->getUserProfile().getAccountId());
}

bool Messaging::Impl::enqueue(std::function<void()> const& task, bool write) {
  Operation operation;
  operation.write = write;
  // The account the game sees now; its exchanges go out under no other.
  operation.account = m_identity->getUserProfile().getAccountId();
  if (write) {
    operation.run = [task]() {
      // Handed over by the game: it goes out even when the object is released meanwhile.
      lang::StopScope const keepGoing{lang::StopToken()};
      task();
    };
  } else {
    operation.run = task;
  }
  // push() returns true only when a drain has to be started. Otherwise one is already under way
  // and will reach this operation, so it counts as queued.
  if (!m_operations.push(operation)) return true;
  bool started = false;
  try {
    // An exception leaves started false, so a failed start and a refused one end alike: the
    // operation is dropped and the caller, seeing false, posts ERROR_OTHER.
    started = startWithIdentity(m_workers, m_identityBase, [this]() { drain(); });
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "No worker for the operation: %s", e.what());
  }
  // No drain ran, so the queue held only this operation.
  if (!started) m_operations.refuse();
  return started;
}

void Messaging::Impl::drain() {
  // The test is made for each operation in turn, so a release halfway through drops the remaining
  // reads and still runs the writes among them.
  m_operations.drain([this](Operation const& operation) {
    // Once released, only writes still go out.
    if (m_workers.stopping() && !operation.write) return;
    // Set before run(), because boundIdentity() reads it during the exchange. It needs no lock, as
    // operations run one after another on the draining worker.
    m_operationAccount = operation.account;
    operation.run();
  });
}

void Messaging::Impl::post(std::function<void()> const& fn) { m_workers.post(fn); }

void Messaging::Impl::postError(ErrorCallback const& onError, ErrorCode code) {
  // Without an error callback the failure is silently dropped; the callback is captured by value
  // because it runs later.
  if (onError) post([onError, code]() { onError(code); });
}

bool Messaging::Impl::pauseBeforeRetry() {
  // A write runs under a token that cannot stop: its pauses run out in full.
  bool const stoppable = lang::StopToken::current().stopPossible();
  std::unique_lock<std::mutex> lock(m_mutex);
  // wait_for returns the predicate's value: true means a stoppable operation was closed, which
  // becomes false here. A full pause gives true. The predicate is tested before sleeping, so an
  // object already released does not wait, and a spurious wake-up does not shorten the pause.
  return !m_closed.wait_for(lock, std::chrono::milliseconds(s_retryPauseMilliseconds.load()),
                            [this, stoppable]() { return stoppable && m_closing; });
}

void Messaging::Impl::request(std::function<void()> const& attempt, ActorHandle const& actor,
                              std::string const& cacheFile, ErrorCallback const& onError) {
  // Every answer is the last thing an attempt does: anything else leaving it (a
  // failed allocation, a game's log listener that throws) answers the operation
  // too, and the drain or the kit logs it.
  bool const ended = answerOnThrow([&] { postError(onError, ERROR_OTHER); }, [&] {
    for (int n = 0; n < MAX_ATTEMPTS; ++n) {
      // A released read ends here as finished, without posting an error, since nobody is left to
      // hear it.
      if (n >= ATTEMPTS_WITHOUT_PAUSE && !pauseBeforeRetry()) return true;
      try {
        // A normal return means that the attempt has posted its own result, good or bad. Only an
        // Exception leads to another round.
        attempt();
        return true;
      } catch (Exception const& failure) {
        try {
          // Returns only when a new node has been saved, and then the loop tries again. Any other
          // outcome throws and is answered in the catch below.
          handleNodeRedirection(actor, cacheFile, failure);
        } catch (Exception const& reported) {
          postError(onError, mapErrorCode(reported.getStatus()));
          return true;
        }
      }
    }
    // Reached when all 11 attempts were redirected; no answer has been posted yet, so the line
    // after the lambda posts one.
    return false;
  });
  if (!ended) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::handleNodeRedirection(ActorHandle const& actor, std::string const& cacheFile,
                                            Exception const& failure) {
  // Throws a copy typed as plain Exception, so a derived type is lost; request() needs only the
  // status.
  if (failure.getStatus() != 410) throw failure;
  // The message keeps only the first few KB of the reply: the node is read from
  // the whole body.
  ServiceStatusException const* const answer = dynamic_cast<ServiceStatusException const*>(&failure);
  std::string node;
  try {
    util::JSON reply;
    // An exception that carries no body falls back to its message text, which may be cut short and
    // then fail to parse.
    reply.parse(answer ? answer->getBody() : std::string(failure.what()));
    node = reply.getString("node");
  } catch (util::JSON::JSONException const& e) {
    // Turned into an Exception so that the inner catch in request() handles it; status -2 becomes
    // ERROR_OTHER.
    throw Exception(e.what(), -2);
  }
  // The key goes into a header line: nothing but printable text is taken.
  if (!nodecache::isValidNodeKey(node)) throw Exception("Invalid node key", -2);
  // loadNodeKeyHeader() forms the same key, type followed by id, as in "room7". If the two
  // differed, the next attempt would not find the node and would be redirected again.
  nodecache::save(cacheFile, actor.getActorType() + actor.getId(), node);
}

std::string Messaging::Impl::loadNodeKeyHeader(ActorHandle const& actor, std::string const& cacheFile) const {
  std::string const node = nodecache::load(cacheFile, actor.getActorType() + actor.getId());
  // With no node cached the header reads "Node-Key: _index"; a 410 reply to it then supplies the
  // node.
  return "Node-Key: " + (node.empty() ? std::string("_index") : node);
}

namespace {

// The service's name is the game's choice: its reply limit is set here.
ServiceRequest limited(ServiceRequest const& request) {
  // The caller's request is const and stays as it was; the limit goes on a copy.
  ServiceRequest copy(request);
  copy.setReplyLimit(VNT_REPLY_LIMIT_MESSAGING_BYTES);
  return copy;
}

}  // namespace

// Another account signed in since the call: refused before anything is sent, as
// a failed exchange. The call's messages, deletes and reads are its account's.
AccountBoundIdentity Messaging::Impl::boundIdentity() {
  // Made anew for each exchange, so a change of account during a retry pause is noticed by the
  // next attempt too.
  return AccountBoundIdentity(*m_identityBase, m_operationAccount, "The operation's account is not signed in");
}

net::HttpResponse Messaging::Impl::sendGet(ServiceRequest const& request) {
  HttpCloudClient client;
  AccountBoundIdentity bound = boundIdentity();
  // Exceptions are left to pass through: request() needs them to detect a redirection.
  return client.get(bound, limited(request), IdentityBase::TOKEN_MODE_ACCOUNT);
}

net::HttpResponse Messaging::Impl::sendPost(ServiceRequest const& request) {
  HttpCloudClient client;
  AccountBoundIdentity bound = boundIdentity();
  return client.post(bound, limited(request), IdentityBase::TOKEN_MODE_ACCOUNT, false);
}

net::HttpResponse Messaging::Impl::sendDelete(ServiceRequest const& request) {
  HttpCloudClient client;
  AccountBoundIdentity bound = boundIdentity();
  return client.del(bound, limited(request), IdentityBase::TOKEN_MODE_ACCOUNT);
}

// --- the facade

Messaging::Messaging(Identity* identity, std::string const& serviceName)
    : m_impl(new Impl(identity, serviceName)) {}

// Does not delete the Impl, whose destructor is private: work may still be running on it, and it
// deletes itself when that is done.
Messaging::~Messaging() { m_impl->release(); }

std::string Messaging::getServiceName() const { return m_impl->m_serviceName; }

void Messaging::tell(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
                     ErrorCallback const& onError) {
  m_impl->tell(actor, message, onSent, onError);
}

void Messaging::tell(ActorHandle const& actor, std::vector<Message>* messages,
                     std::function<void(std::vector<Message>&)> const& onSent, ErrorCallback const& onError) {
  m_impl->tell(actor, messages, onSent, onError);
}

void Messaging::ask(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
                    std::function<void(Message const&)> const& onReply, ErrorCallback const& onError) {
  m_impl->ask(actor, message, onSent, onReply, onError);
}

void Messaging::ask(ActorHandle const& actor, std::vector<Message>* messages,
                    std::function<void(std::vector<Message>&)> const& onSent,
                    std::function<void(std::vector<Message> const&)> const& onReplies, ErrorCallback const& onError) {
  m_impl->ask(actor, messages, onSent, onReplies, onError);
}

void Messaging::fetch(ActorHandle const& actor, std::string const& cursor, FetchDirection direction, uint32_t amount,
                      std::function<void(std::vector<Message> const&)> const& onSuccess, ErrorCallback const& onError) {
  m_impl->fetch(actor, cursor, direction, amount, onSuccess, onError);
}

void Messaging::fetchMany(std::vector<FetchRequest> const& requests,
                          std::function<void(std::vector<FetchResponse> const&)> const& onSuccess,
                          ErrorCallback const& onError) {
  m_impl->fetchMany(requests, onSuccess, onError);
}

void Messaging::deleteMessage(ActorHandle const& actor, std::string const& messageId,
                              std::function<void()> const& onSuccess, ErrorCallback const& onError) {
  m_impl->deleteMessage(actor, messageId, onSuccess, onError);
}

void Messaging::createActor(std::string const& actorType, ActorPermissions const& permissions,
                            std::string const& metadata, long ttl, long timeToWrite,
                            std::function<void(ActorHandle const&)> const& onSuccess, ErrorCallback const& onError) {
  m_impl->createActor(actorType, permissions, metadata, ttl, timeToWrite, onSuccess, onError);
}

void Messaging::createActor(std::string const& actorType, ActorPermissions const& permissions,
                            std::string const& metadata, std::function<void(ActorHandle const&)> const& onSuccess,
                            ErrorCallback const& onError) {
  // The overload without times passes 0 for both ttl and timeToWrite.
  m_impl->createActor(actorType, permissions, metadata, 0, 0, onSuccess, onError);
}

void Messaging::deleteActor(ActorHandle const& actor, std::function<void(ActorHandle const&)> const& onSuccess,
                            ErrorCallback const& onError) {
  m_impl->deleteActor(actor, onSuccess, onError);
}

void Messaging::queryActor(ActorHandle const& actor, std::function<void(ActorInfo const&)> const& onSuccess,
                           ErrorCallback const& onError) {
  m_impl->queryActor(actor, onSuccess, onError);
}

void Messaging::modifyActorPermissions(ActorHandle const& actor, ActorPermissions const& permissions,
                                       std::string const& cursor, std::function<void()> const& onSuccess,
                                       ErrorCallback const& onError) {
  m_impl->modifyActorPermissions(actor, permissions, cursor, onSuccess, onError);
}

}  // namespace vnt
