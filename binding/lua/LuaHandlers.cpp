// Handlers of the module table, the class tables and the instance metatables, and the
// global functions swig_type and swig_equals.

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

namespace {

char const kAssignmentMessage[] =
    "Assignment not possible. No setter/member with this name. For custom assignments implement __setitem "
    "method.";

// Instance metatables are reachable from scripts, and a script can make ".bases"
// lead in a circle: the base walk visits at most this many metatables.
int const kMaxBaseVisits = 64;

// Raises a Lua error once the walk has used up its visits.
void spendBaseVisit(lua_State* L, int& budget) {
  if (--budget < 0) luaL_error(L, "class hierarchy too deep or circular");
}

// Looks `key` (index 2) up for `obj` (index 1) in the instance metatable at `mt` and
// its bases; leaves the result on top and returns true when found.
bool instanceGet(lua_State* L, int mt, int& budget) {
  spendBaseVisit(L, budget);
  lua_checkstack(L, 6);
  lua_pushliteral(L, ".get");
  lua_rawget(L, mt);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      return true;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushliteral(L, ".fn");
  lua_rawget(L, mt);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushliteral(L, "__getitem");
  lua_rawget(L, mt);
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    return true;
  }
  lua_pop(L, 1);
  lua_pushliteral(L, ".bases");
  lua_rawget(L, mt);
  if (lua_istable(L, -1)) {
    int bases = lua_gettop(L);
    for (int b = 1;; ++b) {
      lua_rawgeti(L, bases, b);
      if (!lua_istable(L, -1)) break;
      if (instanceGet(L, lua_gettop(L), budget)) return true;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return false;
}

bool instanceSet(lua_State* L, int mt, int& budget) {
  spendBaseVisit(L, budget);
  lua_checkstack(L, 6);
  lua_pushliteral(L, ".set");
  lua_rawget(L, mt);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      return true;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushliteral(L, "__setitem");
  lua_rawget(L, mt);
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_call(L, 3, 0);
    return true;
  }
  lua_pop(L, 1);
  lua_pushliteral(L, ".bases");
  lua_rawget(L, mt);
  if (lua_istable(L, -1)) {
    int bases = lua_gettop(L);
    for (int b = 1;; ++b) {
      lua_rawgeti(L, bases, b);
      if (!lua_istable(L, -1)) break;
      if (instanceSet(L, lua_gettop(L), budget)) return true;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return false;
}

}  // namespace

namespace internal {

// ---- Handlers of the module table and class tables ----

int namespaceIndex(lua_State* L) {
  if (!lua_getmetatable(L, 1)) return 0;
  lua_pushliteral(L, ".get");
  lua_rawget(L, -2);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_call(L, 0, 1);
      return 1;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushliteral(L, ".fn");
  lua_rawget(L, -2);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

int namespaceNewIndex(lua_State* L) {
  if (lua_getmetatable(L, 1)) {
    lua_pushliteral(L, ".set");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
        return 0;
      }
    }
    lua_settop(L, 3);
  }
  lua_rawset(L, 1);
  return 0;
}

// "__call" of a class table: the constructor (upvalue 1) with the arguments after the table.
int classCall(lua_State* L) {
  int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_replace(L, 1);
  lua_call(L, n - 1, 1);
  return 1;
}

int immutableSetter(lua_State* L) { return immutableError(L); }

int instanceIndex(lua_State* L) {
  lua_settop(L, 2);
  // The class's own getters and methods first, from the closure's upvalues.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  int budget = kMaxBaseVisits;
  if (lua_getmetatable(L, 1) && instanceGet(L, 3, budget)) return 1;
  lua_pushnil(L);
  return 1;
}

int instanceNewIndex(lua_State* L) {
  lua_settop(L, 3);
  int budget = kMaxBaseVisits;
  if (lua_getmetatable(L, 1) && instanceSet(L, 4, budget)) return 0;
  return errorWithLocation(L, kAssignmentMessage);
}

int instanceGc(lua_State* L) {
  ModuleObject* o = toModuleObject(L, 1);
  if (o == nullptr || !o->own || o->ptr == nullptr) return 0;
  void* ptr = o->ptr;
  o->ptr = nullptr;
  ClassRecord const* cls = o->type != nullptr ? o->type->cls : nullptr;
  if (cls != nullptr && cls->destructor != nullptr) {
    try {
      cls->destructor(ptr);
    } catch (...) {
      // A destructor that throws cannot be reported from a collection.
    }
  }
  return 0;
}

int instanceTostring(lua_State* L) {
  char const* name = "unknown";
  if (lua_getmetatable(L, 1)) {
    lua_pushliteral(L, ".type");
    lua_rawget(L, -2);
    if (lua_isstring(L, -1)) name = lua_tostring(L, -1);
  }
  lua_pushfstring(L, "<%s userdata: %p>", name, lua_touserdata(L, 1));
  return 1;
}

int instanceEq(lua_State* L) {
  ModuleObject* a = toModuleObject(L, 1);
  ModuleObject* b = toModuleObject(L, 2);
  lua_pushboolean(L, a != nullptr && b != nullptr && a->type == b->type && a->ptr == b->ptr);
  return 1;
}

int instanceDisown(lua_State* L) {
  ModuleObject* o = toModuleObject(L, 1);
  if (o != nullptr) o->own = 0;
  return 0;
}

// ---- Globals ----

int swigTypeFunction(lua_State* L) {
  lua_pushstring(L, swigType(L, 1));
  return 1;
}

int swigEqualsFunction(lua_State* L) {
  if (!lua_isuserdata(L, 1) || !lua_isuserdata(L, 2)) return 0;
  ModuleObject* a = toModuleObject(L, 1);
  ModuleObject* b = toModuleObject(L, 2);
  lua_pushboolean(L, a != nullptr && b != nullptr && a->ptr == b->ptr);
  return 1;
}

}  // namespace internal

}  // namespace lua
}  // namespace vnt
