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

// Instance metatables are reachable from scripts, and a script can make ".bases" lead
// in a circle: the walk below visits at most this many metatables.
int const kMaxBaseVisits = 64;

// The lookup's entry for the function at `function` (a getter, setter, __getitem or
// __setitem): a plain C function (no upvalues) as a light userdata, which the handler
// runs in its own frame; any other function as it is, which the handler calls.
void pushAccessorEntry(lua_State* L, int function) {
  lua_CFunction f = lua_tocfunction(L, function);
  if (f != nullptr && lua_getupvalue(L, function, 1) == nullptr) {
    lua_pushlightuserdata(L, reinterpret_cast<void*>(f));
    return;
  }
  if (f != nullptr) lua_pop(L, 1);
  lua_pushvalue(L, function);
}

// Pushes the method at `method`, found in the ".fn" of a base of the class whose
// instance metatable is at `mt`: a method closure of this module (upvalue 1 an instance
// metatable) is made again over `mt`, as the class's own methods are.
void pushInheritedMethod(lua_State* L, int method, int mt) {
  lua_CFunction f = lua_tocfunction(L, method);
  bool ours = false;
  if (f != nullptr && lua_getupvalue(L, method, 1) != nullptr) {
    if (lua_istable(L, -1)) {
      lua_pushlightuserdata(L, instanceMarker());
      lua_rawget(L, -2);
      ours = lua_toboolean(L, -1) != 0 && lua_getupvalue(L, method, 2) == nullptr;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  if (ours) {
    lua_pushvalue(L, mt);
    lua_pushcclosure(L, f, 1);
  } else {
    lua_pushvalue(L, method);
  }
}

// Copies into `into` the entries of table `field` of the metatable at `from` that
// `into` (nor `shadow`, when not 0) does not hold yet; `functionsOnly` keeps functions
// only, stored as accessor entries; methods are made for the class at `mt`.
void addMissing(lua_State* L, int mt, int fromMt, char const* field, int into, int shadow, bool functionsOnly) {
  lua_getfield(L, fromMt, field);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  int const from = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, from) != 0) {
    int const value = lua_gettop(L);
    bool const wanted = !functionsOnly || lua_isfunction(L, value);
    lua_pushvalue(L, value - 1);
    lua_rawget(L, into);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!present && shadow != 0) {
      lua_pushvalue(L, value - 1);
      lua_rawget(L, shadow);
      present = !lua_isnil(L, -1);
      lua_pop(L, 1);
    }
    if (wanted && !present) {
      lua_pushvalue(L, value - 1);
      if (functionsOnly) {
        pushAccessorEntry(L, value);
      } else if (fromMt != mt) {
        pushInheritedMethod(L, value, mt);
      } else {
        lua_pushvalue(L, value);
      }
      lua_rawset(L, into);
    }
    lua_settop(L, value - 1);
  }
  lua_pop(L, 1);
}

// Pushes the lookup's entry for the metatable's `name` when it is a function, else
// nothing; returns whether it pushed.
bool pushItemFunction(lua_State* L, int mt, char const* name) {
  lua_getfield(L, mt, name);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  int const function = lua_gettop(L);
  pushAccessorEntry(L, function);
  lua_remove(L, function);
  return true;
}

// Walks the class of the metatable at `mt`, then its bases in order, recursively:
// `addOwn` takes each class's own entries until a class with `itemKey`, which ends the
// walk with its function pushed (returns true).
template <typename AddOwn>
bool flattenWalk(lua_State* L, int mt, char const* itemKey, AddOwn const& addOwn, int& budget) {
  if (--budget < 0) return false;
  lua_checkstack(L, 8);
  addOwn(mt);
  if (pushItemFunction(L, mt, itemKey)) return true;
  lua_getfield(L, mt, ".bases");
  if (lua_istable(L, -1)) {
    int const bases = lua_gettop(L);
    for (int b = 1;; ++b) {
      lua_rawgeti(L, bases, b);
      if (!lua_istable(L, -1)) break;
      if (flattenWalk(L, lua_gettop(L), itemKey, addOwn, budget)) {
        lua_replace(L, bases);
        lua_settop(L, bases);
        return true;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return false;
}

// Flattens the read side of the instance lookup of the metatable at `mt` into the
// tables at `getters` and `methods`, in the lookup's order: the class's getters, its
// methods, then its bases until a class with __getitem. A name keeps what the walk
// finds first.
bool flattenReads(lua_State* L, int mt, int getters, int methods, int& budget) {
  return flattenWalk(
      L, mt, "__getitem",
      [&](int at) {
        addMissing(L, mt, at, ".get", getters, methods, true);
        addMissing(L, mt, at, ".fn", methods, getters, false);
      },
      budget);
}

// The write side: setters of the class, then its bases, until a class with __setitem.
bool flattenWrites(lua_State* L, int mt, int setters, int& budget) {
  return flattenWalk(
      L, mt, "__setitem", [&](int at) { addMissing(L, mt, at, ".set", setters, 0, true); }, budget);
}

// "__index" and "__newindex" of the instance metatable at `mt`, whose class and bases
// are registered: the walk over the class and its bases is done once, here. A class
// whose walk finds methods only gets its method table itself as "__index", which the
// interpreter reads without a call. A class without bases keeps its own ".fn" as the
// method table, so that methods added to it later are found. Names added later
// elsewhere are found by the handlers' walk over the live tables; a bare method table
// gives way to the handler when one is added (watchLiveTables).
void installLookup(lua_State* L, int mt, ClassRecord const* cls) {
  bool const hasBases = cls->baseNames != nullptr && cls->baseNames[0] != nullptr;
  lua_newtable(L);
  int const getters = lua_gettop(L);
  lua_newtable(L);
  int const methods = getters + 1;
  int budget = kMaxBaseVisits;
  bool const getItem = flattenReads(L, mt, getters, methods, budget);
  if (!getItem) lua_pushnil(L);
  int const item = methods + 1;
  if (!hasBases) {
    lua_getfield(L, mt, ".fn");
    lua_replace(L, methods);
  }
  lua_pushnil(L);
  bool const anyGetter = lua_next(L, getters) != 0;
  lua_settop(L, item);
  lua_pushliteral(L, "__index");
  if (!anyGetter && !getItem) {
    lua_pushvalue(L, methods);
  } else {
    lua_pushvalue(L, mt);
    lua_pushvalue(L, methods);
    if (anyGetter) {
      lua_pushvalue(L, getters);
    } else {
      lua_pushnil(L);
    }
    lua_pushvalue(L, item);
    lua_pushcclosure(L, anyGetter ? instanceIndex<true> : instanceIndex<false>, 4);
  }
  lua_rawset(L, mt);
  lua_settop(L, getters - 1);

  lua_newtable(L);
  int const setters = lua_gettop(L);
  budget = kMaxBaseVisits;
  if (!flattenWrites(L, mt, setters, budget)) lua_pushnil(L);
  lua_pushliteral(L, "__newindex");
  lua_pushvalue(L, mt);
  lua_pushvalue(L, setters);
  lua_pushvalue(L, setters + 1);
  lua_pushcclosure(L, instanceNewIndex, 3);
  lua_rawset(L, mt);
  lua_settop(L, setters - 1);
}

// Gives the ".get" and ".fn" tables of the instance metatable at `mt` the handler that
// lets the classes walking there find the names a script adds later.
void watchLiveTables(lua_State* L, int mt) {
  lua_newtable(L);
  lua_pushliteral(L, "__newindex");
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, liveTableNewIndex, 1);
  lua_rawset(L, -3);
  for (char const* field : {".get", ".fn"}) {
    lua_getfield(L, mt, field);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// Remembers the instance metatable on top of the stack for `cls` under the light
// userdata of the record, so that pushing an object needs no name lookup.
void rememberMetatable(lua_State* L, ClassRecord const* cls) {
  lua_pushlightuserdata(L, const_cast<ClassRecord*>(cls));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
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
    rememberMetatable(L, cls);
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
    lua_pushvalue(L, mt);
    lua_pushcclosure(L, m->function, 1);
    lua_setfield(L, -2, m->name);
  }
  lua_pushcfunction(L, instanceDisown);
  lua_setfield(L, -2, "__disown");
  lua_setfield(L, mt, ".fn");
  lua_pushlightuserdata(L, instanceMarker());
  lua_pushboolean(L, 1);
  lua_rawset(L, mt);
  lua_pushliteral(L, "__gc");
  lua_pushvalue(L, mt);
  lua_pushcclosure(L, instanceGc, 1);
  lua_rawset(L, mt);
  setField(L, mt, "__tostring", instanceTostring);
  setField(L, mt, "__eq", instanceEq);
  for (Method const* m = cls->metaEntries; m != nullptr && m->name != nullptr; ++m) setField(L, mt, m->name, m->function);
  installLookup(L, mt, cls);
  watchLiveTables(L, mt);
  lua_pushvalue(L, mt);
  rememberMetatable(L, cls);
  lua_pop(L, 1);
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
    lua_pushlightuserdata(L, reinterpret_cast<void*>(cls->constructor));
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
