#include "binding/lua/LuaHandles.h"

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

// Layout. A manager object's environment is its table of records: handle address ->
// record table. A record table holds [1] the owner of the native HandleRecord, [2] the
// manager object, [3], once a borrowed result needs it, the weak-keyed set of objects
// read from the handle's objects, and [4] the instance metatable of the handle's
// class, so that a push finds it without a registry lookup. Every handle object has
// its record table as environment: it keeps the record and the manager reachable at
// no cost per object beyond the pointer in the object itself.

namespace {

using internal::HandleObject;
using internal::HandleRecord;

// Registry key of the metatable of record owners.
char s_ownerMetatableKey;

// The userdata that holds the records table's share of a HandleRecord.
struct RecordOwner {
  HandleRecord* record;
};

int absolute(lua_State* L, int i) { return i < 0 ? lua_gettop(L) + i + 1 : i; }

int ownerGc(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) != sizeof(RecordOwner) || !lua_getmetatable(L, 1)) return 0;
  lua_pushlightuserdata(L, &s_ownerMetatableKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_rawequal(L, -1, -2)) {
    RecordOwner* owner = static_cast<RecordOwner*>(lua_touserdata(L, 1));
    internal::releaseHandleRecord(owner->record);
  }
  return 0;
}

void pushOwnerMetatable(lua_State* L) {
  lua_pushlightuserdata(L, &s_ownerMetatableKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, ownerGc);
  lua_setfield(L, -2, "__gc");
  lua_pushlightuserdata(L, &s_ownerMetatableKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the records table of the manager object at `manager` (absolute). A manager
// object gets it as its environment when it is made (openHandleRecords), so that a
// handle pushed later need not tell it from another environment; one without a table
// there gets a new one.
void pushRecords(lua_State* L, int manager) {
  lua_getfenv(L, manager);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfenv(L, manager);
}

// Pushes the record table of the handle object `h` at `object`, or nothing (false).
bool pushRecordTable(lua_State* L, int object, HandleObject* h) {
  if (h == nullptr || h->record == nullptr) return false;
  lua_getfenv(L, object);
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

}  // namespace

void internal::releaseHandleRecord(HandleRecord*& record) {
  if (record != nullptr && --record->refs == 0) delete record;
  record = nullptr;
}

void openHandleRecords(lua_State* L, int manager) {
  manager = absolute(L, manager);
  lua_newtable(L);
  lua_setfenv(L, manager);
}

void pushHandle(lua_State* L, int manager, void* handle, TypeRecord* type, int initialCount) {
  if (handle == nullptr) {
    lua_pushnil(L);
    return;
  }
  manager = absolute(L, manager);
  // A wrapper's frame has room for the few values pushed here (LUA_MINSTACK).
  int const top = lua_gettop(L);
  pushRecords(L, manager);
  int const records = top + 1;
  lua_pushlightuserdata(L, handle);
  lua_rawget(L, records);
  HandleRecord* shared = nullptr;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    shared = static_cast<RecordOwner*>(lua_touserdata(L, -1))->record;
    lua_pop(L, 1);
  } else {
    // First seen under this manager: a record with the count the handle has now.
    lua_checkstack(L, 8);
    lua_pop(L, 1);
    lua_createtable(L, 4, 0);
    RecordOwner* owner = static_cast<RecordOwner*>(lua_newuserdata(L, sizeof(RecordOwner)));
    owner->record = nullptr;
    pushOwnerMetatable(L);
    lua_setmetatable(L, -2);
    shared = owner->record = new HandleRecord{1, initialCount, false, handle, nullptr, nullptr};
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, manager);
    lua_rawseti(L, -2, 2);
    lua_pushlightuserdata(L, handle);
    lua_pushvalue(L, -2);
    lua_rawset(L, records);
  }
  int const record = top + 2;
  HandleObject* h = static_cast<HandleObject*>(lua_newuserdata(L, sizeof(HandleObject)));
  h->object.object.type = type;
  h->object.object.own = 0;
  h->object.object.ptr = handle;
  h->object.metatable = nullptr;
  h->record = nullptr;
  // Record tables are reachable through the debug library: [4] is used only while it
  // still holds the module's metatable that was put there.
  void const* metatable = nullptr;
  if (shared != nullptr && shared->type == type && shared->metatable != nullptr) {
    lua_rawgeti(L, record, 4);
    if (lua_topointer(L, -1) == shared->metatable) {
      metatable = shared->metatable;
    } else {
      lua_pop(L, 1);
    }
  }
  if (metatable == nullptr) {
    internal::pushClassMetatable(L, type->cls);
    metatable = internal::markedMetatable(L, -1);
    if (shared != nullptr) {
      shared->type = type;
      shared->metatable = metatable;
      lua_pushvalue(L, -1);
      lua_rawseti(L, record, 4);
    }
  }
  h->object.metatable = metatable;
  lua_setmetatable(L, -2);
  lua_pushvalue(L, record);
  lua_setfenv(L, -2);
  if (shared != nullptr) {
    ++shared->refs;
    h->record = shared;
  }
  lua_replace(L, records);
  lua_settop(L, records);
}

void inheritHandle(lua_State* L, int dependent, int owner) {
  dependent = absolute(L, dependent);
  owner = absolute(L, owner);
  int const top = lua_gettop(L);
  lua_checkstack(L, 6);
  HandleObject* h = nullptr;
  internal::findModuleObject(L, owner, &h);
  if (pushRecordTable(L, owner, h)) {
    int const record = top + 1;
    lua_rawgeti(L, record, 3);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      internal::newWeakKeyTable(L);
      lua_pushvalue(L, -1);
      lua_rawseti(L, record, 3);
    }
    // The dependent is no handle: it takes no part in the count.
    lua_pushvalue(L, dependent);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
  }
  lua_settop(L, top);
}

void handleAddedRef(lua_State* L, int object) {
  HandleObject* h = nullptr;
  internal::findModuleObject(L, object, &h);
  if (h != nullptr && h->record != nullptr) ++h->record->count;
}

void handleDisposed(lua_State* L, int object) {
  object = absolute(L, object);
  HandleObject* h = nullptr;
  internal::findModuleObject(L, object, &h);
  if (h == nullptr || h->record == nullptr) return;
  HandleRecord* record = h->record;
  if (record->count > 0) --record->count;
  if (record->count > 0) return;
  // Deleted: every object of the handle reads as cleared from now on; the objects
  // read from them are cleared here. The record is forgotten, so that a new handle at
  // the same address starts afresh.
  record->deleted = true;
  int const top = lua_gettop(L);
  lua_checkstack(L, 8);
  if (pushRecordTable(L, object, h)) {
    int const table = top + 1;
    lua_rawgeti(L, table, 3);
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        lua_pop(L, 1);
        if (ModuleObject* o = toModuleObject(L, -1)) o->ptr = nullptr;
      }
    }
    lua_pop(L, 1);
    lua_rawgeti(L, table, 2);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
      int const manager = lua_gettop(L);
      lua_getfenv(L, manager);
      lua_pushlightuserdata(L, const_cast<void*>(record->handle));
      lua_rawget(L, -2);
      if (lua_rawequal(L, -1, table)) {
        lua_pop(L, 1);
        lua_pushlightuserdata(L, const_cast<void*>(record->handle));
        lua_pushnil(L);
        lua_rawset(L, -3);
      }
    }
  }
  lua_settop(L, top);
}

}  // namespace lua
}  // namespace vnt
