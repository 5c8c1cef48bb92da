/*
 * Opens a real interpreter with the standard libraries, loads the module through `require` and
 * offers tests a text-only way in. The constructor throws if any of this fails. `run` and `global`
 * leave the Lua stack as they found it, so tests can mix them with direct API calls, but neither
 * works after `close`, which leaves a null state.
 */
#include "lua_test_state.h"

#include <stdexcept>

LuaState::LuaState() : m_state(luaL_newstate()) {
  if (m_state == nullptr) throw std::runtime_error("luaL_newstate failed");
  luaL_openlibs(m_state);
  // The module is found as a preloaded C function, as a host linking it would do.
  lua_getglobal(m_state, "package");
  lua_getfield(m_state, -1, "preload");
  lua_pushcfunction(m_state, luaopen_plugin_vntsdk);
  lua_setfield(m_state, -2, "plugin_vntsdk");
  lua_pop(m_state, 2);
  std::string error = run("require 'plugin_vntsdk'");
  if (!error.empty()) throw std::runtime_error(error);
}

LuaState::~LuaState() { close(); }

// A second call does nothing, so a test may close early and still let the destructor run.
void LuaState::close() {
  if (m_state != nullptr) lua_close(m_state);
  m_state = nullptr;
}

std::string LuaState::run(std::string const& code, char const* chunkName) {
  lua_State* L = m_state;
  int top = lua_gettop(L);
  std::string error;
  // If loading fails, the call is skipped; either way the error value is on top of the stack.
  if (luaL_loadbuffer(L, code.data(), code.size(), chunkName) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
    char const* message = lua_tostring(L, -1);
    error = message != nullptr ? message : "(non-string error)";
  }
  lua_settop(L, top);
  return error;
}

std::string LuaState::global(char const* name) {
  lua_getglobal(m_state, name);
  char const* text = lua_tostring(m_state, -1);
  // lua_tostring converts only strings and numbers, so a boolean or table also reads as "nil".
  // Scripts wrap such values in `tostring` first. The text is copied before the pop, after which
  // Lua may free it.
  std::string value = text != nullptr ? text : "nil";
  lua_pop(m_state, 1);
  return value;
}
