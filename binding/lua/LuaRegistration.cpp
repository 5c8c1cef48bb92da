// Registration of a module: the module table, the class tables and the instance
// metatables, with the handlers of LuaHandlers.cpp.

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

namespace {

char const kClassTableKey[] = "SWIG";

using namespace internal;

// One closure per native function for the whole entry, so that a static function and
// its module-level twin are the same Lua value. `cache` is a table on the stack.
void pushFunction(lua_State* L, int cache, lua_CFunction f) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
  lua_rawget(L, cache);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_pushcfunction(L, f);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
  lua_pushvalue(L, -2);
  lua_rawset(L, cache);
}

void setField(lua_State* L, int table, char const* name, lua_CFunction f) {
  lua_pushstring(L, name);
  lua_pushcfunction(L, f);
  lua_rawset(L, table);
}

// Creates the metatable of a namespace (module table or class table) with its
// ".get", ".set" and ".fn" tables and handlers; leaves it on top.
void newNamespaceMetatable(lua_State* L) {
  lua_newtable(L);
  int mt = lua_gettop(L);
  for (char const* name : {".get", ".set", ".fn"}) {
    lua_pushstring(L, name);
    lua_newtable(L);
    lua_rawset(L, mt);
  }
  setField(L, mt, "__index", namespaceIndex);
  setField(L, mt, "__newindex", namespaceNewIndex);
}

// Puts getter and setter (the immutable one where there is none) of a variable into
// the ".get" and ".set" tables of the namespace metatable at `mt`, under the name on top
// of the stack (which it pops). With `keep`, an existing entry wins.
void setVariable(lua_State* L, int cache, int mt, Attribute const& a, bool keep) {
  int name = lua_gettop(L);
  lua_pushliteral(L, ".get");
  lua_rawget(L, mt);
  lua_pushvalue(L, name);
  lua_rawget(L, -2);
  bool present = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!(keep && present)) {
    lua_pushvalue(L, name);
    pushFunction(L, cache, a.getter);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_pushliteral(L, ".set");
    lua_rawget(L, mt);
    lua_pushvalue(L, name);
    pushFunction(L, cache, a.setter != nullptr ? a.setter : immutableSetter);
    lua_rawset(L, -3);
  }
  lua_settop(L, name - 1);
}

// Adds the static members of `cls` to the class table at `table` (metatable `mt`);
// with `keep`, members already present win (those of a derived class).
void addStaticMembers(lua_State* L, int cache, int table, int mt, ClassRecord const* cls, bool keep) {
  for (Method const* m = cls->staticFunctions; m != nullptr && m->name != nullptr; ++m) {
    lua_pushstring(L, m->name);
    lua_rawget(L, table);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (keep && present) continue;
    lua_pushstring(L, m->name);
    pushFunction(L, cache, m->function);
    lua_rawset(L, table);
  }
  for (Constant const* c = cls->constants; c != nullptr && c->name != nullptr; ++c) {
    lua_pushstring(L, c->name);
    lua_rawget(L, table);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (keep && present) continue;
    lua_pushstring(L, c->name);
    lua_pushnumber(L, c->value);
    lua_rawset(L, table);
  }
  for (Attribute const* a = cls->staticAttributes; a != nullptr && a->name != nullptr; ++a) {
    lua_pushstring(L, a->name);
    setVariable(L, cache, mt, *a, keep);
  }
}

void addBaseStaticMembers(lua_State* L, int cache, int table, int mt, ClassRecord const* cls) {
  if (cls->baseNames == nullptr) return;
  for (int b = 0; cls->baseNames[b] != nullptr; ++b) {
    ClassRecord const* base = cls->bases[b];
    if (base == nullptr) continue;
    addStaticMembers(L, cache, table, mt, base, true);
    addBaseStaticMembers(L, cache, table, mt, base);
  }
}

void registerInstanceMetatable(lua_State* L, ClassRecord const* cls) {
  if (cls->baseNames != nullptr) {
    for (int b = 0; cls->baseNames[b] != nullptr; ++b) {
      if (cls->bases[b] != nullptr) registerInstanceMetatable(L, cls->bases[b]);
    }
  }
  pushClassTables(L);
  int classes = lua_gettop(L);
  lua_getfield(L, classes, cls->name);
  if (lua_istable(L, -1)) {
    lua_settop(L, classes - 1);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  int mt = lua_gettop(L);
  lua_pushstring(L, cls->name);
  lua_setfield(L, mt, ".type");
  lua_newtable(L);
  if (cls->baseNames != nullptr) {
    int n = 0;
    for (int b = 0; cls->baseNames[b] != nullptr; ++b) {
      if (cls->bases[b] == nullptr) continue;
      lua_getfield(L, classes, cls->bases[b]->name);
      lua_rawseti(L, -2, ++n);
    }
  }
  lua_setfield(L, mt, ".bases");
  lua_newtable(L);
  lua_newtable(L);
  for (Attribute const* a = cls->attributes; a != nullptr && a->name != nullptr; ++a) {
    lua_pushcfunction(L, a->getter);
    lua_setfield(L, -3, a->name);
    if (a->setter != nullptr) {
      lua_pushcfunction(L, a->setter);
      lua_setfield(L, -2, a->name);
    }
  }
  lua_setfield(L, mt, ".set");
  lua_setfield(L, mt, ".get");
  lua_newtable(L);
  for (Method const* m = cls->methods; m != nullptr && m->name != nullptr; ++m) {
    lua_pushcfunction(L, m->function);
    lua_setfield(L, -2, m->name);
  }
  lua_pushcfunction(L, instanceDisown);
  lua_setfield(L, -2, "__disown");
  lua_setfield(L, mt, ".fn");
  lua_pushliteral(L, "__index");
  lua_getfield(L, mt, ".get");
  lua_getfield(L, mt, ".fn");
  lua_pushcclosure(L, instanceIndex, 2);
  lua_rawset(L, mt);
  lua_pushlightuserdata(L, instanceMarker());
  lua_pushboolean(L, 1);
  lua_rawset(L, mt);
  setField(L, mt, "__newindex", instanceNewIndex);
  setField(L, mt, "__gc", instanceGc);
  setField(L, mt, "__tostring", instanceTostring);
  setField(L, mt, "__eq", instanceEq);
  for (Method const* m = cls->metaEntries; m != nullptr && m->name != nullptr; ++m) setField(L, mt, m->name, m->function);
  lua_setfield(L, classes, cls->name);
  lua_settop(L, classes - 1);
}

// Pushes a new class table for `cls`.
void registerClassTable(lua_State* L, int cache, ClassRecord const* cls) {
  registerInstanceMetatable(L, cls);
  lua_newtable(L);
  int table = lua_gettop(L);
  newNamespaceMetatable(L);
  int mt = lua_gettop(L);
  if (cls->constructor != nullptr) {
    lua_pushliteral(L, "__call");
    lua_pushcfunction(L, cls->constructor);
    lua_pushcclosure(L, classCall, 1);
    lua_rawset(L, mt);
  }
  addStaticMembers(L, cache, table, mt, cls, false);
  addBaseStaticMembers(L, cache, table, mt, cls);
  pushInstanceMetatable(L, cls->name);
  lua_pushliteral(L, ".static");
  lua_pushvalue(L, table);
  lua_rawset(L, -3);
  lua_pushliteral(L, ".instance");
  lua_insert(L, -2);
  lua_rawset(L, mt);
  lua_setmetatable(L, table);
}

// Builds the module table (left on top) and stores it as the global plugin_vntsdk.
void registerModule(lua_State* L, ModuleDefinition const& module) {
  lua_newtable(L);
  int cache = lua_gettop(L);
  lua_newtable(L);
  int table = lua_gettop(L);
  newNamespaceMetatable(L);
  int mt = lua_gettop(L);
  ClassRecord const* const* classes = module.classes;
  for (int c = 0; classes[c] != nullptr; ++c) {
    for (Constant const* k = classes[c]->constants; k != nullptr && k->name != nullptr; ++k) {
      lua_pushfstring(L, "%s_%s", classes[c]->name, k->name);
      lua_pushnumber(L, k->value);
      lua_rawset(L, table);
    }
  }
  for (int c = 0; classes[c] != nullptr; ++c) {
    for (Method const* f = classes[c]->staticFunctions; f != nullptr && f->name != nullptr; ++f) {
      lua_pushfstring(L, "%s_%s", classes[c]->name, f->name);
      pushFunction(L, cache, f->function);
      lua_rawset(L, table);
    }
  }
  for (Attribute const* v = module.variables; v != nullptr && v->name != nullptr; ++v) {
    lua_pushstring(L, v->name);
    setVariable(L, cache, mt, *v, false);
  }
  for (int c = 0; classes[c] != nullptr; ++c) {
    for (Attribute const* a = classes[c]->staticAttributes; a != nullptr && a->name != nullptr; ++a) {
      lua_pushfstring(L, "%s_%s", classes[c]->name, a->name);
      setVariable(L, cache, mt, *a, false);
    }
  }
  for (int c = 0; classes[c] != nullptr; ++c) {
    lua_pushstring(L, classes[c]->name);
    registerClassTable(L, cache, classes[c]);
    lua_rawset(L, table);
  }
  lua_pushvalue(L, mt);
  lua_setmetatable(L, table);
  lua_pushvalue(L, table);
  lua_setfield(L, LUA_GLOBALSINDEX, "plugin_vntsdk");
  lua_settop(L, table);
  lua_replace(L, cache);
}

}  // namespace

namespace internal {

// Pushes registry["SWIG"], creating it.
void pushClassTables(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kClassTableKey);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kClassTableKey);
}

// Pushes the instance metatable of a class, or nil.
void pushInstanceMetatable(lua_State* L, char const* className) {
  pushClassTables(L);
  lua_getfield(L, -1, className);
  lua_remove(L, -2);
}

}  // namespace internal

void openModule(lua_State* L, TypeRecord** ownTypes, int typeCount, ModuleDefinition const& module) {
  openTypeRegistry(L, ownTypes, typeCount);
  lua_pushliteral(L, "swig_type");
  lua_pushcfunction(L, swigTypeFunction);
  lua_rawset(L, LUA_GLOBALSINDEX);
  lua_pushliteral(L, "swig_equals");
  lua_pushcfunction(L, swigEqualsFunction);
  lua_rawset(L, LUA_GLOBALSINDEX);
  openClasslessSet(L);
  registerModule(L, module);
}

}  // namespace lua
}  // namespace vnt
