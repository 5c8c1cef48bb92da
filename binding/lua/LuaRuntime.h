#pragma once

// Runtime of the Lua module plugin_vntsdk: the type registry, module objects, the
// class and namespace tables, and the helpers every wrapper uses.
//
// Unwinding rule. The host's interpreter is C: lua_error and every failing API call
// longjmp to the nearest protected call. A wrapper therefore raises its own errors
// (the *Error helpers below) only while no native value with a destructor is live in
// its frame: argument checks first, on plain values; then the native call inside
// guardedCall, which catches every exception and raises after the handler's scope has
// ended. The one path left open is an allocation failure of the interpreter itself
// while a native result is being pushed.

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace vnt {
namespace lua {

struct ClassRecord;
struct TypeRecord;

// Turns a pointer to a derived object into a pointer to its base part.
typedef void* (*UpCast)(void*);

// A conversion into the type that holds it: from `from`, through `upcast` (null for
// two names of one type).
struct CastRecord {
  TypeRecord* from;
  UpCast upcast;
};

// One native type that crosses the boundary. `text` is the name used in messages and
// may carry alternative names after '|'.
struct TypeRecord {
  char const* mangled;
  char const* text;
  ClassRecord const* cls;
  CastRecord const* casts;  // ends with {nullptr, nullptr}
};

struct Method {
  char const* name;
  lua_CFunction function;
};

struct Attribute {
  char const* name;
  lua_CFunction getter;
  lua_CFunction setter;  // null: read-only (writes raise "This variable is immutable")
};

struct Constant {
  char const* name;
  lua_Number value;
};

// One Lua class. Member lists end with an entry whose name is null; `baseNames` ends
// with null and is resolved into `bases` when the module is opened.
struct ClassRecord {
  char const* name;
  char const* fqname;
  int type;                     // index into the module's type table
  lua_CFunction constructor;    // null: scripts cannot construct the class
  void (*destructor)(void*);    // the delete hook run by collection of owned objects
  Method const* methods;
  Attribute const* attributes;
  Method const* staticFunctions;
  Attribute const* staticAttributes;
  Constant const* constants;
  Method const* metaEntries;    // extra instance-metatable entries (__getitem, __setitem)
  char const* const* baseNames;
  ClassRecord const** bases;    // same length as baseNames, filled at entry
};

// The userdata behind every native object that a script holds.
struct ModuleObject {
  TypeRecord* type;
  int own;  // 1: collection deletes the native object
  void* ptr;
};

namespace internal {

// An object of a class: a module object followed by the address of the instance
// metatable it was given. Comparing that address with the object's metatable tells
// in one step that the metatable is still one of the module's (a script can swap it
// through the debug library), without looking the metatable up. Objects without a
// class, and those of another module of the same kind, are plain module objects.
struct ClassObject {
  ModuleObject object;
  void const* metatable;
};

// A handle object borrowed from a service manager: a class object followed by the
// record that every object of that handle shares (LuaHandles.cpp). Its size tells it
// from a plain module object.
struct HandleRecord {
  int refs;       // the handle objects holding it and the manager's table of records
  int count;      // the script's references to the handle
  bool deleted;   // a dispose deleted the handle: its objects read as cleared
  void const* handle;
  TypeRecord const* type;  // whose instance metatable the record table holds at [4]
  void const* metatable;   // that metatable's address when it is one of the module's
};
struct HandleObject {
  ClassObject object;
  HandleRecord* record;  // null once the object was collected
};

// Converts `o` to `expected` when its type is another one (an up-cast found in the
// registry); false when it does not convert. Inline: a handle object reaching a
// method of its base class takes this on every call.
inline bool convertToOtherType(ModuleObject const* o, TypeRecord const* expected, void** out) {
  if (o->type == nullptr || expected->casts == nullptr) return false;
  for (CastRecord const* c = expected->casts; c->from != nullptr; ++c) {
    if (c->from == o->type || std::strcmp(c->from->mangled, o->type->mangled) == 0) {
      *out = c->upcast != nullptr ? c->upcast(o->ptr) : o->ptr;
      return true;
    }
  }
  return false;
}

}  // namespace internal

// The surface a module registers: classes in order, plus module-level variables
// that belong to no class. Static functions, static attributes and constants of the
// classes also appear at module level as "Class_name".
struct ModuleDefinition {
  ClassRecord const* const* classes;  // ends with null
  Attribute const* variables;         // ends with a null name
};

// Finds a type by mangled name or by any of its texts, blanks ignored; null if none.
TypeRecord* findType(char const* name);

// Opens the runtime on `L` and registers `module`; leaves the module table on top.
// Called once per entry (luaopen_plugin_vntsdk). `ownTypes` is the module's type
// table: each slot comes to point at the record in use, this module's own or the
// equal record of a module of the same kind that registered first.
void openModule(lua_State* L, TypeRecord** ownTypes, int typeCount, ModuleDefinition const& module);

// ---- Argument tests (step 2 of every wrapper) ----

inline bool isStringArg(lua_State* L, int i) { return lua_isstring(L, i) != 0; }
// A number or a string that converts to one.
inline bool isNumberArg(lua_State* L, int i) { return lua_isnumber(L, i) != 0; }
inline bool isBoolArg(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
// The object of a method and objects taken by reference.
inline bool isObjectArg(lua_State* L, int i) { return lua_isuserdata(L, i) != 0; }
// Objects taken by pointer: nil stands for null.
inline bool isPointerArg(lua_State* L, int i) { return lua_isuserdata(L, i) != 0 || lua_isnil(L, i); }

// ---- Errors. Each raises (returns lua_error's value for `return`). ----

// "Error in %s expected %d..%d args, got %d", with the location prefix.
int argCountError(lua_State* L, char const* name, int min, int max);
// "Error in %s (arg %d), expected '%s' got '%s'", with the location prefix.
int argTypeError(lua_State* L, char const* name, int index, char const* expected);
// The same text naming the wrapper's Lua name and the expected type record.
int conversionError(lua_State* L, char const* luaName, int index, TypeRecord const* expected);
// "Error in %s (arg %d), the native object was deleted", with the location prefix:
// an object whose service handle was deleted under it.
int deletedObjectError(lua_State* L, char const* luaName, int index);
// A message with the location prefix.
int errorWithLocation(lua_State* L, char const* message);
// "Wrong arguments for overloaded function '<name>'" with the prototypes, one per line.
int overloadError(lua_State* L, char const* luaName, char const* const* prototypes);
// "number must not be negative", with the location prefix.
int negativeError(lua_State* L);
// "SWIG_MemoryError:not enough memory", without prefix.
int memoryError(lua_State* L);
// "This variable is immutable", without prefix.
int immutableError(lua_State* L);

// The argument count check of a wrapper whose minimum and maximum agree.
#define VNT_LUA_CHECK_COUNT(L, name, n)                                   \
  do {                                                                     \
    if (lua_gettop(L) != (n)) return ::vnt::lua::argCountError(L, name, n, n); \
  } while (0)

// ---- Conversions (step 4) ----

// Truncates toward zero; values beyond the range saturate and NaN gives 0.
int32_t toInt(lua_State* L, int i);
// As toInt for an unsigned target; false for a negative number.
bool toUnsigned(lua_State* L, int i, uint32_t* out);
// Rounded to single precision; beyond its range gives an infinity.
float toFloat(lua_State* L, int i);
// The whole Lua string, zero bytes included; the pointer lives while the value is on the stack.
char const* toText(lua_State* L, int i, size_t* length);
// A module object (or nil, giving null) converted to `expected`, up-cast where needed.
bool toObject(lua_State* L, int i, TypeRecord const* expected, void** out);
// The same, for wrappers: functions the interpreter runs (or that run in the frame of
// one of this module's functions). Upvalue 1 of every C closure this module makes is
// either not a table or the instance metatable of the class it serves; an object whose
// metatable is that one is known to be a module object without a further lookup.
bool toObjectInWrapper(lua_State* L, int i, TypeRecord const* expected, void** out);
// The common case of a method's object, without a lookup beyond it: true when the
// value at `i` is a class object that still has the metatable it was made with, and
// converts to a non-null `expected`. Such an object is one the usual test and
// conversion accept with the same pointer. False leaves the verdict (and its message)
// to them.
// True leaves the object's metatable on the stack: a wrapper takes its arguments by
// their indexes and returns its results from the top, so the slot costs nothing,
// while popping it would cost an API call on every method call. Inline for the same
// reason: the four API calls below are most of what a method call adds.
inline bool toOwnObject(lua_State* L, int i, TypeRecord const* expected, void** out) {
  // A full userdata has its size as length; a light one has 0.
  void* block = lua_touserdata(L, i);
  if (block == nullptr) return false;
  std::size_t const size = lua_objlen(L, i);
  if (size != sizeof(internal::ClassObject) && size != sizeof(internal::HandleObject)) return false;
  if (!lua_getmetatable(L, i)) return false;
  internal::ClassObject* c = static_cast<internal::ClassObject*>(block);
  ModuleObject* o = &c->object;
  void* p = nullptr;
  if (lua_topointer(L, -1) == c->metatable) {
    if (size == sizeof(internal::HandleObject)) {
      // The objects of a deleted handle read as cleared.
      internal::HandleRecord const* record = static_cast<internal::HandleObject*>(block)->record;
      if (record != nullptr && record->deleted) o->ptr = nullptr;
    }
    p = o->ptr;
    if (o->type != expected && !internal::convertToOtherType(o, expected, &p)) p = nullptr;
  }
  if (p == nullptr) {
    lua_pop(L, 1);
    return false;
  }
  *out = p;
  return true;
}
// The module object at `i`, or null when the value is none of the module's objects.
ModuleObject* toModuleObject(lua_State* L, int i);
// Table typemap: entries whose key and value pass the string test. The value at `i` is a table.
void toStringMap(lua_State* L, int i, std::map<std::string, std::string>& out);
// String-array typemap: the elements 1, 2, ... up to the first nil that pass the string test.
void toStringList(lua_State* L, int i, std::vector<std::string>& out);
// Any value as whole seconds since 1970-01-01 UTC, broken down in UTC.
std::tm toTime(lua_State* L, int i);

// ---- Results (step 6) ----

// A new module object; a null pointer pushes nil.
void pushObject(lua_State* L, void* ptr, TypeRecord* type, bool own);
inline void pushText(lua_State* L, std::string const& text) { lua_pushlstring(L, text.data(), text.size()); }

// Keep-alive links: while the object at `dependent` is reachable, so is the value at
// `owner` (a borrowed result and the object it was read from, a built object and the
// objects it was built with).
void keepAlive(lua_State* L, int dependent, int owner);

// ---- The exception guard (step 5) ----

namespace detail {
void pushRuntimeError(lua_State* L, char const* message);

template <class F>
bool runGuarded(lua_State* L, F const& call, int& results) noexcept {
  try {
    results = call();
    return true;
  } catch (std::exception const& e) {
    pushRuntimeError(L, e.what());
  } catch (...) {
    pushRuntimeError(L, "Unknown error");
  }
  return false;
}
}  // namespace detail

// Runs `call` (which returns its number of results) so that no exception reaches the
// interpreter: an exception becomes the Lua error "SWIG_RuntimeError:<message>", raised
// once the exception and every native value of `call` are gone.
template <class F>
int guardedCall(lua_State* L, F const& call) {
  int results = 0;
  if (detail::runGuarded(L, call, results)) return results;
  return lua_error(L);
}

// Makes the callback holders of the state that opened the module find their state;
// see LuaCallback.h.
void installStateToken(lua_State* L);

}  // namespace lua
}  // namespace vnt
