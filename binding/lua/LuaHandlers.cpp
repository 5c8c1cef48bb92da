// Handlers of the module table, the class tables and the instance metatables, and the
// global functions swig_type and swig_equals.

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

namespace {

char const kAssignmentMessage[] =
    "Assignment not possible. No setter/member with this name. For custom assignments implement __setitem "
    "method.";

// A wrapper found in a lookup table as a light userdata: a plain C function of this
// module, run in the handler's own frame (no second Lua call).
lua_CFunction directFunction(lua_State* L, int i) {
  return reinterpret_cast<lua_CFunction>(lua_touserdata(L, i));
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

// "__call" of a class table: the constructor (upvalue 1, a light userdata) with the
// arguments after the table, run in this frame.
int classCall(lua_State* L) {
  lua_CFunction constructor = directFunction(L, lua_upvalueindex(1));
  lua_remove(L, 1);
  return constructor(L) > 0 ? 1 : 0;
}

int immutableSetter(lua_State* L) { return immutableError(L); }

// Runs the getter entry on top of the stack for the object at 1; false when the top
// is no getter entry. Inline: every attribute read runs it.
inline bool runGetter(lua_State* L, int& results) {
  switch (lua_type(L, -1)) {
    case LUA_TLIGHTUSERDATA: {
      lua_CFunction getter = directFunction(L, -1);
      lua_settop(L, 1);
      results = getter(L);
      return true;
    }
    case LUA_TFUNCTION:
      lua_pushvalue(L, 1);
      lua_call(L, 1, 1);
      results = 1;
      return true;
    default:
      return false;
  }
}

// Runs the __getitem or __setitem at `item` (a plain C function as a light userdata,
// run in this frame, or any other function, called for `wanted` results) on the
// arguments at 1..top; false when `item` is nil.
bool runItemFunction(lua_State* L, int item, int wanted, int& results) {
  switch (lua_type(L, item)) {
    case LUA_TLIGHTUSERDATA:
      results = directFunction(L, item)(L);
      return true;
    case LUA_TNIL:
      return false;
    default:
      lua_pushvalue(L, item);
      lua_insert(L, 1);
      lua_call(L, lua_gettop(L) - 1, wanted);
      results = wanted;
      return true;
  }
}

// Upvalues: (1) the instance metatable (for the wrappers run in this frame, see
// toObjectInWrapper); (2) the methods of the class and its bases (returned as they
// are); (3) the getters, or nil when the class has none: name -> a plain C function as
// a light userdata, run in this frame, or any other function, called; (4) the
// __getitem that ends the walk (the same two forms), or nil.
// A name is in one of the two tables only, so the getters, when there are any, are
// looked at first. Registration picks the form that matches upvalue 3, so that a
// lookup does not test it.
template <bool Getters>
int instanceIndex(lua_State* L) {
  int results = 1;
  if constexpr (Getters) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(3));
    if (runGetter(L, results)) return results;
    lua_pop(L, 1);
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  if (!lua_isnil(L, -1)) return 1;
  lua_settop(L, 2);
  if (runItemFunction(L, lua_upvalueindex(4), 1, results)) return results;
  lua_pushnil(L);
  return 1;
}

template int instanceIndex<true>(lua_State* L);
template int instanceIndex<false>(lua_State* L);

// Upvalues: (1) the instance metatable; (2) the setters of the class, name -> light
// userdata or function as for the getters; (3) the __setitem that ends the walk, or
// nil.
int instanceNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  switch (lua_type(L, -1)) {
    case LUA_TLIGHTUSERDATA: {
      lua_CFunction setter = directFunction(L, -1);
      lua_pop(L, 1);
      lua_remove(L, 2);
      setter(L);
      return 0;
    }
    case LUA_TFUNCTION:
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      return 0;
    default:
      break;
  }
  lua_pop(L, 1);
  int results = 0;
  if (runItemFunction(L, lua_upvalueindex(3), 0, results)) return 0;
  // The handler's own error: located at the script's assignment.
  luaL_where(L, 1);
  lua_pushstring(L, kAssignmentMessage);
  lua_concat(L, 2);
  return lua_error(L);
}

int instanceGc(lua_State* L) {
  HandleObject* handle = nullptr;
  ModuleObject* o = findObjectInWrapper(L, 1, &handle);
  if (handle != nullptr) {
    releaseHandleRecord(handle->record);
    // Without its record the object cannot learn that its handle was deleted. It is
    // used again only when a script ran __gc itself or a Lua finalizer kept it: it
    // then reads as cleared instead of pointing at a handle that may be gone.
    o->ptr = nullptr;
  }
  // Borrowed objects (every handle object among them) end here.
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
