/*
 * Sends a game's requests to read attributes, write attributes and match users to the matchmaking
 * service, one after another. A public call on the host's thread packs its arguments into a task
 * and queues it; a worker drains the queue, performs the HTTP exchange, turns the outcome into a
 * result code and posts the callback to the host's thread. Reads and writes are tied to the
 * account signed in when the call was made. The facade's destructor does not delete the
 * implementation itself but hands it over for a delete that waits for the running task.
 */
#include "vnt/OfflineMatchmaker.h"

#include <atomic>
#include <exception>

#include "core/AnswerOnThrow.h"
#include "identity/AccountBoundIdentity.h"
#include "identity/IdentityHold.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "matchmaking/MatchmakingJson.h"
#include "matchmaking/OfflineMatchmakerImpl.h"
#include "util/JSON.h"
#include "vnt/Body.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"

namespace vnt {

namespace {

char const* const TAG = "OFFLINEMATCHMAKING";
char const* const READER_TAG = "OfflineMatchmaker";
char const* const JSON_HEADER = "Content-type: application/json";
char const* const OTHER_ACCOUNT = "the call's account is not signed in";

std::atomic<int> s_instances(0);

typedef std::vector<std::string> Ids;

}  // namespace

// The identity is borrowed: nothing here deletes it, and startWithIdentity is given it anew for
// each worker that enqueue starts.
OfflineMatchmaker::Impl::Impl(Identity* identity)
    : m_identity(identity->getIdentityBase()), m_workers(ServiceWorkers::RELEASED, TAG) {
  ++s_instances;
}

OfflineMatchmaker::Impl::~Impl() { --s_instances; }

int OfflineMatchmaker::Impl::instances() { return s_instances.load(); }

// ---------------------------------------------------------------------------
// The queue and the deferred delete

void OfflineMatchmaker::Impl::enqueue(Task const& task) {
  // False means that no worker has to be started for this task: the drain already under way will
  // reach it.
  if (!m_tasks.push(task)) return;
  bool started = false;
  try {
    // A false return and an exception end the same way: `started` stays false and the waiting
    // tasks are refused below.
    started = startWithIdentity(m_workers, m_identity, [this] { drain(); });
  } catch (std::exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "No worker: %s", e.what());
  }
  if (started) return;
  // With no worker coming, a task left in the queue would wait without an answer. All that
  // refuse() hands back are answered, not just the one pushed by this call.
  for (Task const& t : m_tasks.refuse()) t.refused();
}

void OfflineMatchmaker::Impl::drain() {
  // A task that leaves by an exception (a game's log listener may throw anything)
  // still answers, with the general error, before any record of it is made; the
  // queue runs the tasks behind and logs it.
  m_tasks.drain([](Task const& task) { answerOnThrow([&] { task.refused(); }, task.work); });
}

// `fn` is a lambda around the callback and so is never empty itself. That is why the caller tests
// the callback and passes the result in `callbackSet`.
void OfflineMatchmaker::Impl::deliver(bool callbackSet, std::function<void()> const& fn) {
  if (callbackSet) m_workers.post(fn);
}

void OfflineMatchmaker::Impl::deleteLater() {
  m_tasks.clear();
  Impl* const self = this;
  // Must stay the last statement, as the function handed over deletes this object. It captures a
  // plain pointer and reads no member before the delete.
  m_workers.release([self] { delete self; });
}

// ---------------------------------------------------------------------------
// Requests

void OfflineMatchmaker::Impl::getAttributes(AttributesCallback const& callback) {
  // A read still queued or repeated after a switch would answer with the next
  // account's attributes.
  std::string const account = signedInAccount(*m_identity);
  // The account is copied into the task at call time and compared when the task runs. Called as
  // account A and run after a switch to B, the read is refused and the callback gets ERROR_NETWORK
  // with an empty map.
  enqueue(Task{[this, account, callback] { readTask(account, callback); },
               [this, callback] { deliver(bool(callback), [callback] { callback(ERROR_GENERAL, AttributeMap()); }); }});
}

void OfflineMatchmaker::Impl::setAttributes(AttributeMap const& attributes, ResultCallback const& callback) {
  // Nothing to write counts as success, and no request is sent. The answer is posted without
  // passing through the queue, so it can arrive before those of requests still waiting there.
  if (attributes.empty()) {
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING,
             "setAttributes() called with zero items in attributes map. Nothing to do.");
    deliver(bool(callback), [callback] { callback(SUCCESS); });
    return;
  }
  // The attributes are the signed-in account's: a write still queued when the game
  // switches accounts must not replace the next account's own.
  std::string const account = signedInAccount(*m_identity);
  // The attributes are captured by value, so the game may change or destroy its map as soon as the
  // call returns.
  enqueue(Task{[this, attributes, account, callback] { writeTask(attributes, account, callback); },
               [this, callback] { deliver(bool(callback), [callback] { callback(ERROR_GENERAL); }); }});
}

void OfflineMatchmaker::Impl::matchUsers(std::string const& name, AttributeMap const& arguments,
                                         MatchCallback const& callback, int amount) {
  // Unlike a read or a write, a match carries no account: it runs for the identity as it is when
  // the worker gets to it.
  enqueue(Task{[this, name, arguments, callback, amount] { matchTask(name, arguments, callback, amount); },
               [this, callback] { deliver(bool(callback), [callback] { callback(ERROR_GENERAL, Ids()); }); }});
}

// ---------------------------------------------------------------------------
// Tasks (on the worker)

void OfflineMatchmaker::Impl::readTask(std::string const& account, AttributesCallback const& callback) {
  ResultCode code = SUCCESS;
  AttributeMap attributes;
  try {
    OfflineMatchmakerRequest const request("attributes");
    // Wraps the shared identity for this one exchange, so the account check happens as the request
    // is made and not when it was queued.
    AccountBoundIdentity bound(*m_identity, account, OTHER_ACCOUNT);
    net::HttpResponse const response = HttpCloudClient().get(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT);
    // A reply that arrives with another status is raised as an exception too, so a 404 takes the
    // same path through getResultCodeFromException as a failure thrown by the client.
    if (response.status != 200) throw Exception(response.body, response.status);
    attributes = parseGetAttributesSuccessResponse(response.body);
  } catch (Exception const& e) {
    code = getResultCodeFromException(e);
    // An error is delivered with an empty map, whatever was read before it.
    attributes.clear();
  } catch (lang::Exception const& e) {
    // JSON failures from the reader come here. They carry no HTTP status to map, so the code is
    // the general one.
    LANG_LOG(READER_TAG, lang::log::PRIORITY_DEBUG, "getAttributes() error: %s", e.what());
    code = ERROR_GENERAL;
    attributes.clear();
  }
  // The code and the attributes are copied into the posted function, because this frame is gone by
  // the time the host's thread runs it.
  deliver(bool(callback), [callback, code, attributes] { callback(code, attributes); });
}

void OfflineMatchmaker::Impl::writeTask(AttributeMap const& attributes, std::string const& account,
                                        ResultCallback const& callback) {
  ResultCode code = SUCCESS;
  try {
    util::JSON body;
    body["attributes"] = matchmaking::variantMapToJson(attributes);
    OfflineMatchmakerRequest request("attributes");
    request << JsonBody(body) << std::string(JSON_HEADER);
    AccountBoundIdentity bound(*m_identity, account, OTHER_ACCOUNT);
    net::HttpResponse const response = HttpCloudClient().post(bound, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
    // Only the status decides a write; the body of a 200 reply is not read.
    if (response.status != 200) throw Exception(response.body, response.status);
  } catch (Exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "setAttributes() error: %s", e.what());
    code = getResultCodeFromException(e);
  } catch (lang::Exception const& e) {
    LANG_LOG(READER_TAG, lang::log::PRIORITY_DEBUG, "setAttributes() error: %s", e.what());
    code = ERROR_GENERAL;
  }
  deliver(bool(callback), [callback, code] { callback(code); });
}

void OfflineMatchmaker::Impl::matchTask(std::string const& name, AttributeMap const& arguments,
                                        MatchCallback const& callback, int amount) {
  ResultCode code = SUCCESS;
  Ids ids;
  std::string segment;
  // Checked before a request is built. The name is judged here on the worker, so even an invalid
  // one is answered in its turn in the queue.
  if (!matchmaking::pathSegment(name, segment)) {
    // "." or ".." would address another path of the service.
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "matchUsers() error: %s", ("Invalid match name '" + name + "'").c_str());
    deliver(bool(callback), [callback] { callback(ERROR_GENERAL, Ids()); });
    return;
  }
  try {
    util::JSON body;
    // A negative amount is sent as 0: -3 becomes 0, while 4 stays 4.
    body["amount"] = amount < 0 ? 0 : amount;
    // An empty argument map is sent as null and not as {}, because variantMapToJson yields an
    // object only once a member has been written.
    body["arguments"] = matchmaking::variantMapToJson(arguments);
    // The name enters the path in its encoded form: "2 vs 2" gives match/2%20vs%202.
    OfflineMatchmakerRequest request("match/" + segment);
    request << JsonBody(body) << std::string(JSON_HEADER);
    net::HttpResponse const response =
        HttpCloudClient().post(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT, false);
    if (response.status != 200) throw Exception(response.body, response.status);
    ids = parseMatchUsersSuccessResponse(response.body);
  } catch (Exception const& e) {
    LANG_LOG(TAG, lang::log::PRIORITY_ERROR, "matchUsers() error: %s", e.what());
    code = getResultCodeFromException(e);
    ids.clear();
  } catch (lang::Exception const& e) {
    LANG_LOG(READER_TAG, lang::log::PRIORITY_DEBUG, "matchUsers() error: %s", e.what());
    code = ERROR_GENERAL;
    ids.clear();
  }
  deliver(bool(callback), [callback, code, ids] { callback(code, ids); });
}

// ---------------------------------------------------------------------------
// Readers

OfflineMatchmaker::AttributeMap OfflineMatchmaker::Impl::parseGetAttributesSuccessResponse(
    std::string const& body) const {
  util::JSON reply;
  reply.parse(body);
  // A reply without an attributes object is no error: the caller gets SUCCESS with an empty map.
  if (!reply.isObject() || !reply.hasObject("attributes")) return AttributeMap();
  // The inner object is written out as text and parsed again, so that jsonToMapOfVariant alone
  // decides which kinds of member are kept.
  return matchmaking::jsonToMapOfVariant(reply.get("attributes").toString().c_str());
}

std::vector<std::string> OfflineMatchmaker::Impl::parseMatchUsersSuccessResponse(std::string const& body) const {
  util::JSON reply;
  reply.parse(body);
  std::vector<std::string> ids;
  // A throw at one entry discards the whole list: matchTask then answers ERROR_GENERAL with no
  // ids, even if earlier entries were read.
  for (util::JSON const& account : reply.getArray("accounts")) ids.push_back(account.getString("id"));
  return ids;
}

// Status -1 stands for an exchange that failed at network level. Other failures, such as 404 or
// 503, all become ERROR_GENERAL, so the game cannot tell them apart by the code.
OfflineMatchmaker::ResultCode OfflineMatchmaker::Impl::getResultCodeFromException(Exception const& e) {
  if (e.getStatus() == 200) return SUCCESS;
  if (e.getStatus() == -1) return ERROR_NETWORK;
  return ERROR_GENERAL;
}

// ---------------------------------------------------------------------------
// The facade

OfflineMatchmaker::OfflineMatchmaker(Identity* identity) : m_impl(nullptr) {
  // Tested before the Impl is built, because its constructor calls through the pointer at once.
  if (!identity) throw Exception("OfflineMatchmaker: Identity is null.");
  m_impl = new Impl(identity);
}

// A plain delete would pull the object from under a task still running on the worker.
OfflineMatchmaker::~OfflineMatchmaker() { m_impl->deleteLater(); }

void OfflineMatchmaker::getAttributes(AttributesCallback const& callback) { m_impl->getAttributes(callback); }

void OfflineMatchmaker::setAttributes(AttributeMap const& attributes, ResultCallback const& callback) {
  m_impl->setAttributes(attributes, callback);
}

void OfflineMatchmaker::matchUsers(std::string const& name, AttributeMap const& arguments,
                                   MatchCallback const& callback, int amount) {
  m_impl->matchUsers(name, arguments, callback, amount);
}

}  // namespace vnt
