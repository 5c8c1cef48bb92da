#pragma once

#include <atomic>
#include <cstdint>

namespace lang {

class Object;

namespace detail {
// Weak-reference token: room kept for it, nothing creates one.
struct Token {
  int32_t m_count;
  Object* m_object;
  void release();
};
}  // namespace detail

// Base of shared objects with an intrusive reference count. A new object has
// count 0; the lang::Ptr that takes it first raises it to 1, and the release that
// brings it back to 0 deletes the object at once, on that thread. The count is
// atomic (relaxed increments, acquire-release decrements) because pointer copies
// cross threads with worker bodies.
class Object {
 public:
  Object() noexcept : m_refs(0), m_token(nullptr) {}
  Object(Object const&) noexcept : m_refs(0), m_token(nullptr) {}
  Object& operator=(Object const&) noexcept { return *this; }
  virtual ~Object();

  void addReference() const noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t referenceCount() const noexcept { return m_refs.load(std::memory_order_acquire); }

 private:
  mutable std::atomic<int32_t> m_refs;
  detail::Token* m_token;
};

}  // namespace lang
