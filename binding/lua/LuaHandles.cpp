#include "binding/lua/LuaHandles.h"

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

namespace {

// Registry keys: managers (weak keys: manager object -> table of handle records by
// handle address) and objects (weak keys: handle object -> its record). A record
// has weak keys: [1] the count, [2] the manager's table, [3] the handle address,
// and each Lua object of the handle as a key.
char s_managersKey;
char s_objectsKey;
// Weak keys: handle object -> its manager's object, which it keeps reachable. A
// plain value rather than a keep-alive list: one get-service call allocates nothing
// but its object.
char s_keptManagersKey;

using internal::pushWeakKeyTable;

int absolute(lua_State* L, int i) { return i < 0 ? lua_gettop(L) + i + 1 : i; }

// Pushes the record of the object at `object`, or nil.
void pushRecord(lua_State* L, int object) {
  pushWeakKeyTable(L, &s_objectsKey);
  lua_pushvalue(L, object);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

}  // namespace

void trackHandle(lua_State* L, int manager, void const* handle, int initialCount) {
  if (lua_type(L, -1) != LUA_TUSERDATA) return;
  manager = absolute(L, manager);
  int const object = lua_gettop(L);
  lua_checkstack(L, 8);
  pushWeakKeyTable(L, &s_managersKey);
  lua_pushvalue(L, manager);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, manager);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  int const handles = lua_gettop(L);
  lua_pushlightuserdata(L, const_cast<void*>(handle));
  lua_rawget(L, handles);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    internal::newWeakKeyTable(L);
    lua_pushnumber(L, initialCount);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, handles);
    lua_rawseti(L, -2, 2);
    lua_pushlightuserdata(L, const_cast<void*>(handle));
    lua_rawseti(L, -2, 3);
    lua_pushlightuserdata(L, const_cast<void*>(handle));
    lua_pushvalue(L, -2);
    lua_rawset(L, handles);
  }
  int const record = lua_gettop(L);
  lua_pushvalue(L, object);
  lua_pushboolean(L, 1);
  lua_rawset(L, record);
  pushWeakKeyTable(L, &s_objectsKey);
  lua_pushvalue(L, object);
  lua_pushvalue(L, record);
  lua_rawset(L, -3);
  pushWeakKeyTable(L, &s_keptManagersKey);
  lua_pushvalue(L, object);
  lua_pushvalue(L, manager);
  lua_rawset(L, -3);
  lua_settop(L, object);
}

void inheritHandle(lua_State* L, int dependent, int owner) {
  dependent = absolute(L, dependent);
  owner = absolute(L, owner);
  int const top = lua_gettop(L);
  lua_checkstack(L, 6);
  pushRecord(L, owner);
  if (lua_istable(L, -1)) {
    int const record = lua_gettop(L);
    lua_pushvalue(L, dependent);
    lua_pushboolean(L, 1);
    lua_rawset(L, record);
    // The dependent is no handle: it takes no part in the count.
  }
  lua_settop(L, top);
}

void handleAddedRef(lua_State* L, int object) {
  object = absolute(L, object);
  pushRecord(L, object);
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    lua_Number count = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushnumber(L, count + 1);
    lua_rawseti(L, -2, 1);
  }
  lua_pop(L, 1);
}

void handleDisposed(lua_State* L, int object) {
  object = absolute(L, object);
  int const top = lua_gettop(L);
  lua_checkstack(L, 8);
  pushRecord(L, object);
  if (!lua_istable(L, -1)) {
    lua_settop(L, top);
    return;
  }
  int const record = lua_gettop(L);
  lua_rawgeti(L, record, 1);
  lua_Number count = lua_tonumber(L, -1);
  lua_pop(L, 1);
  if (count > 0) count -= 1;
  lua_pushnumber(L, count);
  lua_rawseti(L, record, 1);
  if (count > 0) {
    lua_settop(L, top);
    return;
  }
  // Deleted: clear every object of the handle and forget the record, so that a new
  // handle at the same address starts afresh.
  lua_pushnil(L);
  while (lua_next(L, record) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
      if (ModuleObject* o = toModuleObject(L, -1)) o->ptr = nullptr;
    }
  }
  lua_rawgeti(L, record, 2);
  lua_rawgeti(L, record, 3);
  lua_pushnil(L);
  lua_rawset(L, -3);
  lua_settop(L, top);
}

}  // namespace lua
}  // namespace vnt
