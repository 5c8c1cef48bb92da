#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/Assert.h"
#include "lang/Event.h"
#include "lang/FastDelegate.h"
#include "lang/ScopeExit.h"

// Typed observable values. A property holds one value of one of seventeen value
// types; once attached it announces every real change, first to its change
// delegate, then to the listeners of its type's CHANGED event sourced at it:
//
//   auto link = lang::event::listen(lang::Property<int>::CHANGED(p),
//       [](lang::Property<int>& p, int const& previous) { ... });
//
// Threads: a property, its listeners and its delegate belong to one thread at a
// time; the thread that sets the property runs the whole announcement.

// The seventeen value types, in the order in which their CHANGED events are made.
#define LANG_PROPERTY_VALUE_TYPES(X)                                                                      \
  X(bool) X(char) X(signed char) X(unsigned char) X(short) X(unsigned short) X(int) X(unsigned int)       \
  X(long) X(unsigned long) X(long long) X(unsigned long long) X(float) X(double) X(long double)           \
  X(std::string) X(std::vector<std::string>)

namespace lang {

// The value policy: stores the value, with no check and no notification.
template <class T>
class ValueAccessorModifier {
 public:
  explicit ValueAccessorModifier(T const& value) : m_value(value) {}
  T const& get() const { return m_value; }
  void set(T const& value) { m_value = value; }

 private:
  T m_value;
};

// Text name of a value type ("int", "std::string", ...); static text. Defined for
// the seventeen value types only.
template <class T>
struct TypeStringHelper;

#define LANG_PROPERTY_TYPE_STRING(T) \
  template <>                        \
  struct TypeStringHelper<T> {       \
    static char const* apply() { return #T; } \
  };
LANG_PROPERTY_VALUE_TYPES(LANG_PROPERTY_TYPE_STRING)
#undef LANG_PROPERTY_TYPE_STRING

template <class T>
char const* toTypeString() {
  return TypeStringHelper<T>::apply();
}

namespace detail {
template <class T>
struct TypeString {
  static char const* toTypeStringFromProperty() { return toTypeString<T>(); }
};
}  // namespace detail

template <class T, class Policy = ValueAccessorModifier<T>>
class Property : public Policy {
 public:
  enum Flags : uint32_t { ATTACHED = 1, EMITTING = 2 };
  using ChangeDelegate = FastDelegate<void(Property&)>;
  // Listeners get the property (already holding the new value) and the previous value.
  using ChangedEvent = event::SourcedEvent<void(Property&, T const&)>;

  // Shared by every property of the type; listen on CHANGED(property).
  static ChangedEvent CHANGED;

  // Detached: announces nothing until attach().
  explicit Property(T const& value) : Policy(value), m_flags(0) {}
  Property(Property const&) = delete;
  Property& operator=(Property const&) = delete;

  T const& get() const { return Policy::get(); }

  // Detached: stores. Attached: stores and announces when the value differs by the
  // type's own equality (so +0.0 equals -0.0, and a NaN always differs).
  void set(T const& value) {
    if (!(m_flags & ATTACHED)) {
      Policy::set(value);
      return;
    }
    if (value == Policy::get()) return;
    T const previous(Policy::get());
    Policy::set(value);
    emitChanged(previous);
  }

  // Switches announcements on, and announces the current value once (as both the
  // new and the previous value). Only once per property.
  void attach() {
    LANG_ASSERT_TEXT(!(m_flags & ATTACHED), "!(m_flags & ATTACHED)");
    m_flags |= ATTACHED;
    T const current(Policy::get());
    emitChanged(current);
  }

  bool isAttached() const { return (m_flags & ATTACHED) != 0; }

  // A change made while this property's own announcement runs is stored by set()
  // but not announced: the dispatcher forbids a nested call of the same event.
  void emitChanged(T const& previous) {
    if (m_flags & EMITTING) return;
    m_flags |= EMITTING;
    auto guard = ScopeHelper() += [this] { m_flags &= ~static_cast<uint32_t>(EMITTING); };
    if (m_changeDelegate) m_changeDelegate(*this);
    event::call(CHANGED(*this), *this, previous);
  }

  // Runs before the CHANGED listeners; an empty delegate removes it.
  void setChangeDelegate(ChangeDelegate const& delegate) { m_changeDelegate = delegate; }

 private:
  uint32_t m_flags;
  ChangeDelegate m_changeDelegate;
};

// The CHANGED events are defined once, in table order, in source/lang/Property.cpp.
#define LANG_PROPERTY_DECLARE_CHANGED(T) \
  template <>                            \
  Property<T, ValueAccessorModifier<T>>::ChangedEvent Property<T, ValueAccessorModifier<T>>::CHANGED;
LANG_PROPERTY_VALUE_TYPES(LANG_PROPERTY_DECLARE_CHANGED)
#undef LANG_PROPERTY_DECLARE_CHANGED

}  // namespace lang
