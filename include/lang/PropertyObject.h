#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lang/Property.h"

namespace lang {

// A container of named typed properties. Code finds a property by name and reads or
// sets it with a value type that must match the type it was made with; a mismatch,
// an unknown name and a second registration of a dynamic name throw lang::Exception.
//
// Two kinds of property:
// - class-declared: members of a derived class, listed in the table that its
//   getPropertyRecords() returns (offsets from the start of this PropertyObject,
//   see recordOf());
// - dynamic: made at run time by registerProperty, owned by the container, never
//   moved, removed or renamed until the container is destroyed.
// A name present in both tables reaches the class-declared property.
//
// Threads: a container and its properties belong to one thread at a time.
class PropertyObject {
 public:
  struct Record {
    char const* type;  // static type text, compared by content
    int32_t offset;    // class-declared: byte offset; dynamic: position in the store
    Record() : type(nullptr), offset(-1) {}
    Record(char const* type, int offset) : type(type), offset(offset) {}
  };
  using RecordMap = std::map<std::string, Record>;

  // Empty and detached.
  PropertyObject();
  virtual ~PropertyObject();
  PropertyObject(PropertyObject const&) = delete;
  PropertyObject& operator=(PropertyObject const&) = delete;

  // The class-declared properties; the base class has none. The table must live at
  // least as long as the container.
  virtual RecordMap const& getPropertyRecords() const;
  virtual RecordMap const& getDynamicPropertyRecords() const;

  // Adds a dynamic property holding a copy of `initial`; on an attached container it
  // is attached at once and announces its initial value.
  template <class T>
  void registerProperty(std::string const& name, T const& initial);

  // The property itself, mutable even through a const container.
  template <class T>
  Property<T, ValueAccessorModifier<T>>& getProperty(std::string const& name) const;

  template <class T>
  T const& getValue(std::string const& name) const {
    return getProperty<T>(name).get();
  }

  // Attaches the container: every property it holds that is still detached is
  // attached now (announcing its value once, class-declared ones in name order,
  // then dynamic ones in name order), and later registrations are attached as they
  // come. Attaching again does nothing.
  void attach();
  bool isAttached() const { return m_attached; }

 protected:
  // The record of a class-declared property that is a member of this object.
  template <class T>
  Record recordOf(Property<T, ValueAccessorModifier<T>> const& member) const {
    return Record(detail::TypeString<T>::toTypeStringFromProperty(),
                  static_cast<int>(reinterpret_cast<char const*>(&member) - reinterpret_cast<char const*>(this)));
  }

 private:
  // A dynamic property with its type erased, so that the store owns all types.
  struct DynamicSlot {
    virtual ~DynamicSlot() = default;
    virtual void* address() = 0;
  };
  template <class T>
  struct DynamicProperty : DynamicSlot {
    explicit DynamicProperty(T const& value) : property(value) {}
    void* address() override { return &property; }
    Property<T, ValueAccessorModifier<T>> property;
  };

  // Throws "Property \"{0}\" not found" unless the name is held, and the type-mismatch
  // message unless its type is `type`; returns the property's address.
  void* findProperty(std::string const& name, char const* type) const;
  [[noreturn]] static void throwAlreadyRegistered(std::string const& name);
  // Attaches the detached property of type text `type` at `address`.
  static void attachAt(char const* type, void* address);

  std::vector<std::unique_ptr<DynamicSlot>> m_dynamicStorage;
  RecordMap m_dynamicRecords;
  bool m_attached;
};

template <class T>
void PropertyObject::registerProperty(std::string const& name, T const& initial) {
  if (m_dynamicRecords.count(name)) throwAlreadyRegistered(name);
  std::unique_ptr<DynamicProperty<T>> slot(new DynamicProperty<T>(initial));
  Property<T, ValueAccessorModifier<T>>& property = slot->property;
  m_dynamicStorage.push_back(std::move(slot));
  m_dynamicRecords[name] =
      Record(detail::TypeString<T>::toTypeStringFromProperty(), static_cast<int>(m_dynamicStorage.size() - 1));
  if (m_attached) property.attach();
}

template <class T>
Property<T, ValueAccessorModifier<T>>& PropertyObject::getProperty(std::string const& name) const {
  return *static_cast<Property<T, ValueAccessorModifier<T>>*>(
      findProperty(name, detail::TypeString<T>::toTypeStringFromProperty()));
}

}  // namespace lang
