/*
 * Owns one object through a raw pointer and hands it to a freshly made deleter D on destruction or
 * replacement. Moves empty the source through release() before the target stores the pointer, so
 * only the target deletes it.
 */
#pragma once

#include "lang/Assert.h"

namespace lang {

namespace detail {
template <class T>
struct default_delete {
  // Uses plain delete, so the pointer must come from a single-object new, not new[].
  void operator()(T* p) const {
    if (p) delete p;
  }
};
}  // namespace detail

template <class T, class D>
class unique_base {
 public:
  unique_base() noexcept : m_pointer(nullptr) {}
  explicit unique_base(T* p) noexcept : m_pointer(p) {}

 protected:
  T* m_pointer;
};

// Single-owner pointer: no copy; ownership moves by move construction or
// assignment only.
template <class T, class D = detail::default_delete<T>>
class unique_ptr : public unique_base<T, D> {
 public:
  unique_ptr() noexcept = default;
  explicit unique_ptr(T* p) noexcept : unique_base<T, D>(p) {}
  unique_ptr(unique_ptr&& other) noexcept : unique_base<T, D>(other.release()) {}
  unique_ptr(unique_ptr const&) = delete;
  unique_ptr& operator=(unique_ptr const&) = delete;
  // Runs D on null too, as after a move, so a custom D must accept null.
  ~unique_ptr() { D()(this->m_pointer); }

  unique_ptr& operator=(unique_ptr&& other) noexcept {
    if (&other != this) reset(other.release());
    return *this;
  }

  T* operator->() const {
    LANG_ASSERT(this->m_pointer);
    return this->m_pointer;
  }
  T& operator*() const {
    LANG_ASSERT(this->m_pointer);
    return *this->m_pointer;
  }
  T* get() const noexcept { return this->m_pointer; }
  T* release() noexcept {
    T* p = this->m_pointer;
    this->m_pointer = nullptr;
    return p;
  }
  // Stores `p` before deleting the old object, so a destructor that reaches back here sees the new
  // pointer. `p` must not be the pointer already held.
  void reset(T* p = nullptr) {
    T* old = this->m_pointer;
    this->m_pointer = p;
    D()(old);
  }
  explicit operator bool() const noexcept { return this->m_pointer != nullptr; }
};

}  // namespace lang
