/*
 * Finds properties by name and type, and attaches them from their records alone. Each record holds
 * a type name and an offset; declared properties live inside the object, dynamic ones in separate
 * storage. Attaching turns the type name back into a typed call through a static table.
 */
#include "lang/PropertyObject.h"

#include <cstring>

#include "lang/Exception.h"
#include "lang/Format.h"

namespace lang {

namespace {

using AttachFunction = void (*)(void*);

template <class T>
void attachIfDetached(void* address) {
  auto* property = static_cast<Property<T, ValueAccessorModifier<T>>*>(address);
  if (!property->isAttached()) property->attach();
}

struct TypeAttacher {
  char const* type;
  AttachFunction attach;
};

// The table key is the type's spelling in the list, so a record's type string must match it
// exactly.
#define LANG_PROPERTY_ATTACHER(T) {#T, &attachIfDetached<T>},
TypeAttacher const s_attachers[] = {LANG_PROPERTY_VALUE_TYPES(LANG_PROPERTY_ATTACHER)};
#undef LANG_PROPERTY_ATTACHER

}  // namespace

PropertyObject::PropertyObject() : m_attached(false) {}

PropertyObject::~PropertyObject() = default;

PropertyObject::RecordMap const& PropertyObject::getPropertyRecords() const {
  static RecordMap const* const s_none = new RecordMap;  // never destroyed: outlives every container
  return *s_none;
}

PropertyObject::RecordMap const& PropertyObject::getDynamicPropertyRecords() const { return m_dynamicRecords; }

// Declared properties win over dynamic ones of the same name. The record's offset is a byte
// distance from this object for a declared property, but an index into m_dynamicStorage for a
// dynamic one. The caller gets an untyped address, so the type comparison must come before it.
void* PropertyObject::findProperty(std::string const& name, char const* type) const {
  Record const* record = nullptr;
  bool dynamic = false;
  RecordMap const& declared = getPropertyRecords();
  auto it = declared.find(name);
  if (it != declared.end()) {
    record = &it->second;
  } else {
    RecordMap const& dynamics = getDynamicPropertyRecords();
    auto dit = dynamics.find(name);
    if (dit == dynamics.end()) throw Exception(Format("Property \"{0}\" not found", name));
    record = &dit->second;
    dynamic = true;
  }
  if (std::strcmp(type, record->type) != 0)
    throw Exception(Format("Property \"{0}\" type mismatch. Requested \"{1}\", actual \"{2}\"", name, type,
                           record->type));
  if (dynamic) return m_dynamicStorage.at(static_cast<size_t>(record->offset))->address();
  return const_cast<char*>(reinterpret_cast<char const*>(this)) + record->offset;
}

void PropertyObject::throwAlreadyRegistered(std::string const& name) {
  throw Exception(Format("Property \"{0}\" already registered", name));
}

void PropertyObject::attachAt(char const* type, void* address) {
  for (TypeAttacher const& attacher : s_attachers) {
    if (std::strcmp(attacher.type, type) == 0) {
      attacher.attach(address);
      return;
    }
  }
  LANG_ASSERT_TEXT(false, "property of unknown type");
}

// The flag is set before the loops, so a repeated or nested call returns at once. Properties that
// are already attached are left alone.
void PropertyObject::attach() {
  if (m_attached) return;
  m_attached = true;
  for (auto const& entry : getPropertyRecords())
    attachAt(entry.second.type, const_cast<char*>(reinterpret_cast<char const*>(this)) + entry.second.offset);
  for (auto const& entry : m_dynamicRecords)
    attachAt(entry.second.type, m_dynamicStorage[static_cast<size_t>(entry.second.offset)]->address());
}

}  // namespace lang
