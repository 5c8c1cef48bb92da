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

}  // namespace internal

namespace {

// What findLive found, left on top of the stack.
enum class Live { kNone, kAccessor, kMethod };

// Instance metatables are reachable from scripts, and a script can make ".bases" lead
// in a circle: a walk visits at most this many metatables.
int const kMaxLiveVisits = 64;

// The walk over the live tables, for a name the prepared tables do not hold (one a
// script added after registration): for the key at 2, the class of the instance
// metatable at `mt`, then its bases in order, recursively, each looked at in its
// `accessors` table (".get" or ".set", functions only), then, for reads, its ".fn",
// until a class that has `itemKey`, whose function the caller runs from its prepared
// entry. Pushes what it finds; nothing when it finds nothing.
Live findLive(lua_State* L, int mt, char const* accessors, bool methods, char const* itemKey, int& budget) {
  if (--budget < 0) return Live::kNone;
  lua_checkstack(L, 6);
  lua_pushstring(L, accessors);
  lua_rawget(L, mt);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_remove(L, -2);
      return Live::kAccessor;
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  if (methods) {
    lua_pushliteral(L, ".fn");
    lua_rawget(L, mt);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return Live::kMethod;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pushstring(L, itemKey);
  lua_rawget(L, mt);
  bool const ends = lua_isfunction(L, -1);
  lua_pop(L, 1);
  if (ends) return Live::kNone;
  lua_pushliteral(L, ".bases");
  lua_rawget(L, mt);
  int const bases = lua_gettop(L);
  if (lua_istable(L, bases)) {
    for (int b = 1;; ++b) {
      lua_rawgeti(L, bases, b);
      if (!lua_istable(L, -1)) break;
      Live const found = findLive(L, lua_gettop(L), accessors, methods, itemKey, budget);
      if (found != Live::kNone) {
        lua_replace(L, bases);
        lua_settop(L, bases);
        return found;
      }
      lua_pop(L, 1);
    }
  }
  lua_settop(L, bases - 1);
  return Live::kNone;
}

// Whether the walk from the instance metatable at `mt` through its bases reaches the
// table at `target`.
bool walkReaches(lua_State* L, int mt, int target, int& budget) {
  if (lua_rawequal(L, mt, target)) return true;
  if (--budget < 0) return false;
  lua_checkstack(L, 4);
  lua_pushliteral(L, ".bases");
  lua_rawget(L, mt);
  int const bases = lua_gettop(L);
  bool reaches = false;
  if (lua_istable(L, bases)) {
    for (int b = 1; !reaches; ++b) {
      lua_rawgeti(L, bases, b);
      if (!lua_istable(L, -1)) break;
      reaches = walkReaches(L, lua_gettop(L), target, budget);
      lua_pop(L, 1);
    }
  }
  lua_settop(L, bases - 1);
  return reaches;
}

}  // namespace

namespace internal {

// Upvalues: (1) the instance metatable (for the wrappers run in this frame, see
// toObjectInWrapper); (2) the methods of the class and its bases (returned as they
// are); (3) the getters, or nil when the class has none: name -> a plain C function as
// a light userdata, run in this frame, or any other function, called; (4) the
// __getitem that ends the walk (the same two forms), or nil.
// A name is in one of the two tables only, so the getters, when there are any, are
// looked at first. Registration picks the form that matches upvalue 3, so that a
// lookup does not test it. A name found in neither is looked for in the live tables
// (a script may have added it since), before the __getitem; a number key, which is
// no name, goes to the __getitem at once.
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
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_pushvalue(L, lua_upvalueindex(1));
    int budget = kMaxLiveVisits;
    switch (findLive(L, 3, ".get", true, "__getitem", budget)) {
      case Live::kAccessor:
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
      case Live::kMethod:
        return 1;
      case Live::kNone:
        break;
    }
    lua_settop(L, 2);
  }
  if (runItemFunction(L, lua_upvalueindex(4), 1, results)) return results;
  lua_pushnil(L);
  return 1;
}

template int instanceIndex<true>(lua_State* L);
template int instanceIndex<false>(lua_State* L);

// Upvalues: (1) the instance metatable; (2) the setters of the class, name -> light
// userdata or function as for the getters; (3) the __setitem that ends the walk, or
// nil. A name without a prepared setter is looked for in the live ".set" tables first,
// as for reads.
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
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_pushvalue(L, lua_upvalueindex(1));
    int budget = kMaxLiveVisits;
    if (findLive(L, 4, ".set", false, "__setitem", budget) == Live::kAccessor) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 3);
      lua_call(L, 2, 0);
      return 0;
    }
    lua_settop(L, 3);
  }
  int results = 0;
  if (runItemFunction(L, lua_upvalueindex(3), 0, results)) return 0;
  // The handler's own error: located at the script's assignment.
  luaL_where(L, 1);
  lua_pushstring(L, kAssignmentMessage);
  lua_concat(L, 2);
  return lua_error(L);
}

// "__newindex" of the ".get" and ".fn" tables of the instance metatable (upvalue 1):
// stores the new name, then gives every class whose "__index" is a bare method table
// and whose walk passes that metatable the lookup handler, whose fall-back finds the
// name. A class whose method table is the very ".fn" written keeps it: the
// interpreter reads the new method there.
int liveTableNewIndex(lua_State* L) {
  lua_settop(L, 3);
  lua_rawset(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  int const owner = lua_gettop(L);
  pushClassTables(L);
  int const classes = owner + 1;
  lua_pushnil(L);
  while (lua_next(L, classes) != 0) {
    int const mt = lua_gettop(L);
    if (lua_istable(L, mt)) {
      lua_pushliteral(L, "__index");
      lua_rawget(L, mt);
      int const methods = mt + 1;
      int budget = kMaxLiveVisits;
      if (lua_istable(L, methods) && !lua_rawequal(L, methods, 1) && walkReaches(L, mt, owner, budget)) {
        lua_pushliteral(L, "__index");
        lua_pushvalue(L, mt);
        lua_pushvalue(L, methods);
        lua_pushnil(L);
        lua_pushnil(L);
        lua_pushcclosure(L, instanceIndex<false>, 4);
        lua_rawset(L, mt);
      }
    }
    lua_settop(L, mt - 1);
  }
  return 0;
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
