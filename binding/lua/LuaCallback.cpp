#include "binding/lua/LuaCallback.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "lang/EventQueue.h"

namespace vnt {
namespace lua {

namespace {

// Address used as the Lua registry key of the state's token userdata.
char s_tokenKey;

using TokenHolder = std::shared_ptr<StateToken>;

// Runs when the host closes the state (or never, while it lives: the registry holds it).
int tokenGc(lua_State* L) {
  TokenHolder* holder = static_cast<TokenHolder*>(lua_touserdata(L, 1));
  if (holder != nullptr && *holder) {
    (*holder)->closed = true;
    // An empty holder owns nothing, so the userdata may go without its destructor.
    holder->reset();
  }
  return 0;
}

// Appends one "source(line)\n" line of at most 512 bytes; a long source (a chunk
// loaded from a string is named by its text) is cut, the line number kept.
void appendStackLine(std::string& trace, char const* source, int line) {
  constexpr size_t kLineBuffer = 512;
  char tail[32];
  int tailLength = std::snprintf(tail, sizeof(tail), "(%i)\n", line);
  size_t room = kLineBuffer - 1 - static_cast<size_t>(tailLength);
  size_t sourceLength = source != nullptr ? std::strlen(source) : 0;
  trace.append(source != nullptr ? source : "", sourceLength < room ? sourceLength : room);
  trace.append(tail, static_cast<size_t>(tailLength));
}

}  // namespace

std::shared_ptr<StateToken> stateToken(lua_State* L) {
  lua_pushlightuserdata(L, &s_tokenKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    TokenHolder token = *static_cast<TokenHolder*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return token;  // empty while the host is closing the state
  }
  lua_pop(L, 1);
  // The userdata holds an empty pointer until every Lua step that can fail is done.
  void* memory = lua_newuserdata(L, sizeof(TokenHolder));
  TokenHolder* holder = new (memory) TokenHolder();
  lua_newtable(L);
  lua_pushcfunction(L, tokenGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  // Callbacks run on the thread that opened the module, kept alive with the token. A
  // coroutine is not one to call back on: it is suspended or dead by then, and a
  // callback yielding on a suspended one would corrupt it. Callbacks of a module
  // opened in a coroutine get a thread of their own, which no script can resume.
  lua_State* callbacks = L;
  lua_createtable(L, 1, 0);
  if (lua_pushthread(L) != 1) {
    lua_pop(L, 1);
    callbacks = lua_newthread(L);
  }
  lua_rawseti(L, -2, 1);
  lua_setfenv(L, -2);
  lua_pushlightuserdata(L, &s_tokenKey);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  *holder = std::make_shared<StateToken>(callbacks);
  return *holder;
}

void installStateToken(lua_State* L) {
  bool made = true;
  try {
    stateToken(L);
  } catch (...) {
    made = false;
  }
  if (!made) luaL_error(L, "not enough memory");
}

void swiglua_ref_set(SWIGLUA_REF* ref, lua_State* L, int index) {
  ref->L = L;
  lua_pushvalue(L, index);
  ref->ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

void swiglua_ref_get(SWIGLUA_REF* ref) {
  if (ref->L != nullptr) lua_rawgeti(ref->L, LUA_REGISTRYINDEX, ref->ref);
}

void swiglua_ref_clear(SWIGLUA_REF* ref) {
  if (ref->L != nullptr && ref->ref != LUA_NOREF && ref->ref != LUA_REFNIL) {
    luaL_unref(ref->L, LUA_REGISTRYINDEX, ref->ref);
  }
  ref->L = nullptr;
  ref->ref = 0;
}

LuaFuncRef::LuaFuncRef() : m_ref{nullptr, 0} {}

LuaFuncRef::~LuaFuncRef() {
  if (m_ref.L == nullptr || !m_token || m_token->closed) return;
  if (std::this_thread::get_id() == m_hostThread) {
    swiglua_ref_clear(&m_ref);
    return;
  }
  try {
    SWIGLUA_REF ref = m_ref;
    std::shared_ptr<StateToken> token = m_token;
    lang::event::detail::addQueue(0.0f, [ref, token]() mutable {
      if (!token->closed) swiglua_ref_clear(&ref);
    });
  } catch (...) {
    // Out of memory: the value stays referenced until the state closes.
  }
}

void LuaFuncRef::set(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  m_token = stateToken(L);
  m_hostThread = std::this_thread::get_id();
  if (!m_token) return;  // the state is being closed: nothing to hold
  swiglua_ref_set(&m_ref, L, index);
  m_ref.L = m_token->L;
}

lua_State* LuaFuncRef::state() const { return m_token && !m_token->closed ? m_ref.L : nullptr; }

void LuaFuncRef::push() { swiglua_ref_get(&m_ref); }

std::string getStackTrace(lua_State* L) {
  std::string trace;
  bool any = false;
  lua_Debug ar;
  for (int level = 1; lua_getstack(L, level, &ar) != 0; ++level) {
    if (lua_getinfo(L, "Snl", &ar) == 0) continue;
    if (!any) trace += "\nCall stack:\n";
    any = true;
    appendStackLine(trace, ar.source, ar.currentline);
  }
  trace += any ? "(end)\n" : " (call stack not available)";
  return trace;
}

int handleRuntimeError(lua_State* L) {
  try {
    std::string text;
    if (lua_isstring(L, 1)) {
      size_t length = 0;
      char const* s = lua_tolstring(L, 1, &length);
      text.assign(s, length);
    } else {
      text = std::string("(error object is a ") + lua_typename(L, lua_type(L, 1)) + " value)";
    }
    text += getStackTrace(L);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  } catch (...) {
    // Out of memory: the error value goes on unchanged.
  }
  lua_settop(L, 1);
  return 1;
}

}  // namespace lua
}  // namespace vnt
