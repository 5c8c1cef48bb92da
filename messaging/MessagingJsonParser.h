#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

#include "util/JSON.h"
#include "vnt/Messaging.h"

namespace vnt {

// Readers and writers of the messaging service's JSON documents. Every reader
// takes a whole reply body and rejects it whole: any failure is a vnt::Exception
// with status -2 (the JSON library's message, "MessagingJsonParser: Malformed
// JSON response." or "Invalid actor ID"). Stateless; any thread.
class MessagingJsonParser {
 public:
  // {"id": "..."}: the reply to a creation, and to a tell or ask of one message.
  static std::string actorId(std::string const& body);
  static std::string messageId(std::string const& body);
  // The "id" of each of the objects written back to back (see splitObjects).
  static std::vector<std::string> messageIds(std::string const& body);
  // The JSON objects written back to back in `body`, each as its own text. Blanks
  // may separate them; braces and blanks inside strings are data. Text after the
  // last complete object is ignored; anything else between objects fails.
  static std::vector<std::string> splitObjects(std::string const& body);

  // An ask reply {"id", "response": message}: the message, its "request" member
  // left out, with an empty cursor.
  static Message toMessage(std::string const& body);
  // {"messages": [{"cursor", "message"}, ...]}.
  static std::vector<Message> toMessages(std::string const& body);
  // One element {"cursor", "message"}.
  static Message jsonToMessage(std::string const& element);
  static Messaging::ActorInfo toActorInfo(std::string const& body);
  // {"batch": {"type-id": {"messages": [...]} or {"errorCode": text}}}, one
  // response per member in ascending order of member name.
  static std::vector<Messaging::FetchResponse> fetchManyResponseFromJson(std::string const& body);

  static util::JSON RequestsToJson(std::vector<Messaging::FetchRequest> const& requests);
  static util::JSON toCreateActorJson(Messaging::ActorPermissions const& permissions, std::string const& metadata,
                                      long ttl, long timeToWrite);
  static util::JSON toModifyActorJson(Messaging::ActorPermissions const& permissions, std::string const& cursor);
};

}  // namespace vnt
