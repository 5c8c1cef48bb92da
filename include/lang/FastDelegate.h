/*
 * Provides copyable callbacks that hold either a free function or an object with a member function
 * behind one call syntax. Binding happens where the target's exact type is known: it saves the
 * pointer's bytes and picks a trampoline instantiated for that type. Calling casts the trampoline
 * back to the delegate's signature, and the trampoline rebuilds the pointer from the bytes and
 * calls it. The numbered and signature-style classes add only constructors and assignment over
 * this shared base. Objects are held by raw pointer, so they must outlive every call.
 */
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

namespace lang {

// Stored form of a delegate: the object pointer and the function. The function
// field holds a typed trampoline plus the raw bytes of the bound member-function
// (or free-function) pointer, so any target is called without allocation and
// without relying on the member-pointer layout.
class DelegateMemento {
 public:
  DelegateMemento() noexcept { clear(); }
  void clear() noexcept {
    m_pthis = nullptr;
    m_stub = nullptr;
    // Shorter pointers leave a zero tail: with 8-byte pointers, a free function fills 8 of the 16
    // bytes.
    std::memset(m_fn, 0, sizeof m_fn);
  }
  // Both fields must be null, so a member function bound to a null object does not count as empty.
  bool operator!() const noexcept { return m_pthis == nullptr && m_stub == nullptr; }
  bool empty() const noexcept { return !*this; }
  // The three fields belong together, since the trampoline reads the bytes as one exact pointer
  // type. Copy only between delegates of the same signature, because the call casts the trampoline
  // to its own.
  void SetMementoFrom(DelegateMemento const& other) noexcept {
    m_pthis = other.m_pthis;
    m_stub = other.m_stub;
    std::memcpy(m_fn, other.m_fn, sizeof m_fn);
  }

 protected:
  static constexpr std::size_t kFunctionBytes = 2 * sizeof(void*);
  void* m_pthis;
  void (*m_stub)();  // type-erased trampoline; cast back by ClosurePtr
  alignas(void*) unsigned char m_fn[kFunctionBytes];
};

namespace detail {

template <class R, class... P>
class ClosurePtr : public DelegateMemento {
 public:
  using Stub = R (*)(DelegateMemento const&, void*, P...);

  template <class X, class Method>
  void bindMember(X* object, Method method) noexcept {
    // Method pointers wider than two data pointers are rejected at compile time instead of
    // overrunning m_fn.
    static_assert(sizeof(Method) <= kFunctionBytes, "member function pointer too large");
    clear();
    m_pthis = static_cast<void*>(object);
    std::memcpy(m_fn, &method, sizeof method);
    m_stub = reinterpret_cast<void (*)()>(static_cast<Stub>(&invokeMember<X, Method>));
  }

  void bindStatic(R (*function)(P...)) noexcept {
    clear();
    // A null function leaves the delegate cleared, so it tests as empty.
    if (!function) return;
    std::memcpy(m_fn, &function, sizeof function);
    // The object pointer carries the function's address, as the stored form says.
    std::memcpy(&m_pthis, &function, sizeof function);
    m_stub = reinterpret_cast<void (*)()>(static_cast<Stub>(&InvokeStaticFunction));
  }

  // Passes this memento along so that the trampoline reads the bytes of the copy being called. The
  // trampoline is not checked for null: calling an empty delegate is undefined.
  R call(P... args) const {
    return reinterpret_cast<Stub>(m_stub)(*this, m_pthis, std::forward<P>(args)...);
  }

  static R InvokeStaticFunction(DelegateMemento const& self, void*, P... args) {
    R (*function)(P...);
    // The cast to ClosurePtr is needed for access to the protected m_fn; it holds because call
    // passes its own object.
    std::memcpy(&function, static_cast<ClosurePtr const&>(self).m_fn, sizeof function);
    return function(std::forward<P>(args)...);
  }

 private:
  template <class X, class Method>
  static R invokeMember(DelegateMemento const& self, void* object, P... args) {
    Method method;
    std::memcpy(&method, static_cast<ClosurePtr const&>(self).m_fn, sizeof method);
    return (static_cast<X*>(object)->*method)(std::forward<P>(args)...);
  }
};

// Common operations of every delegate arity.
template <class R, class... P>
class DelegateBase {
 public:
  DelegateBase() noexcept = default;
  DelegateBase(R (*function)(P...)) noexcept { bind(function); }  // NOLINT
  template <class X, class Y>
  DelegateBase(X* object, R (Y::*method)(P...)) noexcept {
    bind(object, method);
  }
  template <class X, class Y>
  DelegateBase(X* object, R (Y::*method)(P...) const) noexcept {
    bind(object, method);
  }

  void bind(R (*function)(P...)) noexcept { m_closure.bindStatic(function); }
  template <class X, class Y>
  void bind(X* object, R (Y::*method)(P...)) noexcept {
    // The object is converted to the method's class before its type is erased, because the
    // trampoline casts the void pointer straight back to that class. If Y is a base at offset 8
    // within X, the stored address is the object's plus 8.
    m_closure.template bindMember<Y>(static_cast<Y*>(object), method);
  }
  template <class X, class Y>
  void bind(X* object, R (Y::*method)(P...) const) noexcept {
    m_closure.template bindMember<Y const>(static_cast<Y const*>(object), method);
  }

  DelegateBase& operator=(R (*function)(P...)) noexcept {
    bind(function);
    return *this;
  }
  void clear() noexcept { m_closure.clear(); }
  bool empty() const noexcept { return m_closure.empty(); }
  bool operator!() const noexcept { return m_closure.empty(); }
  explicit operator bool() const noexcept { return !m_closure.empty(); }

  // Test for empty before calling. By-value arguments are moved at each hop to the target, so
  // move-only types work; references stay references.
  R operator()(P... args) const { return m_closure.call(std::forward<P>(args)...); }

  DelegateMemento const& GetMemento() const noexcept { return m_closure; }

 protected:
  ClosurePtr<R, P...> m_closure;
};

}  // namespace detail

// The result type comes last and defaults to void, the reverse of DelegateBase: FastDelegate2<int,
// float, bool> takes an int and a float and returns bool.
template <class P1, class R = void>
class FastDelegate1 : public detail::DelegateBase<R, P1> {
 public:
  using detail::DelegateBase<R, P1>::DelegateBase;
  using detail::DelegateBase<R, P1>::operator=;
};

template <class P1, class P2, class R = void>
class FastDelegate2 : public detail::DelegateBase<R, P1, P2> {
 public:
  using detail::DelegateBase<R, P1, P2>::DelegateBase;
  using detail::DelegateBase<R, P1, P2>::operator=;
};

template <class P1, class P2, class P3, class P4, class R = void>
class FastDelegate4 : public detail::DelegateBase<R, P1, P2, P3, P4> {
 public:
  using detail::DelegateBase<R, P1, P2, P3, P4>::DelegateBase;
  using detail::DelegateBase<R, P1, P2, P3, P4>::operator=;
};

// Signature-style delegate: derives from the numbered class of its arity.
template <class Signature>
class FastDelegate;

// Only signatures of one, two or four parameters have a specialisation; another arity names an
// incomplete type.
template <class R, class P1>
class FastDelegate<R(P1)> : public FastDelegate1<P1, R> {
 public:
  using FastDelegate1<P1, R>::FastDelegate1;
  using FastDelegate1<P1, R>::operator=;
  // Inherited constructors do not include the default one, and the converting constructor below
  // suppresses the implicit one.
  FastDelegate() noexcept = default;
  FastDelegate(FastDelegate1<P1, R> const& other) noexcept : FastDelegate1<P1, R>(other) {}  // NOLINT
};

template <class R, class P1, class P2>
class FastDelegate<R(P1, P2)> : public FastDelegate2<P1, P2, R> {
 public:
  using FastDelegate2<P1, P2, R>::FastDelegate2;
  using FastDelegate2<P1, P2, R>::operator=;
  FastDelegate() noexcept = default;
  FastDelegate(FastDelegate2<P1, P2, R> const& other) noexcept  // NOLINT
      : FastDelegate2<P1, P2, R>(other) {}
};

template <class R, class P1, class P2, class P3, class P4>
class FastDelegate<R(P1, P2, P3, P4)> : public FastDelegate4<P1, P2, P3, P4, R> {
 public:
  using FastDelegate4<P1, P2, P3, P4, R>::FastDelegate4;
  using FastDelegate4<P1, P2, P3, P4, R>::operator=;
  FastDelegate() noexcept = default;
  FastDelegate(FastDelegate4<P1, P2, P3, P4, R> const& other) noexcept  // NOLINT
      : FastDelegate4<P1, P2, P3, P4, R>(other) {}
};

// X and Y are deduced separately because the address of an inherited method has the base class's
// type, which may differ from the object's.
template <class X, class Y, class R, class P1, class P2>
FastDelegate<R(P1, P2)> MakeDelegate2(X* object, R (Y::*method)(P1, P2)) {
  return FastDelegate<R(P1, P2)>(object, method);
}
template <class X, class Y, class R, class P1, class P2>
FastDelegate<R(P1, P2)> MakeDelegate2(X* object, R (Y::*method)(P1, P2) const) {
  return FastDelegate<R(P1, P2)>(object, method);
}

}  // namespace lang
