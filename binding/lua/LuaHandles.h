#pragma once

// Service handles seen from Lua. A handle borrowed from a ServiceManager is deleted
// by the manager when a script's dispose brings its count to zero; every Lua object
// of that handle must then fail instead of reaching freed memory. The binding keeps,
// per manager object, one record per handle: the script's count (scripts are the
// only ones counting the handles they borrow) and the Lua objects of the handle.
// When a dispose deletes the handle, each of those objects has its native pointer
// cleared, so that its next use raises the module's conversion error.
//
// Host's thread only, like every wrapper.

#include "binding/lua/LuaRuntime.h"

namespace vnt {
namespace lua {

// Records that the handle object on top of the stack refers to `handle`, which the
// manager object at `manager` lists; the handle object keeps the manager's reachable. `initialCount` is the count the handle has
// when the binding first sees it (the manager's own reference for the identity).
void trackHandle(lua_State* L, int manager, void const* handle, int initialCount);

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
