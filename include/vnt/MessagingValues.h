#pragma once

// The value types of vnt::Messaging (include "vnt/Messaging.h").

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vnt/Message.h"
#include "vnt/Messaging.h"

namespace vnt {

// One actor: its type and its id (empty for a handle that names no single actor
// yet, as given to createActor, or for the caller's own actor of that type).
class Messaging::ActorHandle {
 public:
  ActorHandle();
  ActorHandle(std::string const& actorType, std::string const& id);
  ActorHandle(ActorHandle const& other);
  ActorHandle& operator=(ActorHandle const& other);
  ~ActorHandle();

  std::string getActorType() const;
  std::string getId() const;
  void setId(std::string const& id);

 private:
  struct Record;
  Record* m_record;
};

// Who has which rights on an actor: account id to level (1 read, 2 write, 3 read
// and write, 0 none recognised), ordered by account id.
class Messaging::ActorPermissions {
 public:
  ActorPermissions();
  ActorPermissions(ActorPermissions const& other);
  ActorPermissions& operator=(ActorPermissions const& other);
  ~ActorPermissions();

  // Throws vnt::Exception for an empty account id or a level outside 0..3. An
  // account already present keeps its level.
  void setPermission(std::string const& accountId, int level);
  // Throws vnt::Exception for an empty account id; an absent one is no error.
  void removePermission(std::string const& accountId);
  std::map<std::string, int> const& getPermissions() const;

 private:
  struct Record;
  Record* m_record;
};

// An actor as queryActor describes it.
class Messaging::ActorInfo {
 public:
  ActorInfo();
  ActorInfo(std::string const& ownerAccountId, std::map<std::string, std::string> const& relations,
            std::map<std::string, std::string> const& properties, ActorPermissions const& permissions,
            std::string const& metadata, int messageCount);
  ActorInfo(ActorInfo const& other);
  ActorInfo& operator=(ActorInfo const& other);
  ~ActorInfo();

  // Relation name to the relation's owner.
  std::map<std::string, std::string> const& getRelations() const;
  std::map<std::string, std::string> const& getProperties() const;
  ActorPermissions const& getPermissions() const;
  std::string const& getOwnerAccountId() const;
  std::string const& getMetadata() const;
  int getMessageCount() const;

 private:
  struct Record;
  Record* m_record;
};

// One item of a batch fetch.
class Messaging::FetchRequest {
 public:
  FetchRequest(ActorHandle const& actorHandle, std::string const& cursor, FetchDirection direction,
               uint32_t amount);

  ActorHandle const& getActorHandle() const { return m_actorHandle; }
  std::string const& getCursor() const { return m_cursor; }
  // Any value but BACKWARD reads forward.
  FetchDirection getDirection() const { return m_direction; }
  uint32_t getAmount() const { return m_amount; }

 private:
  ActorHandle m_actorHandle;
  std::string m_cursor;
  FetchDirection m_direction;
  uint32_t m_amount;
};

// The result of a batch fetch for one actor: its messages, or the server's error
// text for it.
class Messaging::FetchResponse {
 public:
  FetchResponse(ActorHandle const& actorHandle, std::vector<Message> const& messages,
                std::string const& errorMessage);

  ActorHandle const& getActorHandle() const { return m_actorHandle; }
  std::vector<Message> const& getMessages() const { return m_messages; }
  std::string const& getErrorMessage() const { return m_errorMessage; }

 private:
  ActorHandle m_actorHandle;
  std::vector<Message> m_messages;
  std::string m_errorMessage;
};

}  // namespace vnt
