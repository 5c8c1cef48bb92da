// The actor-messaging services: "/messaging/1.0/..." and "/chat/1.0/...".

#include "support/cloud/MessagingService.h"

#include <chrono>
#include <exception>

#include "support/cloud/TestCloud.h"

namespace testcloud {

namespace {

// Keeps a message log per actor for two services and answers requests to create, describe, fetch,
// tell, ask, modify and delete. All requests enter through handle, which authorizes the caller,
// takes the state's mutex, splits the path, finds the actor and passes it to a helper such as
// select or tellOrAsk. Those helpers, like the state's own actor, erase and append, work on bare
// pointers and references without locking, so the mutex must be held around them. New messages go
// to the back of a log, and readMark counts how many at its front have been read.
char const* const SERVICES[] = {"messaging", "chat"};
size_t const DEFAULT_AMOUNT = 100;

// The service is part of the key, so "room-1" in messaging and "room-1" in chat are separate
// actors.
std::string actorPath(std::string const& service, std::string const& key) { return service + "/" + key; }

long long nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The JSON objects of a body written back to back (the service's own reading).
std::vector<std::string> objectsOf(std::string const& body) {
  std::vector<std::string> objects;
  int depth = 0;
  bool inString = false;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char const c = body[i];
    if (inString) {
      // Jumps over the character after a backslash, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{') {
      // Only the outermost brace sets the start; nested objects stay inside their parent's text.
      if (depth++ == 0) start = i;
    } else if (c == '}' && depth > 0 && --depth == 0) {
      // {"a":{"b":1}} gives one entry. Text between objects is ignored, and an object that never
      // closes is dropped, so a body without a complete object gives an empty list.
      objects.push_back(body.substr(start, i + 1 - start));
    }
  }
  return objects;
}

}  // namespace

// The caller must hold the mutex. The pointer leads into m_actors and must not be used after erase
// for the same key.
MessagingServiceState::Actor* MessagingServiceState::actor(std::string const& service, std::string const& key,
                                                           bool create) {
  auto const found = m_actors.find(actorPath(service, key));
  if (found != m_actors.end()) return &found->second;
  // A key of "u-" and at least one more character is an inbox, which comes into being on first use
  // even when create is false: "u-42" is made with owner "42". Other keys give null unless create
  // is set.
  bool const inbox = key.size() > 2 && key.compare(0, 2, "u-") == 0;
  if (!create && !inbox) return nullptr;
  Actor& made = m_actors[actorPath(service, key)];
  if (inbox) made.owner = key.substr(2);
  return &made;
}

void MessagingServiceState::erase(std::string const& service, std::string const& key) {
  m_actors.erase(actorPath(service, key));
}

// Returns a reference into the actor's vector, which the next append or deletion can invalidate,
// so callers read what they need at once.
MessagingServiceState::Stored& MessagingServiceState::append(Actor& actor, std::string const& content,
                                                            std::string const& from) {
  // One number serves as both cursor and id: 7 gives cursor "7" and id "m7". Actor ids in create
  // draw on the same counter.
  uint64_t const number = nextNumber();
  Stored stored;
  stored.cursor = std::to_string(number);
  stored.message["class"] = "message";
  stored.message["id"] = "m" + std::to_string(number);
  stored.message["from"] = from;
  stored.message["sender"] = from;
  stored.message["content"] = content;
  stored.message["timestamp"] = nowMilliseconds();
  actor.messages.push_back(stored);
  return actor.messages.back();
}

void MessagingServiceState::setNode(std::string const& service, std::string const& actorKey, std::string const& node) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // With create set the lookup cannot give null, so a node can be set before the actor is
  // otherwise used.
  actor(service, actorKey, true)->node = node;
}

std::string MessagingServiceState::addMessage(std::string const& service, std::string const& actorKey,
                                              std::string const& content, std::string const& from) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Actor* target = actor(service, actorKey, true);
  // An actor without an owner goes to the first sender; an inbox already has its owner and keeps
  // it.
  if (target->owner.empty()) target->owner = from;
  return append(*target, content, from).message.getString("id");
}

std::vector<std::string> MessagingServiceState::contents(std::string const& service,
                                                         std::string const& actorKey) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> out;
  // Searches the map directly, because actor() would create a missing inbox as a side effect.
  auto const found = m_actors.find(actorPath(service, actorKey));
  if (found == m_actors.end()) return out;
  for (Stored const& stored : found->second.messages) out.push_back(stored.message.getString("content"));
  return out;
}

// An inbox that nothing has touched yet counts as missing.
bool MessagingServiceState::hasActor(std::string const& service, std::string const& actorKey) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_actors.count(actorPath(service, actorKey)) == 1;
}

void MessagingServiceState::markRead(std::string const& service, std::string const& actorKey) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Actor* target = actor(service, actorKey, true);
  // Puts the mark behind the last message, so an "unread" fetch gives nothing until another one is
  // appended.
  target->readMark = target->messages.size();
}

std::string MessagingServiceState::permissions(std::string const& service, std::string const& actorKey) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_actors.find(actorPath(service, actorKey));
  // Empty text means there is no such actor; an existing one gives its permissions as JSON text.
  return found == m_actors.end() ? std::string() : found->second.permissions.toString(false);
}

MessagingServiceState& messagingService(TestCloud& cloud) { return cloud.extension<MessagingServiceState>(); }

namespace {

using Actor = MessagingServiceState::Actor;
using Stored = MessagingServiceState::Stored;

util::JSON element(Stored const& stored) {
  util::JSON entry;
  entry["cursor"] = stored.cursor;
  entry["message"] = stored.message;
  return entry;
}

// The messages a fetch gives; false for a cursor the actor does not know.
bool select(Actor& actor, std::string const& cursor, bool backwards, size_t amount, std::vector<util::JSON>& out) {
  std::vector<Stored> const& all = actor.messages;
  size_t from = 0;
  size_t to = 0;
  // Fetching unread messages also marks them as read. With 5 messages, a mark of 2 and amount 2,
  // it gives indexes 2 and 3 and moves the mark to 4. Reading backwards has no meaning here and is
  // refused.
  if (cursor == "unread") {
    if (backwards) return false;
    from = actor.readMark;
    to = std::min(all.size(), from + amount);
    actor.readMark = to;
  } else if (cursor.empty()) {
    // Without a cursor, forwards gives the oldest messages and backwards the newest: of 5 messages
    // with amount 2, indexes 0 and 1 or indexes 3 and 4.
    to = backwards ? all.size() : std::min(all.size(), amount);
    from = backwards && all.size() > amount ? all.size() - amount : 0;
  } else {
    size_t at = 0;
    while (at < all.size() && all[at].cursor != cursor) ++at;
    // The cursor of a deleted message is unknown as well, since the search covers only what is
    // still in the log.
    if (at == all.size()) return false;
    // The message at the cursor itself is left out in both directions. With the cursor at index 5
    // and amount 3, backwards gives indexes 2 to 4 and forwards starts at 6.
    if (backwards) {
      to = at;
      from = at > amount ? at - amount : 0;
    } else {
      from = at + 1;
      to = std::min(all.size(), from + amount);
    }
  }
  // The order is oldest first even for a backwards fetch; the direction only selects the range.
  for (size_t i = from; i < to; ++i) out.push_back(element(all[i]));
  return true;
}

util::JSON messagesReply(std::vector<util::JSON> const& elements) {
  util::JSON reply;
  reply["messages"] = util::JSON(elements);
  return reply;
}

// A missing, unreadable or out-of-range amount falls back to the default instead of failing the
// request.
size_t amountOf(std::map<std::string, std::string> const& query) {
  auto const found = query.find("amount");
  if (found == query.end()) return DEFAULT_AMOUNT;
  try {
    return static_cast<size_t>(std::stoul(found->second));
  } catch (std::exception const&) {
    return DEFAULT_AMOUNT;
  }
}

Reply describe(Actor const& actor) {
  util::JSON reply;
  // An unset owner is sent as null, not as an empty string; metadata is treated the same way.
  reply["ownerAccountId"] = actor.owner.empty() ? util::JSON() : util::JSON(actor.owner);
  reply["relations"] = util::JSON(std::vector<util::JSON>());
  reply["entitySize"] = actor.messages.size();
  reply["properties"] = util::JSON(std::map<std::string, util::JSON>());
  reply["permissions"] = actor.permissions;
  reply["metadata"] = actor.metadata.empty() ? util::JSON() : util::JSON(actor.metadata);
  return jsonReply(200, reply.toString(false));
}

Reply tellOrAsk(MessagingServiceState& state, Actor& actor, std::string const& key, Request const& request,
                std::string const& caller, bool ask) {
  std::vector<std::string> contents;
  // Compares the 16 characters of "application/json", so parameters after the type do not matter.
  // Such a body may carry several messages, while a body of another type is one message as a
  // whole.
  if (request.header("Content-Type").compare(0, 16, "application/json") == 0) {
    contents = objectsOf(request.body);
  } else if (!request.body.empty()) {
    contents.push_back(request.body);
  }
  // Reached for an empty body and for a JSON body without a complete object.
  if (contents.empty()) return errorReply(400, "No message");
  std::string reply;
  for (std::string const& content : contents) {
    std::string const id = state.append(actor, content, caller).message.getString("id");
    util::JSON answer;
    answer["id"] = id;
    // An ask is answered on the spot by an echo from the actor itself: message "m7" gets a
    // response with id "rm7" that names "m7" as its request. The echo is not added to the log.
    if (ask) {
      util::JSON echo;
      echo["class"] = "echo";
      echo["id"] = "r" + id;
      echo["from"] = key;
      echo["content"] = content;
      echo["request"] = id;
      answer["response"] = echo;
    }
    // Several messages give several JSON objects, one per line, in the order they were sent.
    if (!reply.empty()) reply += "\n";
    reply += answer.toString(false);
  }
  return jsonReply(ask ? 200 : 202, reply);
}

Reply deleteMessage(Actor& actor, std::string const& id) {
  for (size_t i = 0; i < actor.messages.size(); ++i) {
    if (actor.messages[i].message.getString("id") != id) continue;
    actor.messages.erase(actor.messages.begin() + static_cast<long>(i));
    // The mark is a count from the front, so removing a read message must lower it. With a mark of
    // 3, deleting index 1 makes it 2, and the next unread message stays the same one.
    if (i < actor.readMark) --actor.readMark;
    return jsonReply(200, "{}");
  }
  return errorReply(404, "No such message");
}

// "<type>-<id>", or the caller's own actor of a type.
std::string keyOf(std::string const& actor, std::string const& caller) {
  // For caller "42", "room" becomes "room-42" and "u" becomes the caller's inbox "u-42". A name
  // with a dash is taken as it is.
  return actor.find('-') == std::string::npos ? actor + "-" + caller : actor;
}

Reply batch(MessagingServiceState& state, std::string const& service, Request const& request,
            std::string const& caller) {
  util::JSON body;
  try {
    body.parse(request.body);
    util::JSON reply;
    // Set to an empty object first, so a batch without requests still answers with an object.
    reply["batch"] = util::JSON(std::map<std::string, util::JSON>());
    for (util::JSON const& entry : body.getArray("requests")) {
      std::string const name = entry.getString("actor");
      Actor* actor = state.actor(service, keyOf(name, caller), false);
      std::vector<util::JSON> elements;
      util::JSON result;
      // A missing actor or unknown cursor is reported in that entry's result, and the rest of the
      // batch goes on. An "unread" cursor moves the read mark here too.
      if (!actor || !select(*actor, entry.hasString("cursor") ? entry.getString("cursor") : "",
                            entry.getBool("backwards"),
                            entry.hasNumber("amount") ? static_cast<size_t>(entry.getInt64("amount")) : DEFAULT_AMOUNT,
                            elements)) {
        result["errorCode"] = "NotFound";
      } else {
        result["messages"] = util::JSON(elements);
      }
      // Results are filed under the name as it was sent, not the completed key, so asking for
      // "room" is answered under "room". A repeated name keeps its last result.
      reply["batch"][name] = result;
    }
    return jsonReply(200, reply.toString(false));
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
}

Reply create(MessagingServiceState& state, std::string const& service, std::string const& type,
             Request const& request, std::string const& caller) {
  util::JSON body;
  try {
    body.parse(request.body);
    // The body is checked before a number is drawn or an actor is made, so a refused request
    // leaves no trace.
    if (!body.hasArray("permissions")) return errorReply(400, "Missing permissions");
  } catch (std::exception const& e) {
    return errorReply(400, e.what());
  }
  std::string const id = std::to_string(state.nextNumber());
  Actor* made = state.actor(service, type + "-" + id, true);
  // Set after the lookup, which would have taken the owner from the key for type "u".
  made->owner = caller;
  made->permissions = body.get("permissions");
  if (body.hasString("metadata")) made->metadata = body.getString("metadata");
  // The reply holds just the number; the full key is the type, a dash and that id, as in
  // "room-12".
  return jsonReply(201, "{\"id\":\"" + id + "\"}");
}

Reply handle(TestCloud& cloud, std::string const& service, Request const& request) {
  Principal const principal = cloud.identity().authorize(request.header("X-Access-Token"));
  if (!principal) return errorReply(401, "Access token required");
  if (principal.kind != Principal::ACCOUNT) return errorReply(403, "An account token is required");
  std::string const& caller = principal.id;
  MessagingServiceState& state = messagingService(cloud);

  // The 6 covers the leading slash and the five characters of "/1.0/"; for "chat" the rest starts
  // at index 10.
  std::string const rest = request.path.substr(service.size() + 6);  // after "/<service>/1.0/"
  std::map<std::string, std::string> const query = decodeForm(request.query);
  // Held until the reply is built, so the actor pointer below stays valid while other requests
  // run. Calling one of the state's self-locking methods from here would deadlock.
  std::lock_guard<std::mutex> lock(state.mutex());
  // Tested first, because this path does not have the "actor/..." form that the rest of the
  // function expects.
  if (rest == "batch/message") {
    if (request.method != "POST") return errorReply(405, "POST only");
    return batch(state, service, request, caller);
  }
  std::vector<std::string> parts;
  // Empty segments are kept, so a trailing slash adds an empty part: "actor/room-1/" has three.
  for (size_t start = 0;;) {
    size_t const slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() < 2 || parts[0] != "actor" || parts.size() > 4) return errorReply(404, "No such path");
  // Decoded only after the split, so an encoded slash stays inside the actor's name.
  std::string const segment = urlDecode(parts[1]);
  size_t const dash = segment.find('-');
  std::string const type = segment.substr(0, dash);
  if (type.empty()) return errorReply(400, "Missing actor type");
  // Creation comes before the lookup, since the actor does not exist yet and has no node to
  // compare.
  if (parts.size() == 2 && request.method == "POST") {
    if (dash != std::string::npos) return errorReply(400, "An actor to create has no id");
    return create(state, service, type, request, caller);
  }
  std::string const key = keyOf(segment, caller);
  Actor* actor = state.actor(service, key, false);
  if (!actor) return errorReply(404, "No such actor");
  // The caller must name the node the actor is on; otherwise the 410 reply tells it the current
  // one. This stands before all operations on an existing actor, so none of them takes effect on a
  // mismatch.
  if (request.header("Node-Key") != actor->node) {
    util::JSON moved;
    moved["node"] = actor->node;
    return jsonReply(410, moved.toString(false));
  }
  if (parts.size() == 2) {
    if (request.method == "GET") return describe(*actor);
    if (request.method == "DELETE") {
      if (actor->owner != caller) return errorReply(403, "Not the owner");
      // The actor pointer is dead from here on, so the reply must not use it.
      state.erase(service, key);
      return Reply(205, "");
    }
  } else if (parts[2] == "modify" && parts.size() == 3 && request.method == "POST") {
    util::JSON body;
    try {
      body.parse(request.body);
      actor->permissions = body.get("permissions");
      if (!body.hasString("cursor")) return errorReply(400, "Missing cursor");
    } catch (std::exception const& e) {
      return errorReply(400, e.what());
    }
    return jsonReply(200, "{}");
  } else if (parts[2] == "message") {
    if (request.method == "GET") {
      std::vector<util::JSON> elements;
      auto const backwards = query.find("backwards");
      // Only the exact text "true" turns the direction round; any other value reads forwards.
      bool const backward = backwards != query.end() && backwards->second == "true";
      std::string const cursor = parts.size() == 4 ? urlDecode(parts[3]) : std::string();
      if (!select(*actor, cursor, backward, amountOf(query), elements)) return errorReply(404, "No such cursor");
      return jsonReply(200, messagesReply(elements).toString(false));
    }
    if (parts.size() == 3 && request.method == "POST") {
      auto const wait = query.find("wait");
      // The "wait" parameter makes the difference between an ask, which carries responses, and a
      // plain tell.
      return tellOrAsk(state, *actor, key, request, caller, wait != query.end() && wait->second == "true");
    }
    if (parts.size() == 3 && request.method == "DELETE") {
      auto const id = query.find("id");
      if (id == query.end() || id->second.empty()) return errorReply(400, "Missing id");
      return deleteMessage(*actor, id->second);
    }
  }
  // Reached by known actors whose path and method fit no branch above, such as a PUT or an unknown
  // third segment.
  return errorReply(405, "No such method");
}

}  // namespace

void installMessagingService(TestCloud& cloud) {
  for (char const* name : SERVICES) {
    std::string const service = name;
    // The service name is captured by value, because the loop's string is gone when requests
    // arrive; the cloud is captured by reference and must outlive the route. All methods are let
    // in, and handle tells them apart.
    cloud.route("*", "/" + service + "/1.0/*",
                [&cloud, service](Request const& request) { return handle(cloud, service, request); });
  }
}

}  // namespace testcloud
