#pragma once

// The runtime's own links between its parts (type registry, handlers, registration,
// errors, conversions); wrappers use LuaRuntime.h only.

#include "binding/lua/LuaRuntime.h"

namespace vnt {
namespace lua {
namespace internal {

// Type registry: links this module's types into the process-wide ring and records the
// registry in the state. No Lua call while the registry's lock is held.
void openTypeRegistry(lua_State* L, TypeRecord** ownTypes, int typeCount);

// The module object at `i` as toModuleObject finds it; `handle` (may be null) is set
// to the handle object when it is one.
ModuleObject* findModuleObject(lua_State* L, int i, HandleObject** handle);
// The same for functions the interpreter runs, by the rule of toObjectInWrapper.
ModuleObject* findObjectInWrapper(lua_State* L, int i, HandleObject** handle);
// Drops one share of `record` (a collected handle object's or record owner's), deleting
// it with the last, and clears the pointer.
void releaseHandleRecord(HandleRecord*& record);

// Pushes the instance metatable of `cls`, or nil.
void pushClassMetatable(lua_State* L, ClassRecord const* cls);

// Pushes registry["SWIG"], the instance metatables by class name, creating it.
void pushClassTables(lua_State* L);
// Pushes the instance metatable of a class, or nil.
void pushInstanceMetatable(lua_State* L, char const* className);

// What swig_type gives for the value at `i`.
char const* swigType(lua_State* L, int i);

// The light userdata key, set to true in every instance metatable this module makes.
void* instanceMarker();

// The address of the table at `i` when it carries the module's marker, else null:
// what a class object records of the metatable it is made with.
void const* markedMetatable(lua_State* L, int i);

// Creates the weak set of classless module objects in the state, once.
void openClasslessSet(lua_State* L);

// Pushes a new table whose keys are weak.
void newWeakKeyTable(lua_State* L);
// Pushes the weak-keyed table kept in the Lua registry under the light userdata
// `key`, made on first use.
void pushWeakKeyTable(lua_State* L, void* key);

// Handlers of the module table and the class tables.
int namespaceIndex(lua_State* L);
int namespaceNewIndex(lua_State* L);
int classCall(lua_State* L);
int immutableSetter(lua_State* L);
// Handlers of instance metatables.
// "__index": a closure over the class's ".get" and ".fn" tables; Getters tells
// whether the class has any getter.
template <bool Getters>
int instanceIndex(lua_State* L);
extern template int instanceIndex<true>(lua_State* L);
extern template int instanceIndex<false>(lua_State* L);
int instanceNewIndex(lua_State* L);
// "__newindex" of the ".get" and ".fn" tables of an instance metatable (upvalue 1):
// a name added there after registration is found by every class that walks there.
int liveTableNewIndex(lua_State* L);
int instanceGc(lua_State* L);
int instanceTostring(lua_State* L);
int instanceEq(lua_State* L);
int instanceDisown(lua_State* L);
// The global functions swig_type and swig_equals.
int swigTypeFunction(lua_State* L);
int swigEqualsFunction(lua_State* L);

}  // namespace internal
}  // namespace lua
}  // namespace vnt
