#pragma once

// Service handles seen from Lua. A handle borrowed from a ServiceManager is deleted
// by the manager when a script's dispose brings its count to zero; every Lua object
// of that handle must then fail instead of reaching freed memory. The binding keeps,
// per manager object and handle, one record: the script's count (scripts are the
// only ones counting the handles they borrow) and whether a dispose deleted the
// handle. Every object of the handle points at the record, and reads as cleared (its
// next use raises the module's conversion error) once the record says deleted.
//
// Host's thread only, like every wrapper.

#include "binding/lua/LuaRuntime.h"

namespace vnt {
namespace lua {

// Gives the manager object at `manager`, just made, its table of handle records.
void openHandleRecords(lua_State* L, int manager);

// Pushes a new borrowed object of `handle` (nil for null), which the manager object at
// `manager` lists; the object keeps the manager's object reachable. `initialCount` is
// the count the handle has when the binding first sees it under this manager (the
// manager's own reference for the identity).
void pushHandle(lua_State* L, int manager, void* handle, TypeRecord* type, int initialCount);

// The script added a reference through the object at `object`.
void handleAddedRef(lua_State* L, int object);

// The script gave one back through the object at `object`; when the count reaches
// zero the manager has deleted the handle, and every object of it is cleared.
void handleDisposed(lua_State* L, int object);

// The object at `dependent`, borrowed from the object at `owner`, is cleared with
// the handle that `owner` belongs to (if any).
void inheritHandle(lua_State* L, int dependent, int owner);

// Links of the dispose and addRef wrappers: the object is argument 1.
struct DisposeLinks {
  static void apply(lua_State* L) { handleDisposed(L, 1); }
};
struct AddRefLinks {
  static void apply(lua_State* L) { handleAddedRef(L, 1); }
};

}  // namespace lua
}  // namespace vnt
