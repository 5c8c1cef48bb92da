/*
 * Wraps std::atomic behind its own memory_order enum, offering loads and stores for every type and
 * arithmetic for integers other than bool. A call enters through atomic_base and passes to
 * atomic_storage, where the order is translated and, for loads and stores, adjusted to one the
 * operation accepts. The atomic template picks its base from the type; after construction, its
 * operations are sequentially consistent unless the caller names another order.
 */
#pragma once

#include <atomic>
#include <type_traits>

namespace lang {

enum memory_order {
  memory_order_relaxed = 0,
  memory_order_consume = 1,
  memory_order_acquire = 2,
  memory_order_release = 3,
  memory_order_acq_rel = 4,
  memory_order_seq_cst = 5
};

namespace detail {

// Consume is strengthened to acquire, and a value outside the enum falls to the default, the
// strongest order.
constexpr std::memory_order ord_translate(lang::memory_order order) {
  switch (order) {
    case memory_order_relaxed: return std::memory_order_relaxed;
    case memory_order_consume: return std::memory_order_acquire;
    case memory_order_acquire: return std::memory_order_acquire;
    case memory_order_release: return std::memory_order_release;
    case memory_order_acq_rel: return std::memory_order_acq_rel;
    default: return std::memory_order_seq_cst;
  }
}

// Loads and stores may not take acquire-release / release orders respectively.
constexpr std::memory_order load_order(lang::memory_order order) {
  std::memory_order o = ord_translate(order);
  return (o == std::memory_order_release || o == std::memory_order_acq_rel) ? std::memory_order_acquire : o;
}
// Consume has already become acquire here, so a store requested with consume, acquire or acq_rel
// ends up as release.
constexpr std::memory_order store_order(lang::memory_order order) {
  std::memory_order o = ord_translate(order);
  return (o == std::memory_order_acquire || o == std::memory_order_acq_rel) ? std::memory_order_release : o;
}

template <class T>
class atomic_storage {
 public:
  // Relaxed is enough because the constructor calls this before the object is shared; handing the
  // object to another thread needs its own synchronisation.
  void init(T value) volatile { m_value.store(value, std::memory_order_relaxed); }
  T load(lang::memory_order order) const volatile { return m_value.load(load_order(order)); }
  void store(T value, lang::memory_order order) volatile { m_value.store(value, store_order(order)); }
  T fetch_add(T value, lang::memory_order order) volatile { return m_value.fetch_add(value, ord_translate(order)); }
  T fetch_sub(T value, lang::memory_order order) volatile { return m_value.fetch_sub(value, ord_translate(order)); }

 private:
  std::atomic<T> m_value;
};

}  // namespace detail

template <class T, int Category>
class atomic_base;

template <class T>
class atomic_base<T, 0> {
 public:
  T load(memory_order order = memory_order_seq_cst) const volatile { return m_storage.load(order); }
  void store(T value, memory_order order = memory_order_seq_cst) volatile { m_storage.store(value, order); }
  operator T() const volatile { return load(memory_order_seq_cst); }  // NOLINT

 protected:
  detail::atomic_storage<T> m_storage;
};

template <class T>
class atomic_base<T, 1> : public atomic_base<T, 0> {
 public:
  T fetch_add(T value, memory_order order = memory_order_seq_cst) volatile {
    return this->m_storage.fetch_add(value, order);
  }
  T fetch_sub(T value, memory_order order = memory_order_seq_cst) volatile {
    return this->m_storage.fetch_sub(value, order);
  }
  // fetch_add returns the old value, so one is added again: from 4 this returns 5, while the
  // postfix form returns 4.
  T operator++() volatile { return fetch_add(1, memory_order_seq_cst) + 1; }
  T operator++(int) volatile { return fetch_add(1, memory_order_seq_cst); }
  T operator--(int) volatile { return fetch_sub(1, memory_order_seq_cst); }
};

// Atomic variable for flags, small counters and state codes shared between threads.
template <class T>
class atomic : public atomic_base<T, (std::is_integral_v<T> && !std::is_same_v<T, bool>) ? 1 : 0> {
 public:
  atomic(T value) { this->m_storage.init(value); }  // NOLINT(google-explicit-constructor)
  atomic(atomic const&) = delete;
  // Assigning one atomic to another does not compile; the caller has to load the value first, as a
  // separate step.
  atomic& operator=(atomic const&) = delete;
  atomic& operator=(T value) {
    this->store(value, memory_order_seq_cst);
    return *this;
  }
};

}  // namespace lang
