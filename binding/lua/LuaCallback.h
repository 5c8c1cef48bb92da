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
  static void value(lua_State*) {}
  static void dropped() {}
};
template <>
struct GetReturn<bool> {
  static constexpr int kResults = 1;
  // Lua's truth rule on the one result, which is popped.
  static bool value(lua_State* L) {
    bool result = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return result;
  }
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
    int const top = lua_gettop(L);
    lua_checkstack(L, static_cast<int>(sizeof...(A)) + 4);
    m_ref->push();
    try {
      (pushValue(L, args), ...);
    } catch (...) {
      lua_settop(L, top);
      throw;
    }
    doLuaCall(L, static_cast<int>(sizeof...(A)));
    return GetReturn<R>::value(L);
  }

  // Protected call of the function below `argumentCount` arguments on top of `L`.
  void doLuaCall(lua_State* L, int argumentCount) const {
    lua_pushcfunction(L, handleRuntimeError);
    int const handler = lua_gettop(L) - argumentCount - 1;
    lua_insert(L, handler);
    if (lua_pcall(L, argumentCount, GetReturn<R>::kResults, handler) == 0) {
      lua_remove(L, handler);
      return;
    }
    size_t length = 0;
    char const* text = lua_tolstring(L, -1, &length);
    std::string message = text != nullptr ? std::string(text, length) : std::string("(error object is not a string)");
    lua_pop(L, 2);
    throw std::runtime_error(message);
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
