#pragma once

#include "lang/Assert.h"
#include "lang/Object.h"

namespace lang {

// Intrusive shared pointer over lang::Object. Every copy takes a reference; there
// are no move operations, so moving copies too.
template <class T>
class Ptr {
 public:
  Ptr() noexcept : m_ptr(nullptr) {}
  Ptr(T* p) noexcept : m_ptr(p) {  // NOLINT(google-explicit-constructor)
    if (m_ptr) static_cast<Object const*>(m_ptr)->addReference();
  }
  Ptr(Ptr const& other) noexcept : Ptr(other.m_ptr) {}
  template <class U>
  Ptr(Ptr<U> const& other) noexcept : Ptr(other.ptr()) {}  // NOLINT
  ~Ptr() {
    if (m_ptr) static_cast<Object const*>(m_ptr)->release();
  }

  Ptr& operator=(Ptr const& other) {
    Ptr tmp(other);
    swap(tmp);
    return *this;
  }
  Ptr& operator=(T* p) {
    Ptr tmp(p);
    swap(tmp);
    return *this;
  }
  void swap(Ptr& other) noexcept {
    T* t = m_ptr;
    m_ptr = other.m_ptr;
    other.m_ptr = t;
  }

  T* operator->() const {
    LANG_ASSERT(m_ptr);
    return m_ptr;
  }
  T& operator*() const {
    LANG_ASSERT(m_ptr);
    return *m_ptr;
  }
  operator T*() const noexcept { return m_ptr; }  // NOLINT(google-explicit-constructor)
  T* ptr() const noexcept { return m_ptr; }

 private:
  T* m_ptr;
};

}  // namespace lang
