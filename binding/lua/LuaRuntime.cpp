#include "binding/lua/LuaRuntime.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace vnt {
namespace lua {

namespace {

// Registries of modules of this kind are chained in a ring; the Lua registry of each
// state remembers the first one recorded there. The magic value tells our layout
// from anything else a foreign module may have stored under the same key.
constexpr uint64_t kRegistryMagic = 0x766e744c75610001ull;

struct TypeRegistry {
  uint64_t magic;
  TypeRecord** types;
  int count;
  TypeRegistry* next;
};

TypeRegistry s_registry = {kRegistryMagic, nullptr, 0, &s_registry};

// Opening the module on two states at once (two interpreters on two threads) would
// otherwise race on the process-wide type table.
std::mutex s_openMutex;

char const kRegistryKey[] = "swig_runtime_data_type_pointer4";
char const kClassTableKey[] = "SWIG";
// Address used as the Lua registry key of the weak set of classless module objects.
char s_classlessKey;

char const kAssignmentMessage[] =
    "Assignment not possible. No setter/member with this name. For custom assignments implement __setitem "
    "method.";

// Compares `name` with one '|'-separated alternative of `text`, blanks ignored.
bool sameTypeName(char const* name, char const* text) {
  char const* alt = text;
  for (;;) {
    char const* a = name;
    char const* b = alt;
    for (;;) {
      while (*a == ' ') ++a;
      while (*b == ' ') ++b;
      bool aEnd = *a == '\0';
      bool bEnd = *b == '\0' || *b == '|';
      if (aEnd || bEnd) {
        if (aEnd && bEnd) return true;
        break;
      }
      if (*a != *b) break;
      ++a;
      ++b;
    }
    while (*b != '\0' && *b != '|') ++b;
    if (*b == '\0') return false;
    alt = b + 1;
  }
}

TypeRecord* findInRing(TypeRegistry* start, char const* mangled) {
  TypeRegistry* r = start;
  do {
    for (int i = 0; i < r->count; ++i) {
      if (std::strcmp(r->types[i]->mangled, mangled) == 0) return r->types[i];
    }
    r = r->next;
  } while (r != start);
  return nullptr;
}

bool inRing(TypeRegistry* start, TypeRegistry const* wanted) {
  TypeRegistry* r = start;
  do {
    if (r == wanted) return true;
    r = r->next;
  } while (r != start);
  return false;
}

// The registry recorded in this state (pushed by the caller), or null.
TypeRegistry* stateRegistry(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kRegistryKey);
  void* found = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
  lua_pop(L, 1);
  return static_cast<TypeRegistry*>(found);
}

// Joins our registry to `other`, recorded first in a state: our types that it already
// has use its records, so objects pass between the two modules.
void joinRegistry(TypeRegistry* other) {
  // Another layout under the key: leave it alone and keep to ourselves.
  if (other->magic != kRegistryMagic || inRing(&s_registry, other)) return;
  for (int i = 0; i < s_registry.count; ++i) {
    TypeRecord* theirs = findInRing(other, s_registry.types[i]->mangled);
    if (theirs == nullptr) continue;
    if (theirs->cls == nullptr) theirs->cls = s_registry.types[i]->cls;
    s_registry.types[i] = theirs;
  }
  TypeRegistry* ourNext = s_registry.next;
  s_registry.next = other->next;
  other->next = ourNext;
}

// Gives a class to names of one type that lack it (casts without a conversion).
void propagateClasses() {
  for (int i = 0; i < s_registry.count; ++i) {
    TypeRecord* t = s_registry.types[i];
    if (t->cls == nullptr || t->casts == nullptr) continue;
    for (CastRecord const* c = t->casts; c->from != nullptr; ++c) {
      if (c->upcast == nullptr && c->from->cls == nullptr) c->from->cls = t->cls;
    }
  }
}

void resolveBases() {
  for (int i = 0; i < s_registry.count; ++i) {
    ClassRecord const* cls = s_registry.types[i]->cls;
    if (cls == nullptr || cls->baseNames == nullptr) continue;
    for (int b = 0; cls->baseNames[b] != nullptr; ++b) {
      TypeRecord* base = findType(cls->baseNames[b]);
      cls->bases[b] = base != nullptr ? base->cls : nullptr;
    }
  }
}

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

char const* swigType(lua_State* L, int i) {
  ModuleObject* o = toModuleObject(L, i);
  if (o != nullptr) return o->type != nullptr && o->type->text != nullptr ? o->type->text : "userdata (unknown type)";
  if (lua_isuserdata(L, i)) return "userdata (unknown type)";
  return lua_typename(L, lua_type(L, i));
}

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

// ---- Handlers of instance metatables ----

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

int instanceIndex(lua_State* L) {
  lua_settop(L, 2);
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

// ---- Registration ----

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
  setField(L, mt, "__index", instanceIndex);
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

// ---- Public runtime ----

TypeRecord* findType(char const* name) {
  if (s_registry.count == 0) return nullptr;
  TypeRegistry* r = &s_registry;
  do {
    for (int i = 0; i < r->count; ++i) {
      TypeRecord* t = r->types[i];
      if (std::strcmp(t->mangled, name) == 0 || sameTypeName(name, t->text)) return t;
    }
    r = r->next;
  } while (r != &s_registry);
  return nullptr;
}

void openModule(lua_State* L, TypeRecord** ownTypes, int typeCount, ModuleDefinition const& module) {
  TypeRegistry* recorded = stateRegistry(L);
  {
    // No Lua call in this scope: the lock must not be skipped by a longjmp.
    std::lock_guard<std::mutex> lock(s_openMutex);
    if (s_registry.types == nullptr) {
      s_registry.types = ownTypes;
      s_registry.count = typeCount;
    }
    if (recorded != nullptr) joinRegistry(recorded);
    propagateClasses();
    resolveBases();
  }
  if (recorded == nullptr) {
    lua_pushlightuserdata(L, &s_registry);
    lua_setfield(L, LUA_REGISTRYINDEX, kRegistryKey);
  }

  lua_pushliteral(L, "swig_type");
  lua_pushcfunction(L, swigTypeFunction);
  lua_rawset(L, LUA_GLOBALSINDEX);
  lua_pushliteral(L, "swig_equals");
  lua_pushcfunction(L, swigEqualsFunction);
  lua_rawset(L, LUA_GLOBALSINDEX);

  lua_pushlightuserdata(L, &s_classlessKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool haveSet = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!haveSet) {
    lua_pushlightuserdata(L, &s_classlessKey);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  registerModule(L, module);
}

ModuleObject* toModuleObject(lua_State* L, int i) {
  if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) != sizeof(ModuleObject)) return nullptr;
  int top = lua_gettop(L);
  if (i < 0) i = top + i + 1;
  bool ours = false;
  if (lua_getmetatable(L, i)) {
    // One of the instance metatables in registry["SWIG"].
    lua_pushliteral(L, ".type");
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TSTRING) {
      lua_getfield(L, LUA_REGISTRYINDEX, kClassTableKey);
      if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        ours = lua_rawequal(L, -1, top + 1) != 0;
      }
    }
  } else {
    lua_pushlightuserdata(L, &s_classlessKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, i);
      lua_rawget(L, -2);
      ours = lua_toboolean(L, -1) != 0;
    }
  }
  lua_settop(L, top);
  return ours ? static_cast<ModuleObject*>(lua_touserdata(L, i)) : nullptr;
}

void pushObject(lua_State* L, void* ptr, TypeRecord* type, bool own) {
  if (ptr == nullptr) {
    lua_pushnil(L);
    return;
  }
  ModuleObject* o = static_cast<ModuleObject*>(lua_newuserdata(L, sizeof(ModuleObject)));
  o->type = type;
  o->own = own ? 1 : 0;
  o->ptr = ptr;
  if (type->cls != nullptr) {
    pushInstanceMetatable(L, type->cls->name);
    if (lua_istable(L, -1)) {
      lua_setmetatable(L, -2);
      return;
    }
    lua_pop(L, 1);
  }
  lua_pushlightuserdata(L, &s_classlessKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_pushvalue(L, -2);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// ---- Errors ----

int argCountError(lua_State* L, char const* name, int min, int max) {
  int got = lua_gettop(L);
  luaL_where(L, 1);
  lua_pushfstring(L, "Error in %s expected %d..%d args, got %d", name, min, max, got);
  lua_concat(L, 2);
  return lua_error(L);
}

int argTypeError(lua_State* L, char const* name, int index, char const* expected) {
  char const* actual = swigType(L, index);
  luaL_where(L, 1);
  lua_pushfstring(L, "Error in %s (arg %d), expected '%s' got '%s'", name, index, expected, actual);
  lua_concat(L, 2);
  return lua_error(L);
}

int conversionError(lua_State* L, char const* luaName, int index, TypeRecord const* expected) {
  return argTypeError(L, luaName, index, expected != nullptr && expected->text != nullptr ? expected->text : "void*");
}

int errorWithLocation(lua_State* L, char const* message) {
  luaL_where(L, 1);
  lua_pushstring(L, message);
  lua_concat(L, 2);
  return lua_error(L);
}

int overloadError(lua_State* L, char const* luaName, char const* const* prototypes) {
  luaL_where(L, 1);
  lua_pushfstring(L, "Wrong arguments for overloaded function '%s'\n  Possible C/C++ prototypes are:\n", luaName);
  int n = 2;
  for (char const* const* p = prototypes; *p != nullptr; ++p) {
    lua_pushfstring(L, "    %s\n", *p);
    if (++n == LUA_MINSTACK - 2) {
      lua_concat(L, n);
      n = 1;
    }
  }
  lua_concat(L, n);
  return lua_error(L);
}

int immutableError(lua_State* L) {
  lua_pushliteral(L, "This variable is immutable");
  return lua_error(L);
}

namespace detail {
void pushRuntimeError(lua_State* L, char const* message) {
  lua_pushfstring(L, "%s:%s", "SWIG_RuntimeError", message);
}
}  // namespace detail

// ---- Conversions ----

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

bool toObject(lua_State* L, int i, TypeRecord const* expected, void** out) {
  if (lua_isnil(L, i)) {
    *out = nullptr;
    return true;
  }
  ModuleObject* o = toModuleObject(L, i);
  if (o == nullptr || o->type == nullptr) return false;
  if (o->type == expected) {
    *out = o->ptr;
    return true;
  }
  if (expected->casts == nullptr) return false;
  for (CastRecord const* c = expected->casts; c->from != nullptr; ++c) {
    if (c->from == o->type || std::strcmp(c->from->mangled, o->type->mangled) == 0) {
      *out = c->upcast != nullptr ? c->upcast(o->ptr) : o->ptr;
      return true;
    }
  }
  return false;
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
