// tell, ask, fetch, fetchMany and deleteMessage of vnt::Messaging.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/AnswerOnThrow.h"
#include "messaging/MessagingImpl.h"
#include "messaging/MessagingJsonParser.h"
#include "messaging/MultiJsonBody.h"
#include "messaging/PathValues.h"
#include "vnt/Body.h"
#include "vnt/Exception.h"
#include "vnt/ServiceRequest.h"
#include "vnt/Utils.h"

namespace vnt {

namespace {

// A request of the message paths: its bodies are the players' messages.
ServiceRequest messageRequest(std::string const& service, std::string const& path) {
  ServiceRequest request(service, "1.0", path);
  request.setPersonalContent(true);
  return request;
}

// Joins the contents without a separator: {"a":1} and {"b":2} become {"a":1}{"b":2}. The
// boundaries between messages therefore rest on the contents themselves.
std::string contentsOf(std::vector<Message> const& messages) {
  std::string text;
  for (Message const& message : messages) text += message.getContent();
  return text;
}

}  // namespace

// Sends one message without waiting for an answer from the actor. The pointer is kept, not the
// message: with an onSent callback the game has to keep the object alive until that callback has
// run, while without one it is not touched after this call returns.
void Messaging::Impl::tell(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
                           ErrorCallback const& onError) {
  if (!message || !pathvalues::isActor(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  // Content and cache file name are taken on the caller's thread. The worker may run much later,
  // when the game may have changed the message, and m_identity may not be read there.
  std::string const content = message->getContent();
  std::string const cacheFile = cacheFileName();
  bool const queued = enqueueWrite([this, target, content, cacheFile, message, onSent, onError]() {
    request(
        [&]() {
          // Built anew in each attempt, because after a redirection loadNodeKeyHeader() has to
          // pick up the node that request() has just saved. Capturing by reference is fine here,
          // as request() runs the attempt before it returns.
          ServiceRequest request = messageRequest(m_serviceName, buildMessageUrl(target));
          request << loadNodeKeyHeader(target, cacheFile) << PlainBody(content);
          net::HttpResponse const response = sendPost(request);
          // A different status that arrives without an exception ends the operation: the attempt
          // returns normally, so request() does not repeat it.
          if (response.status != 202) {
            postError(onError, ERROR_OTHER);
            return;
          }
          // Without a callback the reply is not parsed, so an unreadable body goes unreported and
          // the message gets no id.
          if (!onSent) return;
          std::string const id = MessagingJsonParser::messageId(response.body);
          // The id is written in the posted function, not on the worker, so the game's object is
          // not changed behind its back. It is set before onSent so that the callback can already
          // read it.
          post([message, id, onSent]() {
            message->setId(id);
            onSent(*message);
          });
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::tell(ActorHandle const& actor, std::vector<Message>* messages,
                           std::function<void(std::vector<Message>&)> const& onSent, ErrorCallback const& onError) {
  // An empty list is refused here, so the count used below is at least 1.
  if (!messages || messages->empty() || !pathvalues::isActor(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const contents = contentsOf(*messages);
  // The number of messages sent is fixed now; the game may resize its list before the reply
  // arrives.
  size_t const count = messages->size();
  std::string const cacheFile = cacheFileName();
  bool const queued = enqueueWrite([this, target, contents, count, cacheFile, messages, onSent, onError]() {
    request(
        [&]() {
          ServiceRequest request = messageRequest(m_serviceName, buildMessageUrl(target));
          request << loadNodeKeyHeader(target, cacheFile) << MultiJsonBody(contents);
          net::HttpResponse const response = sendPost(request);
          if (response.status != 202) {
            postError(onError, ERROR_OTHER);
            return;
          }
          if (!onSent) return;
          std::vector<std::string> ids = MessagingJsonParser::messageIds(response.body);
          // Fewer ids than messages: the reply does not answer what was sent.
          if (ids.size() < count) throw Exception("Fewer message ids than messages", -2);
          // Surplus ids are cut off: with 3 messages and 5 ids, the first 3 are kept and matched
          // by position.
          ids.resize(count);
          post([messages, ids, onSent]() {
            // Both bounds are needed because the list may have shrunk since the call. With 3 ids
            // and 2 messages left, only those 2 get an id; messages appended meanwhile keep
            // theirs.
            for (size_t i = 0; i < ids.size() && i < messages->size(); ++i) (*messages)[i].setId(ids[i]);
            onSent(*messages);
          });
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

// Works like tell(), but asks the service to hold the exchange until the actor's reply is there.
// One response body then yields both the id of the sent message and the reply.
void Messaging::Impl::ask(ActorHandle const& actor, Message* message, std::function<void(Message&)> const& onSent,
                          std::function<void(Message const&)> const& onReply, ErrorCallback const& onError) {
  if (!message || !pathvalues::isActor(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const content = message->getContent();
  std::string const cacheFile = cacheFileName();
  bool const queued = enqueueWrite([this, target, content, cacheFile, message, onSent, onReply, onError]() {
    request(
        [&]() {
          ServiceRequest request = messageRequest(m_serviceName, buildMessageUrl(target));
          // This pair is what sets the request apart from a tell, and the expected status changes
          // with it from 202 to 200.
          request << std::make_pair(std::string("wait"), std::string("true"));
          request << loadNodeKeyHeader(target, cacheFile) << PlainBody(content);
          net::HttpResponse const response = sendPost(request);
          if (response.status != 200) {
            postError(onError, ERROR_OTHER);
            return;
          }
          if (!onSent && !onReply) return;
          // Read whole before anything is reported.
          std::string const id = MessagingJsonParser::messageId(response.body);
          // A body that cannot be read throws here, while nothing has been posted yet, so the game
          // gets onError alone and not onSent followed by onError.
          Message const reply = MessagingJsonParser::toMessage(response.body);
          // Two results: a game that lets the object go in the first hears no second.
          if (onSent) {
            post([message, id, onSent]() {
              message->setId(id);
              onSent(*message);
            });
          }
          // The reply is captured by value, since the attempt's locals are gone by the time the
          // callback runs. The game must copy it to keep it longer than the call.
          if (onReply) post([reply, onReply]() { onReply(reply); });
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

// Sends several messages in one exchange and matches the replies to them by position.
void Messaging::Impl::ask(ActorHandle const& actor, std::vector<Message>* messages,
                          std::function<void(std::vector<Message>&)> const& onSent,
                          std::function<void(std::vector<Message> const&)> const& onReplies,
                          ErrorCallback const& onError) {
  if (!messages || messages->empty() || !pathvalues::isActor(actor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const contents = contentsOf(*messages);
  size_t const count = messages->size();
  std::string const cacheFile = cacheFileName();
  bool const queued = enqueueWrite([this, target, contents, count, cacheFile, messages, onSent, onReplies, onError]() {
    request(
        [&]() {
          ServiceRequest request = messageRequest(m_serviceName, buildMessageUrl(target));
          request << std::make_pair(std::string("wait"), std::string("true"));
          request << loadNodeKeyHeader(target, cacheFile) << MultiJsonBody(contents);
          net::HttpResponse const response = sendPost(request);
          if (response.status != 200) {
            postError(onError, ERROR_OTHER);
            return;
          }
          if (!onSent && !onReplies) return;
          // Each JSON object in the body is one reply. They are split first so that the count can
          // be checked before any of them is parsed.
          std::vector<std::string> const objects = MessagingJsonParser::splitObjects(response.body);
          // More replies than messages: the reply does not answer what was sent.
          if (objects.size() > count) throw Exception("More replies than messages", -2);
          std::vector<std::string> ids;
          std::vector<Message> replies;
          // Filled together, so ids[i] and replies[i] come from the same object. Fewer replies
          // than messages are accepted here, unlike in tell(): with 3 messages and 2 objects, the
          // first two messages get ids, the third keeps its own, and onReplies receives 2 entries.
          for (std::string const& object : objects) {
            ids.push_back(MessagingJsonParser::messageId(object));
            replies.push_back(MessagingJsonParser::toMessage(object));
          }
          // Two results: a game that lets the object go in the first hears no second.
          if (onSent) {
            post([messages, ids, onSent]() {
              for (size_t i = 0; i < ids.size() && i < messages->size(); ++i) (*messages)[i].setId(ids[i]);
              onSent(*messages);
            });
          }
          if (onReplies) post([replies, onReplies]() { onReplies(replies); });
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::fetch(ActorHandle const& actor, std::string const& cursor, FetchDirection direction,
                            uint32_t amount, std::function<void(std::vector<Message> const&)> const& onSuccess,
                            ErrorCallback const& onError) {
  if (!pathvalues::isActor(actor) || !pathvalues::isCursor(cursor)) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const cacheFile = cacheFileName();
  // Queued as a read, so drain() skips it once the object has been released.
  bool const queued = enqueue([this, target, cursor, direction, amount, cacheFile, onSuccess, onError]() {
    request(
        [&]() {
          std::string path = buildMessageUrl(target);
          // An empty cursor adds no path segment. For type "room", id "7" and cursor "12" the path
          // is actor/room-7/message/12, without a cursor actor/room-7/message.
          if (!cursor.empty()) path += "/" + Utils::URLEncode(cursor);
          ServiceRequest request = messageRequest(m_serviceName, path);
          request << loadNodeKeyHeader(target, cacheFile);
          // Zero means that no amount is sent, which leaves the number of messages to the service.
          if (amount != 0) request << std::make_pair(std::string("amount"), std::to_string(amount));
          if (direction == BACKWARD) request << std::make_pair(std::string("backwards"), std::string("true"));
          net::HttpResponse const response = sendGet(request);
          // Only 200 has a body worth parsing. 204 is a success with an empty list, so onSuccess
          // still runs. 205 gives the same code that mapErrorCode() gives when that status arrives
          // as an exception.
          switch (response.status) {
            case 200:
              if (onSuccess) {
                std::vector<Message> const messages = MessagingJsonParser::toMessages(response.body);
                post([messages, onSuccess]() { onSuccess(messages); });
              }
              break;
            case 204:
              if (onSuccess) post([onSuccess]() { onSuccess(std::vector<Message>()); });
              break;
            case 205:
              postError(onError, ERROR_RESET_CONTENT);
              break;
            default:
              postError(onError, ERROR_OTHER);
          }
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

// Reads from several actors in one exchange. It does not go through request(), so a 410 is not
// followed to another node but reported as ERROR_OTHER.
void Messaging::Impl::fetchMany(std::vector<FetchRequest> const& requests,
                                std::function<void(std::vector<FetchResponse> const&)> const& onSuccess,
                                ErrorCallback const& onError) {
  if (requests.empty()) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  bool const queued = enqueue([this, requests, onSuccess, onError]() {
    // One attempt: the batch path has no node of its own.
    answerOnThrow([&] { postError(onError, ERROR_OTHER); }, [&] {
      // Two layers answer failures: an Exception is mapped by its status here, and anything else,
      // such as a failed allocation, reaches answerOnThrow and becomes ERROR_OTHER.
      try {
        ServiceRequest request = messageRequest(m_serviceName, "batch/message");
        request << JsonBody(MessagingJsonParser::RequestsToJson(requests));
        net::HttpResponse const response = sendPost(request);
        if (response.status != 200) {
          postError(onError, ERROR_OTHER);
          return;
        }
        if (!onSuccess) return;
        std::vector<FetchResponse> const responses = MessagingJsonParser::fetchManyResponseFromJson(response.body);
        post([responses, onSuccess]() { onSuccess(responses); });
      } catch (Exception const& failure) {
        postError(onError, mapErrorCode(failure.getStatus()));
      }
    });
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

void Messaging::Impl::deleteMessage(ActorHandle const& actor, std::string const& messageId,
                                    std::function<void()> const& onSuccess, ErrorCallback const& onError) {
  // An empty id is refused, as the request would otherwise go out without naming the message to
  // delete.
  if (!pathvalues::isActor(actor) || messageId.empty()) {
    postError(onError, ERROR_INVALID_REQUEST);
    return;
  }
  ActorHandle const target(actor);
  std::string const cacheFile = cacheFileName();
  // Queued as a write: the delete is still sent if the object is released before its turn comes.
  bool const queued = enqueueWrite([this, target, messageId, cacheFile, onSuccess, onError]() {
    request(
        [&]() {
          ServiceRequest request = messageRequest(m_serviceName, buildMessageUrl(target));
          request << loadNodeKeyHeader(target, cacheFile) << std::make_pair(std::string("id"), messageId);
          net::HttpResponse const response = sendDelete(request);
          if (response.status != 200) {
            postError(onError, ERROR_OTHER);
            return;
          }
          // Tested first because calling an empty std::function throws.
          if (onSuccess) post(onSuccess);
        },
        target, cacheFile, onError);
  });
  if (!queued) postError(onError, ERROR_OTHER);
}

}  // namespace vnt
