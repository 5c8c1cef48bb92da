#pragma once

// The actor-messaging services of the test cloud, "messaging" and "chat", each
// under "/<service>/1.0/":
//   POST   actor/<type>                  create ({"metadata", "ttl", "timeToWrite",
//          "permissions"}): 201 {"id": new id}; the actor is "<type>-<id>"
//   GET    actor/<key>                   describe: ownerAccountId, relations,
//          entitySize, properties, permissions, metadata
//   DELETE actor/<key>                   205; 403 for an actor of another owner
//   POST   actor/<key>/modify            {"cursor", "permissions"}: 200
//   POST   actor/<key>/message           tell: a text/plain body is one message,
//          an application/json body one message per object written back to back;
//          202 with {"id": ...} per message, one per line. With "wait=true" (ask):
//          200 with {"id", "response": echo} per message, the echo's content being
//          the message's
//   GET    actor/<key>/message[/<cursor>]  fetch, "amount" (default 100) and
//          "backwards=true": forward from the start or after the cursor; backward
//          before the cursor, or from the end without one (oldest first); cursor
//          "unread" gives the messages after the reader's read mark and moves it.
//          200 {"messages": [{"cursor", "message"}]}
//   DELETE actor/<key>/message?id=<id>   200; 404 for an unknown id
//   POST   batch/message                 {"requests": [{"actor", "cursor",
//          "backwards", "amount"}]}: 200 {"batch": {<actor>: {"messages": [...]}
//          or {"errorCode": "NotFound"}}}
// A <key> is "<type>-<id>"; a type alone is the caller's own actor of that type
// ("u" is the caller's inbox, "u-<account>" another player's; inboxes always
// exist). Every actor lives on a node, "_index" until a test moves it: a request
// with another "Node-Key" gets 410 {"node": <its node>} (the batch path has no
// node). Every call needs a live account token. Faults: the cloud's inject.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "util/JSON.h"

namespace testcloud {

class TestCloud;

class MessagingServiceState {
 public:
  // Moves an actor ("<type>-<id>") to a node.
  void setNode(std::string const& service, std::string const& actorKey, std::string const& node);
  // Appends a message with that content and sender to an actor (made when
  // missing, owned by the sender); returns its id.
  std::string addMessage(std::string const& service, std::string const& actorKey, std::string const& content,
                         std::string const& from = "system");
  // The contents of an actor's messages, in order.
  std::vector<std::string> contents(std::string const& service, std::string const& actorKey) const;
  bool hasActor(std::string const& service, std::string const& actorKey) const;
  // Marks every message of an actor read: an "unread" fetch gives only later ones.
  void markRead(std::string const& service, std::string const& actorKey);
  // The last creation or modification body of an actor's permissions, as sent.
  std::string permissions(std::string const& service, std::string const& actorKey) const;

  // ---- used by the routes, under the state's lock
  struct Stored {
    std::string cursor;
    util::JSON message;
  };
  struct Actor {
    std::string node = "_index";
    std::string owner;
    std::string metadata;
    util::JSON permissions = util::JSON(std::vector<util::JSON>());
    std::vector<Stored> messages;
    size_t readMark = 0;  // index of the first unread message
  };
  std::mutex& mutex() const { return m_mutex; }
  // The actor, made when `create`; null when missing.
  Actor* actor(std::string const& service, std::string const& key, bool create);
  void erase(std::string const& service, std::string const& key);
  Stored& append(Actor& actor, std::string const& content, std::string const& from);
  uint64_t nextNumber() { return ++m_counter; }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Actor> m_actors;  // "<service>/<key>"; guarded by m_mutex
  uint64_t m_counter = 0;                 // guarded by m_mutex
};

MessagingServiceState& messagingService(TestCloud& cloud);

}  // namespace testcloud
