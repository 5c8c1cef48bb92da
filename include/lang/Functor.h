#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lang {

// Abstract bound call: no arguments, no result.
class FuncBase {
 public:
  virtual void operator()() = 0;
  virtual FuncBase* clone() const = 0;
  virtual ~FuncBase() = default;
};

// A callable with its stored values. A member function's first stored value is the
// object pointer. Each stored value is passed as an lvalue: a reference parameter
// sees the stored copy, a by-value parameter gets a fresh copy.
template <class F, class... V>
class FuncN final : public FuncBase {
 public:
  template <class G, class... A>
  explicit FuncN(G&& f, A&&... values)
      : m_function(std::forward<G>(f)), m_values(std::forward<A>(values)...) {}
  void operator()() override {
    std::apply([this](V&... v) { std::invoke(m_function, v...); }, m_values);
  }
  FuncBase* clone() const override { return new FuncN(*this); }

 private:
  F m_function;
  std::tuple<V...> m_values;
};

// Owning, copyable, type-erased call. Always holds a call.
class Functor {
 public:
  // A function object, copied in.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Functor> &&
                                              !std::is_member_function_pointer_v<std::decay_t<F>>>>
  Functor(F function)  // NOLINT(google-explicit-constructor)
      : m_func(new FuncN<std::decay_t<F>>(std::move(function))) {}

  // A free function with its argument values.
  template <class R, class... P, class A1, class... A>
  Functor(R (*function)(P...), A1 a1, A... a)
      : m_func(new FuncN<R (*)(P...), std::decay_t<A1>, std::decay_t<A>...>(function, std::move(a1),
                                                                          std::move(a)...)) {}

  // A member function, its object pointer (possibly of a derived class) and argument values.
  template <class R, class C, class... P, class T0, class... A>
  Functor(R (C::*method)(P...), T0 object, A... a)
      : m_func(new FuncN<R (C::*)(P...), T0, std::decay_t<A>...>(method, std::move(object),
                                                                  std::move(a)...)) {}
  template <class R, class C, class... P, class T0, class... A>
  Functor(R (C::*method)(P...) const, T0 object, A... a)
      : m_func(new FuncN<R (C::*)(P...) const, T0, std::decay_t<A>...>(method, std::move(object),
                                                                        std::move(a)...)) {}

  Functor(Functor const& other) : m_func(other.m_func->clone()) {}
  Functor& operator=(Functor const&) = delete;
  ~Functor() { delete m_func; }

  void operator()() { (*m_func)(); }

  // Adapter used for function objects: calls the stored object.
  template <class F>
  static void invoke(F& function) {
    function();
  }

 private:
  FuncBase* m_func;
};

}  // namespace lang
