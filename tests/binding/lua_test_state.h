#pragma once

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_plugin_vntsdk(lua_State* L);
}

// A Lua state of Debian's Lua library with the standard libraries and the module
// opened, as a host would have it.
class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(LuaState const&) = delete;
  LuaState& operator=(LuaState const&) = delete;

  lua_State* get() const { return m_state; }
  // Closes the state now, as a host shutting its interpreter down.
  void close();

  // Runs `code` as the chunk `chunkName` (Lua's naming: "@file.lua", "=name"); the
  // error message, or an empty text when it ran.
  std::string run(std::string const& code, char const* chunkName = "=test");
  // The global `name` converted to text.
  std::string global(char const* name);

 private:
  lua_State* m_state;
};
