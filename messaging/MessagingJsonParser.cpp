/*
 * Translates between the messaging service's JSON text and the SDK's message, actor and fetch
 * values. Readers parse the body inside guarded() and pass parts of it down, messages going
 * through readElements(), readElement() and readMessage(), so one bad part fails the whole call.
 * splitObjects() works on raw text ahead of the parser, because several objects back to back are
 * not one JSON document. Writers build a util::JSON value and leave turning it into text to the
 * caller.
 */
#include "messaging/MessagingJsonParser.h"

#include <climits>
#include <map>

#include "vnt/Exception.h"

namespace vnt {

namespace {

char const* const MALFORMED = "MessagingJsonParser: Malformed JSON response.";
int const READER_STATUS = -2;

// The default text covers structural faults; fetchManyResponseFromJson() passes its own for a bad
// actor key.
[[noreturn]] void malformed(char const* message = MALFORMED) { throw Exception(message, READER_STATUS); }

// Runs a reader, turning every JSON failure into the readers' own exception.
template <class F>
auto guarded(F const& read) -> decltype(read()) {
  // Only JSONException is translated. What malformed() throws already carries READER_STATUS, and
  // other exception types leave with their own status and text.
  try {
    return read();
  } catch (util::JSON::JSONException const& e) {
    throw Exception(e.what(), READER_STATUS);
  }
}

// Returns the document by value. A caller that chains on the result may use it only within that
// one full expression, since the temporary ends there.
util::JSON parse(std::string const& text) {
  util::JSON document;
  document.parse(text);
  return document;
}

// A message object: "class", "id" and "from" required and not empty.
Message readMessage(util::JSON const& object, std::string const& cursor, bool skipRequest) {
  std::string messageType;
  std::string id;
  std::string senderId;
  std::string creatorId;
  std::string content;
  int64_t timestamp = 0;
  // Collects the members that no branch below claims, so additions by the service reach the game
  // instead of being lost.
  std::map<std::string, std::string> custom;
  for (auto const& member : object.getObject()) {
    std::string const& name = member.first;
    util::JSON const& value = member.second;
    if (name == "class") {
      messageType = value.getString();
    } else if (name == "id") {
      id = value.getString();
    } else if (name == "from") {
      senderId = value.getString();
    } else if (name == "sender") {
      // A "sender" that is not a string, such as null, is dropped: creatorId stays empty and the
      // member does not move to custom. "content" is treated the same way.
      if (value.isString()) creatorId = value.getString();
    } else if (name == "content") {
      if (value.isString()) content = value.getString();
    } else if (name == "timestamp") {
      // Integer division drops the remainder: 1700000000999 becomes 1700000000.
      timestamp = value.getInt64() / 1000;
    } else if (name == "request" && skipRequest) {
      // Applies to ask replies only; in fetched elements skipRequest is false and "request" ends
      // up in custom like other unclaimed members.
      continue;
    } else {
      // Strings are stored without quotes and other values as their JSON text, so the number 5 and
      // the string "5" look the same afterwards.
      custom[name] = value.isString() ? value.getString() : value.toString(false);
    }
  }
  // Checked after the loop because members may come in any order; a missing member and an empty
  // one are both still empty here.
  if (messageType.empty() || id.empty() || senderId.empty()) malformed();
  // creatorId goes before senderId. Both are strings, so swapping them would compile and silently
  // exchange the two.
  return Message(messageType, id, cursor, creatorId, senderId, content, timestamp, custom);
}

Message readElement(util::JSON const& element) {
  std::string const& cursor = element.getString("cursor");
  return readMessage(element.get("message"), cursor, false);
}

// An element that cannot be read throws out of the loop, so callers get no partial list.
std::vector<Message> readElements(std::vector<util::JSON> const& elements) {
  std::vector<Message> messages;
  messages.reserve(elements.size());
  for (util::JSON const& element : elements) messages.push_back(readElement(element));
  return messages;
}

std::string readId(std::string const& body) {
  return guarded([&body] { return parse(body).getString("id"); });
}

// Inverse of levelOf() for levels 1 to 3. Any other value also gives "rw", so level 0 has to be
// filtered out before the call, as makePermissionsJson() does.
char const* attributeText(int level) {
  switch (level) {
    case 1:
      return "r";
    case 2:
      return "w";
    default:
      return "rw";
  }
}

// The match is exact: "wr" or "RW" gives 0. Results stay within the 0 to 3 that setPermission()
// accepts.
int levelOf(std::string const& attributes) {
  if (attributes == "r") return 1;
  if (attributes == "w") return 2;
  if (attributes == "rw") return 3;
  return 0;
}

// One entry per account with a level; an account at level 0 (no access
// recognised) is left out rather than granted read and write.
util::JSON makePermissionsJson(Messaging::ActorPermissions const& permissions) {
  std::vector<util::JSON> entries;
  for (auto const& permission : permissions.getPermissions()) {
    if (permission.second == 0) continue;
    util::JSON entry;
    entry["accountId"] = permission.first;
    entry["attributes"] = attributeText(permission.second);
    entries.push_back(entry);
  }
  return util::JSON(entries);
}

}  // namespace

std::string MessagingJsonParser::actorId(std::string const& body) { return readId(body); }

std::string MessagingJsonParser::messageId(std::string const& body) { return readId(body); }

// Scans once, cutting an object where its bracket depth returns to zero. In {"a":"}"} {"b":1} the
// brace at index 7 is inside a string and is passed over, the one at index 8 closes the first
// object, and the scan resumes at 9.
std::vector<std::string> MessagingJsonParser::splitObjects(std::string const& body) {
  std::vector<std::string> objects;
  size_t position = 0;
  size_t const size = body.size();
  // The characters are listed instead of calling isspace(), which depends on the locale and is
  // undefined for negative char values, as UTF-8 bytes can be.
  auto const isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (true) {
    while (position < size && isBlank(body[position])) ++position;
    if (position == size) break;
    // After a complete object, a trailing x ends the scan quietly, but x followed by any later
    // brace throws, even if that brace opens nothing complete.
    if (body[position] != '{') {
      // Trailing text without a further object is ignored, as is an unterminated one.
      if (body.find('{', position) == std::string::npos) break;
      malformed();
    }
    size_t end = position;
    // Curly and square brackets share one counter and are not matched by kind, so {] counts as
    // closed. Rejecting such text is left to the parser that reads the piece.
    int depth = 0;
    bool inString = false;
    for (; end < size; ++end) {
      char const c = body[end];
      if (inString) {
        if (c == '\\') {
          // Steps over the escaped character, so an escaped quote does not end the string. With a
          // backslash as the last byte, end finishes at size + 1.
          ++end;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // Leaves end on the closing bracket itself, which is why the length below adds one.
        if (--depth == 0) break;
      }
    }
    // Reached without a break when the object never closes. The test is >= because an escape can
    // carry end past size.
    if (end >= size) break;
    objects.push_back(body.substr(position, end + 1 - position));
    position = end + 1;
  }
  return objects;
}

// An empty or blank body gives an empty list; one object without a readable id fails the call and
// discards the ids already read.
std::vector<std::string> MessagingJsonParser::messageIds(std::string const& body) {
  std::vector<std::string> ids;
  for (std::string const& object : splitObjects(body)) ids.push_back(readId(object));
  return ids;
}

Message MessagingJsonParser::toMessage(std::string const& body) {
  // The temporary document lives until readMessage() has returned, so the part taken from it stays
  // valid while it is read.
  return guarded([&body] { return readMessage(parse(body).get("response"), std::string(), true); });
}

std::vector<Message> MessagingJsonParser::toMessages(std::string const& body) {
  return guarded([&body] { return readElements(parse(body).getArray("messages")); });
}

Message MessagingJsonParser::jsonToMessage(std::string const& element) {
  return guarded([&element] { return readElement(parse(element)); });
}

Messaging::ActorInfo MessagingJsonParser::toActorInfo(std::string const& body) {
  return guarded([&body] {
    // Kept in a variable because the loop walks what getObject() hands out; a temporary document
    // in the range expression could be destroyed before the first pass.
    util::JSON const document = parse(body);
    std::string owner;
    std::map<std::string, std::string> relations;
    std::map<std::string, std::string> properties;
    Messaging::ActorPermissions permissions;
    std::string metadata;
    long long count = 0;
    // Unlike readMessage(), this ignores unknown members. Known ones may be absent and leave their
    // empty or zero defaults, except the owner.
    for (auto const& member : document.getObject()) {
      std::string const& name = member.first;
      util::JSON const& value = member.second;
      if (name == "ownerAccountId") {
        if (!value.isNull()) owner = value.getString();
      } else if (name == "relations") {
        // insert() keeps the first owner when a relation name repeats.
        for (util::JSON const& relation : value.getArray())
          relations.insert(std::make_pair(relation.getString("name"), relation.getString("owner")));
      } else if (name == "entitySize") {
        count = value.getInt64();
        // Tested while still a long long, before the cast to int below: 2147483648 is refused
        // instead of being narrowed to a wrong count.
        if (count < 0 || count > INT_MAX) malformed();
      } else if (name == "properties") {
        for (auto const& property : value.getObject()) properties[property.first] = property.second.getString();
      } else if (name == "permissions") {
        for (util::JSON const& entry : value.getArray()) {
          std::string const& attributes = entry.getString("attributes");
          std::string const& accountId = entry.getString("accountId");
          // An entry without an account is a malformed reply, not a caller's mistake.
          if (accountId.empty()) malformed();
          // Unrecognised attributes are recorded as level 0, so the account stays visible to the
          // caller without any access.
          permissions.setPermission(accountId, levelOf(attributes));
        }
      } else if (name == "metadata") {
        if (!value.isNull()) metadata = value.getString();
      }
    }
    // A null, missing or empty owner all end here.
    if (owner.empty()) malformed();
    return Messaging::ActorInfo(owner, relations, properties, permissions, metadata, static_cast<int>(count));
  });
}

std::vector<Messaging::FetchResponse> MessagingJsonParser::fetchManyResponseFromJson(std::string const& body) {
  return guarded([&body] {
    util::JSON const document = parse(body);
    std::vector<Messaging::FetchResponse> responses;
    for (auto const& member : document.getObject("batch")) {
      std::string const& key = member.first;
      // The first dash separates type from id: "chat-eu-7" gives "chat" and "eu-7", so a type
      // cannot contain a dash. Without a dash the whole key is the type and the id is empty.
      size_t const dash = key.find('-');
      std::string const actorType = key.substr(0, dash);
      std::string const id = dash == std::string::npos ? std::string() : key.substr(dash + 1);
      // A key such as "-7" has no type and fails the whole batch.
      if (actorType.empty()) malformed("Invalid actor ID");
      util::JSON const& value = member.second;
      std::string error;
      std::vector<Message> messages;
      // An error belongs to its own actor and does not stop the others. "errorCode" wins over
      // "messages"; with neither, the response has no messages and an empty error.
      if (value.has("errorCode")) {
        error = value.getString("errorCode");
      } else if (value.has("messages")) {
        messages = readElements(value.getArray("messages"));
      }
      responses.emplace_back(Messaging::ActorHandle(actorType, id), messages, error);
    }
    return responses;
  });
}

util::JSON MessagingJsonParser::RequestsToJson(std::vector<Messaging::FetchRequest> const& requests) {
  std::vector<util::JSON> entries;
  for (Messaging::FetchRequest const& request : requests) {
    Messaging::ActorHandle const& actor = request.getActorHandle();
    util::JSON entry;
    // Builds the key form that fetchManyResponseFromJson() splits; an empty id leaves out the dash
    // too.
    entry["actor"] = actor.getId().empty() ? actor.getActorType() : actor.getActorType() + "-" + actor.getId();
    // An empty cursor and an amount of 0 are left out, while "backwards" is written for each
    // request.
    if (!request.getCursor().empty()) entry["cursor"] = request.getCursor();
    entry["backwards"] = request.getDirection() == Messaging::BACKWARD;
    if (request.getAmount() != 0) entry["amount"] = request.getAmount();
    entries.push_back(entry);
  }
  util::JSON document;
  document["requests"] = util::JSON(entries);
  return document;
}

util::JSON MessagingJsonParser::toCreateActorJson(Messaging::ActorPermissions const& permissions,
                                                  std::string const& metadata, long ttl, long timeToWrite) {
  util::JSON document;
  if (!metadata.empty()) document["metadata"] = metadata;
  // Zero and negative durations count as not given and are left out; "permissions" is written even
  // when no account is listed.
  if (ttl > 0) document["ttl"] = ttl;
  if (timeToWrite > 0) document["timeToWrite"] = timeToWrite;
  document["permissions"] = makePermissionsJson(permissions);
  return document;
}

util::JSON MessagingJsonParser::toModifyActorJson(Messaging::ActorPermissions const& permissions,
                                                  std::string const& cursor) {
  util::JSON document;
  // The cursor is sent in every case here, an empty one as "0", whereas RequestsToJson() omits it.
  document["cursor"] = cursor.empty() ? std::string("0") : cursor;
  document["permissions"] = makePermissionsJson(permissions);
  return document;
}

}  // namespace vnt
