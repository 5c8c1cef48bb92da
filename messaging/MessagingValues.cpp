/*
 * Implements the value types that messaging calls take and return. ActorHandle, ActorPermissions
 * and ActorInfo each own a heap Record, and copying clones it, so changing one object leaves its
 * copies alone. The constructors here allocate that Record, which lets the other methods use it
 * without a null check. FetchRequest and FetchResponse have no Record and set their members
 * directly.
 */
#include "vnt/Exception.h"
#include "vnt/Messaging.h"

namespace vnt {

struct Messaging::ActorHandle::Record {
  std::string actorType;
  std::string id;
};

// Gives an empty type and id, which pathvalues::isActor() refuses for lack of a type.
Messaging::ActorHandle::ActorHandle() : m_record(new Record) {}

// The braces fill Record in declaration order, so reordering its two strings would swap type and
// id without an error.
Messaging::ActorHandle::ActorHandle(std::string const& actorType, std::string const& id)
    : m_record(new Record{actorType, id}) {}

// A copied pointer instead of a cloned Record would be deleted twice, once by each destructor.
Messaging::ActorHandle::ActorHandle(ActorHandle const& other) : m_record(new Record(*other.m_record)) {}

// Overwrites the contents and keeps the existing Record, so nothing leaks and assigning an object
// to itself is harmless.
Messaging::ActorHandle& Messaging::ActorHandle::operator=(ActorHandle const& other) {
  *m_record = *other.m_record;
  return *this;
}

Messaging::ActorHandle::~ActorHandle() { delete m_record; }

std::string Messaging::ActorHandle::getActorType() const { return m_record->actorType; }
std::string Messaging::ActorHandle::getId() const { return m_record->id; }
void Messaging::ActorHandle::setId(std::string const& id) { m_record->id = id; }

struct Messaging::ActorPermissions::Record {
  // Ordered by account id, which also fixes the order of the entries makePermissionsJson() writes.
  std::map<std::string, int> permissions;
};

Messaging::ActorPermissions::ActorPermissions() : m_record(new Record) {}

Messaging::ActorPermissions::ActorPermissions(ActorPermissions const& other) : m_record(new Record(*other.m_record)) {}

Messaging::ActorPermissions& Messaging::ActorPermissions::operator=(ActorPermissions const& other) {
  *m_record = *other.m_record;
  return *this;
}

Messaging::ActorPermissions::~ActorPermissions() { delete m_record; }

// Both checks come before the map is touched, so a refused call changes nothing. Level 0 is valid
// here, though makePermissionsJson() leaves it out.
void Messaging::ActorPermissions::setPermission(std::string const& accountId, int level) {
  if (accountId.empty()) throw Exception("ActorPermission::setPermission: Invalid 'accountId' parameter.", -1);
  if (level < 0 || level > 3) throw Exception("ActorPermission::setPermission: Invalid 'permissions' parameter.", -1);
  // insert() does not replace: an account already listed keeps its level until removePermission()
  // takes it out.
  m_record->permissions.insert(std::make_pair(accountId, level));
}

void Messaging::ActorPermissions::removePermission(std::string const& accountId) {
  if (accountId.empty()) throw Exception("ActorPermission::removePermission: Invalid 'accountId' parameter.", -1);
  // Erasing an account that is not listed does nothing.
  m_record->permissions.erase(accountId);
}

// The reference points into this object's Record: it shows later changes and must not outlive the
// object.
std::map<std::string, int> const& Messaging::ActorPermissions::getPermissions() const {
  return m_record->permissions;
}

struct Messaging::ActorInfo::Record {
  std::map<std::string, std::string> relations;
  std::map<std::string, std::string> properties;
  ActorPermissions permissions;
  std::string ownerAccountId;
  std::string metadata;
  // The initialiser matters for the default constructor, where new Record would otherwise leave
  // the int indeterminate.
  int messageCount = 0;
};

Messaging::ActorInfo::ActorInfo() : m_record(new Record) {}

// The parameters start with the owner, but the braces follow Record's order, with the owner
// fourth. Owner and metadata are both strings, so a mix-up would compile.
Messaging::ActorInfo::ActorInfo(std::string const& ownerAccountId, std::map<std::string, std::string> const& relations,
                                std::map<std::string, std::string> const& properties,
                                ActorPermissions const& permissions, std::string const& metadata, int messageCount)
    : m_record(new Record{relations, properties, permissions, ownerAccountId, metadata, messageCount}) {}

Messaging::ActorInfo::ActorInfo(ActorInfo const& other) : m_record(new Record(*other.m_record)) {}

Messaging::ActorInfo& Messaging::ActorInfo::operator=(ActorInfo const& other) {
  *m_record = *other.m_record;
  return *this;
}

Messaging::ActorInfo::~ActorInfo() { delete m_record; }

// The getters returning references expose the Record directly; assigning to this ActorInfo changes
// what they show, and destroying it leaves them dangling.
std::map<std::string, std::string> const& Messaging::ActorInfo::getRelations() const { return m_record->relations; }
std::map<std::string, std::string> const& Messaging::ActorInfo::getProperties() const { return m_record->properties; }
Messaging::ActorPermissions const& Messaging::ActorInfo::getPermissions() const { return m_record->permissions; }
std::string const& Messaging::ActorInfo::getOwnerAccountId() const { return m_record->ownerAccountId; }
std::string const& Messaging::ActorInfo::getMetadata() const { return m_record->metadata; }
int Messaging::ActorInfo::getMessageCount() const { return m_record->messageCount; }

// Nothing is checked here; an empty cursor and an amount of 0 are accepted, and RequestsToJson()
// leaves both out.
Messaging::FetchRequest::FetchRequest(ActorHandle const& actorHandle, std::string const& cursor,
                                      FetchDirection direction, uint32_t amount)
    : m_actorHandle(actorHandle), m_cursor(cursor), m_direction(direction), m_amount(amount) {}

// fetchManyResponseFromJson() passes the reply's "errorCode" text as errorMessage, or an empty
// string when there is none.
Messaging::FetchResponse::FetchResponse(ActorHandle const& actorHandle, std::vector<Message> const& messages,
                                        std::string const& errorMessage)
    : m_actorHandle(actorHandle), m_messages(messages), m_errorMessage(errorMessage) {}

}  // namespace vnt
