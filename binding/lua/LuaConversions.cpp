// Conversions between Lua values and native values, and the module objects.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

namespace {

// Address used as the Lua registry key of the weak set of classless module objects.
char s_classlessKey;
// Address used as the Lua registry key of the keep-alive links: a table with weak
// keys from a dependent object to the array of the values it keeps reachable.
char s_keepAliveKey;

}  // namespace

namespace internal {

void* instanceMarker() {
  static char s_marker;
  return &s_marker;
}

void const* markedMetatable(lua_State* L, int i) {
  if (!lua_istable(L, i)) return nullptr;
  if (i < 0) i = lua_gettop(L) + i + 1;
  lua_pushlightuserdata(L, instanceMarker());
  lua_rawget(L, i);
  bool const marked = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return marked ? lua_topointer(L, i) : nullptr;
}

void openClasslessSet(lua_State* L) {
  pushWeakKeyTable(L, &s_classlessKey);
  lua_pop(L, 1);
}

void newWeakKeyTable(lua_State* L) {
  lua_newtable(L);
  lua_newtable(L);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
}

void pushWeakKeyTable(lua_State* L, void* key) {
  lua_pushlightuserdata(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  newWeakKeyTable(L);
  lua_pushlightuserdata(L, key);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace internal

namespace internal {

namespace {

// The sizes of the module's objects: plain (no class, or made by another module of the
// same kind), of a class, and of a service handle.
inline bool isObjectSize(std::size_t size) {
  return size == sizeof(ModuleObject) || size == sizeof(ClassObject) || size == sizeof(HandleObject);
}

// The module object `o`, a full userdata of `size` bytes: the pointer of a handle
// object is cleared once its handle was deleted, and `handle` (may be null) gets it.
inline ModuleObject* settle(ModuleObject* o, std::size_t size, HandleObject** handle) {
  if (size == sizeof(HandleObject)) {
    HandleObject* h = reinterpret_cast<HandleObject*>(o);
    if (h->record != nullptr && h->record->deleted) o->ptr = nullptr;
    if (handle != nullptr) *handle = h;
  }
  return o;
}

// The module object at `i` when its metatable is the one in upvalue 1 of the running
// function (the rule of toObjectInWrapper), else null; `handle` as for settle.
inline ModuleObject* ownObject(lua_State* L, int i, HandleObject** handle) {
  // A full userdata has its size as length; a light one has 0.
  ModuleObject* o = static_cast<ModuleObject*>(lua_touserdata(L, i));
  if (o == nullptr) return nullptr;
  std::size_t const size = lua_objlen(L, i);
  if (!isObjectSize(size) || !lua_getmetatable(L, i)) return nullptr;
  bool const same = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
  lua_pop(L, 1);
  if (!same) return nullptr;
  return settle(o, size, handle);
}

}  // namespace

ModuleObject* findModuleObject(lua_State* L, int i, HandleObject** handle) {
  if (handle != nullptr) *handle = nullptr;
  if (lua_type(L, i) != LUA_TUSERDATA) return nullptr;
  std::size_t const size = lua_objlen(L, i);
  if (!isObjectSize(size)) return nullptr;
  if (i < 0) i = lua_gettop(L) + i + 1;
  bool ours = false;
  if (lua_getmetatable(L, i)) {
    // Instance metatables made by this module carry its marker.
    lua_pushlightuserdata(L, instanceMarker());
    lua_rawget(L, -2);
    ours = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    if (!ours) {
      int const top = lua_gettop(L);
      lua_getmetatable(L, i);
      // Or one that a module of the same kind made first: one of the instance
      // metatables in registry["SWIG"].
      lua_pushliteral(L, ".type");
      lua_rawget(L, -2);
      if (lua_type(L, -1) == LUA_TSTRING) {
        pushClassTables(L);
        if (lua_istable(L, -1)) {
          lua_pushvalue(L, -2);
          lua_rawget(L, -2);
          ours = lua_rawequal(L, -1, top + 1) != 0;
        }
      }
      lua_settop(L, top);
    }
  } else {
    lua_pushlightuserdata(L, &s_classlessKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, i);
      lua_rawget(L, -2);
      ours = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  if (!ours) return nullptr;
  // The objects of a deleted handle are cleared when next seen.
  return settle(static_cast<ModuleObject*>(lua_touserdata(L, i)), size, handle);
}

ModuleObject* findObjectInWrapper(lua_State* L, int i, HandleObject** handle) {
  if (handle != nullptr) *handle = nullptr;
  if (ModuleObject* o = ownObject(L, i, handle)) return o;
  return findModuleObject(L, i, handle);
}

void pushClassMetatable(lua_State* L, ClassRecord const* cls) {
  lua_pushlightuserdata(L, const_cast<ClassRecord*>(cls));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  pushInstanceMetatable(L, cls->name);
}

}  // namespace internal

ModuleObject* toModuleObject(lua_State* L, int i) { return internal::findModuleObject(L, i, nullptr); }

void pushObject(lua_State* L, void* ptr, TypeRecord* type, bool own) {
  if (ptr == nullptr) {
    lua_pushnil(L);
    return;
  }
  if (type->cls != nullptr) {
    internal::ClassObject* c = static_cast<internal::ClassObject*>(lua_newuserdata(L, sizeof(internal::ClassObject)));
    c->object.type = type;
    c->object.own = own ? 1 : 0;
    c->object.ptr = ptr;
    c->metatable = nullptr;
    internal::pushClassMetatable(L, type->cls);
    if (lua_istable(L, -1)) {
      c->metatable = internal::markedMetatable(L, -1);
      lua_setmetatable(L, -2);
      return;
    }
    // No instance metatable (the registry was emptied through the debug library):
    // the object goes without a class, as a plain one.
    lua_pop(L, 2);
  }
  ModuleObject* o = static_cast<ModuleObject*>(lua_newuserdata(L, sizeof(ModuleObject)));
  o->type = type;
  o->own = own ? 1 : 0;
  o->ptr = ptr;
  lua_pushlightuserdata(L, &s_classlessKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, -2);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void keepAlive(lua_State* L, int dependent, int owner) {
  int top = lua_gettop(L);
  if (dependent < 0) dependent = top + dependent + 1;
  if (owner < 0) owner = top + owner + 1;
  lua_checkstack(L, 4);
  internal::pushWeakKeyTable(L, &s_keepAliveKey);
  lua_pushvalue(L, dependent);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, dependent);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_pushvalue(L, owner);
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  lua_settop(L, top);
}

int32_t toInt(lua_State* L, int i) {
  lua_Number d = lua_tonumber(L, i);
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

bool toUnsigned(lua_State* L, int i, uint32_t* out) {
  lua_Number d = lua_tonumber(L, i);
  if (d < 0) return false;
  if (std::isnan(d)) {
    *out = 0;
  } else if (d >= 4294967295.0) {
    *out = std::numeric_limits<uint32_t>::max();
  } else {
    *out = static_cast<uint32_t>(std::trunc(d));
  }
  return true;
}

float toFloat(lua_State* L, int i) { return static_cast<float>(lua_tonumber(L, i)); }

char const* toText(lua_State* L, int i, size_t* length) { return lua_tolstring(L, i, length); }

namespace {

bool convertObject(ModuleObject* o, TypeRecord const* expected, void** out) {
  if (o == nullptr) return false;
  if (o->type == expected) {
    *out = o->ptr;
    return true;
  }
  return internal::convertToOtherType(o, expected, out);
}

}  // namespace

bool toObject(lua_State* L, int i, TypeRecord const* expected, void** out) {
  if (lua_isnil(L, i)) {
    *out = nullptr;
    return true;
  }
  return convertObject(toModuleObject(L, i), expected, out);
}

bool toObjectInWrapper(lua_State* L, int i, TypeRecord const* expected, void** out) {
  if (ModuleObject* o = internal::ownObject(L, i, nullptr)) return convertObject(o, expected, out);
  return toObject(L, i, expected, out);
}

void toStringMap(lua_State* L, int i, std::map<std::string, std::string>& out) {
  if (i < 0) i = lua_gettop(L) + i + 1;
  lua_checkstack(L, 4);
  lua_pushnil(L);
  while (lua_next(L, i) != 0) {
    if (lua_isstring(L, -2) && lua_isstring(L, -1)) {
      // A number key is converted on a copy so that lua_next still finds it.
      lua_pushvalue(L, -2);
      out[lua_tostring(L, -1)] = lua_tostring(L, -2);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
}

void toStringList(lua_State* L, int i, std::vector<std::string>& out) {
  if (i < 0) i = lua_gettop(L) + i + 1;
  for (int n = 1;; ++n) {
    lua_rawgeti(L, i, n);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return;
    }
    if (lua_isstring(L, -1)) out.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
}

std::tm toTime(lua_State* L, int i) {
  std::time_t seconds = 0;
  if (lua_isnumber(L, i)) {
    lua_Number d = lua_tonumber(L, i);
    constexpr lua_Number kLimit = 9.2e18;  // inside the range of a 64-bit time_t
    if (!std::isnan(d)) seconds = static_cast<std::time_t>(std::trunc(d < -kLimit ? -kLimit : d > kLimit ? kLimit : d));
  }
  std::tm result;
  if (gmtime_r(&seconds, &result) == nullptr) {
    // Beyond the years the C library can express.
    seconds = 0;
    gmtime_r(&seconds, &result);
  }
  return result;
}

}  // namespace lua
}  // namespace vnt
