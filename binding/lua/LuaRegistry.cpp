// The process-wide type registry and the ring of registries of modules of this kind.

#include <cstring>
#include <mutex>

#include "binding/lua/LuaRuntimeInternal.h"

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

}  // namespace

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

namespace internal {

void openTypeRegistry(lua_State* L, TypeRecord** ownTypes, int typeCount) {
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
}

}  // namespace internal

}  // namespace lua
}  // namespace vnt
