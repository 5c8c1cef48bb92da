#include "binding/lua/LuaCallback.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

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

// The protected part of runCallback: argument 1 is the CallbackCall, the outcome is
// left in the frame of runCallback. No Lua error is raised while a native value with
// a destructor is alive here.
struct CallbackOutcome {
  CallbackCall* call;
  bool failed = false;
  bool threw = false;
  std::exception_ptr thrown;
  std::string error;
};

bool pushArguments(lua_State* L, CallbackOutcome& outcome) {
  try {
    outcome.call->pushArguments(L, outcome.call->arguments);
    return true;
  } catch (...) {
    outcome.thrown = std::current_exception();
  }
  outcome.threw = true;
  return false;
}

void keepError(CallbackOutcome& outcome, char const* text, size_t length) {
  outcome.failed = true;
  try {
    outcome.error.assign(text, length);
  } catch (...) {
    outcome.thrown = std::current_exception();
    outcome.threw = true;
  }
}

int protectedCallback(lua_State* L) {
  CallbackOutcome& outcome = *static_cast<CallbackOutcome*>(lua_touserdata(L, 1));
  CallbackCall& call = *outcome.call;
  lua_pop(L, 1);
  if (!lua_checkstack(L, call.argumentCount + 4)) return luaL_error(L, "stack overflow");
  // The function first: an allocation may run a finalizer that drops the last copy of
  // the callback object, and with it call.ref.
  call.ref->push();
  lua_pushcfunction(L, handleRuntimeError);
  lua_insert(L, -2);
  int const handler = lua_gettop(L) - 1;
  if (!pushArguments(L, outcome)) return 0;
  if (lua_pcall(L, call.argumentCount, call.resultCount, handler) == 0) {
    if (call.resultCount > 0) call.result = lua_toboolean(L, -1) != 0;
    return 0;
  }
  size_t length = 0;
  char const* text = lua_tolstring(L, -1, &length);
  if (text != nullptr) {
    keepError(outcome, text, length);
  } else {
    static char const kNotText[] = "(error object is not a string)";
    keepError(outcome, kNotText, sizeof(kNotText) - 1);
  }
  return 0;
}

}  // namespace

void runCallback(lua_State* L, CallbackCall& call) {
  CallbackOutcome outcome;
  outcome.call = &call;
  int const top = lua_gettop(L);
  if (lua_cpcall(L, protectedCallback, &outcome) != 0) {
    // Raised outside the script's own call: a failed allocation. Only a string is
    // read, since converting anything else would allocate.
    static char const kNoMemory[] = "not enough memory";
    size_t length = sizeof(kNoMemory) - 1;
    char const* text = kNoMemory;
    if (lua_type(L, -1) == LUA_TSTRING) text = lua_tolstring(L, -1, &length);
    keepError(outcome, text, length);
  }
  lua_settop(L, top);
  if (outcome.threw) std::rethrow_exception(outcome.thrown);
  if (outcome.failed) throw std::runtime_error(outcome.error);
}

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
    int const known = lua_getinfo(L, "Snlf", &ar);
    // The bridge's own protected frame is no level of the script's.
    bool const bridge = lua_tocfunction(L, -1) == protectedCallback;
    lua_pop(L, 1);
    if (known == 0 || bridge) continue;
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
