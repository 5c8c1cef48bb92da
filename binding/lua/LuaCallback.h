#pragma once

// The bridge from Lua values to native callbacks: a wrapper stores a script's value as
// a registry reference (LuaFuncRef) inside a callback object (LuaCallbackFunction),
// which the SDK keeps in its std::function slots and calls later on the host's thread.
//
// Threads: a callback is called only on the host's thread (inside
// vnt::Application::update, or inside the wrapper that raised it). Copies may be made
// and dropped on any thread; the registry reference is released on the host's thread,
// through the deferred-call queue when the last copy goes elsewhere.
//
// Closed states: a state token, owned by the Lua state that opened the module, is
// marked when the host closes that state. A callback of a closed state is dropped
// instead of called, and its reference is forgotten instead of released.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "binding/lua/LuaRuntime.h"
#include "vnt/User.h"

namespace vnt {
namespace lua {

// The thread callbacks run on (the one that opened the module, or a thread of the
// token's own when that was a coroutine), and whether the host has closed the state.
struct StateToken {
  explicit StateToken(lua_State* state) : L(state), closed(false) {}
  lua_State* const L;
  std::atomic<bool> closed;
};

// The token of the state that `L` belongs to (made on first use).
std::shared_ptr<StateToken> stateToken(lua_State* L);

// One Lua value held in the Lua registry.
struct SWIGLUA_REF {
  lua_State* L;
  int ref;  // LUA_NOREF (-2) and LUA_REFNIL (-1) need no release
};

void swiglua_ref_set(SWIGLUA_REF* ref, lua_State* L, int index);
void swiglua_ref_get(SWIGLUA_REF* ref);
void swiglua_ref_clear(SWIGLUA_REF* ref);

// The holder shared by every copy of one callback object. It releases its reference
// when destroyed: at once on the host's thread, else through the deferred-call queue.
class LuaFuncRef {
 public:
  LuaFuncRef();
  ~LuaFuncRef();
  LuaFuncRef(LuaFuncRef const&) = delete;
  LuaFuncRef& operator=(LuaFuncRef const&) = delete;

  // Stores the value at `index` of `L`. The callback then runs on the token's thread,
  // never on a coroutine (it may be suspended or dead by the time it is called).
  void set(lua_State* L, int index);
  // The state to call on, or null when there is none or the host has closed it.
  lua_State* state() const;
  // Pushes the value onto state().
  void push();

 private:
  SWIGLUA_REF m_ref;
  std::shared_ptr<StateToken> m_token;
  std::thread::id m_hostThread;
};

// One call of a callback object. runCallback performs every step that can raise a Lua
// error (allocations included) under lua_cpcall, since a raise outside it would jump
// over the native frames that called the callback.
struct CallbackCall {
  LuaFuncRef* ref = nullptr;
  int argumentCount = 0;
  int resultCount = 0;  // 0 or 1
  void const* arguments = nullptr;
  void (*pushArguments)(lua_State*, void const*) = nullptr;  // may throw
  bool result = false;  // Lua's truth of the one result
};

// Calls `call` on `L` (the state of call.ref); throws std::runtime_error for a Lua error
// or a failed allocation of the state, or what pushing an argument threw.
void runCallback(lua_State* L, CallbackCall& call);

// The message handler of the protected call: the error text with the call stack.
int handleRuntimeError(lua_State* L);
// "\nCall stack:\n" and one "source(line)\n" per level, then "(end)\n"; or
// " (call stack not available)" when the state has no level.
std::string getStackTrace(lua_State* L);

// Pushes a heap copy of a list as an owned module object of the class registered
// under ListTypeText<T>::value.
template <class T>
struct ListTypeText;
template <>
struct ListTypeText<std::vector<unsigned char>> {
  static constexpr char const* value = "std::vector<unsigned char> *";
};
template <>
struct ListTypeText<std::vector<User>> {
  static constexpr char const* value = "std::vector< vnt::User > *";
};

template <class T>
struct PushClassValue {
  static T* makeNew(T const* value) { return new T(*value); }
  static void pushClassValue(lua_State* L, T const* value) {
    TypeRecord* type = findType(ListTypeText<T>::value);
    if (type == nullptr || type->cls == nullptr) {
      throw std::runtime_error(std::string("no Lua class for ") + ListTypeText<T>::value);
    }
    pushObject(L, makeNew(value), type, true);
  }
};

// What a Lua function receives for each native argument.
inline void pushValue(lua_State* L, std::string const& value) { lua_pushstring(L, value.c_str()); }
inline void pushValue(lua_State* L, bool value) { lua_pushboolean(L, value); }
inline void pushValue(lua_State* L, int value) { lua_pushnumber(L, value); }
// A C string would otherwise arrive as a boolean.
void pushValue(lua_State* L, char const* value) = delete;
template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
void pushValue(lua_State* L, E value) {
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<E>>(value)));
}
template <class T>
void pushValue(lua_State* L, std::vector<T> const& value) {
  PushClassValue<std::vector<T>>::pushClassValue(L, &value);
}

template <class R>
struct GetReturn;
template <>
struct GetReturn<void> {
  static constexpr int kResults = 0;
  static void dropped() {}
};
template <>
struct GetReturn<bool> {
  static constexpr int kResults = 1;  // read by Lua's truth rule
  static bool dropped() { return false; }
};

// A native function object that calls a Lua value. R is void or bool.
template <class R>
class LuaCallbackFunction {
 public:
  LuaCallbackFunction() : m_ref(std::make_shared<LuaFuncRef>()) {}

  LuaFuncRef& ref() const { return *m_ref; }

  // Calls the Lua value with the arguments; a Lua error becomes std::runtime_error
  // carrying the message and the call stack. Dropped when the state is closed.
  template <class... A>
  R operator()(A const&... args) const {
    lua_State* L = m_ref->state();
    if (L == nullptr) return GetReturn<R>::dropped();
    std::tuple<A const&...> const arguments(args...);
    CallbackCall call;
    call.ref = m_ref.get();
    call.argumentCount = static_cast<int>(sizeof...(A));
    call.resultCount = GetReturn<R>::kResults;
    call.arguments = &arguments;
    call.pushArguments = [](lua_State* state, void const* values) {
      std::apply([state](A const&... value) { (pushValue(state, value), ...); },
                 *static_cast<std::tuple<A const&...> const*>(values));
    };
    runCallback(L, call);
    return static_cast<R>(call.result);
  }

 private:
  std::shared_ptr<LuaFuncRef> m_ref;
};

// Makes a callback object from the value at `index` (any value; nil included).
template <class R>
LuaCallbackFunction<R> makeCallback(lua_State* L, int index) {
  LuaCallbackFunction<R> callback;
  callback.ref().set(L, index);
  return callback;
}

}  // namespace lua
}  // namespace vnt
