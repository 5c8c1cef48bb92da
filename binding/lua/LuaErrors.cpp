// The messages of the wrappers.

#include "binding/lua/LuaRuntimeInternal.h"

namespace vnt {
namespace lua {

namespace internal {

// Looks for a module object first, so that its registered type text wins over Lua's plain
// "userdata". A light userdata or a foreign full one gets the unknown-type text, and an index past
// the top gives "no value".
char const* swigType(lua_State* L, int i) {
  ModuleObject* o = toModuleObject(L, i);
  if (o != nullptr) return o->type != nullptr && o->type->text != nullptr ? o->type->text : "userdata (unknown type)";
  if (lua_isuserdata(L, i)) return "userdata (unknown type)";
  return lua_typename(L, lua_type(L, i));
}

}  // namespace internal

namespace {

// The location prefix: luaL_where at level 1, the function that called the wrapper.
// The instance lookup and the class tables' call handler run the wrappers they find
// in their own frame; the handler is then the caller, and a C function has no line.
void pushWhere(lua_State* L) {
  lua_Debug ar;
  // Level 0 is the running C function itself. A wrapper run inside a handler's frame has no level
  // of its own, so the handler shows up here.
  if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "f", &ar)) {
    lua_CFunction running = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (running == internal::instanceIndex<true> || running == internal::instanceIndex<false> ||
        running == internal::instanceNewIndex ||
        running == internal::classCall) {
      // Callers always concatenate two pieces, so an empty prefix still has to be pushed.
      lua_pushliteral(L, "");
      return;
    }
  }
  luaL_where(L, 1);
}

}  // namespace

int argCountError(lua_State* L, char const* name, int min, int max) {
  // Counted before pushWhere adds its string, which would otherwise raise the number by one.
  int got = lua_gettop(L);
  pushWhere(L);
  lua_pushfstring(L, "Error in %s expected %d..%d args, got %d", name, min, max, got);
  lua_concat(L, 2);
  return lua_error(L);
}

int argTypeError(lua_State* L, char const* name, int index, char const* expected) {
  // Must come before pushWhere: with one argument passed and index 2 missing, the prefix would
  // land in slot 2 and be reported as "string" instead of "no value".
  char const* actual = internal::swigType(L, index);
  pushWhere(L);
  lua_pushfstring(L, "Error in %s (arg %d), expected '%s' got '%s'", name, index, expected, actual);
  lua_concat(L, 2);
  return lua_error(L);
}

int conversionError(lua_State* L, char const* luaName, int index, TypeRecord const* expected) {
  return argTypeError(L, luaName, index, expected != nullptr && expected->text != nullptr ? expected->text : "void*");
}

int deletedObjectError(lua_State* L, char const* luaName, int index) {
  pushWhere(L);
  lua_pushfstring(L, "Error in %s (arg %d), the native object was deleted", luaName, index);
  lua_concat(L, 2);
  return lua_error(L);
}

int errorWithLocation(lua_State* L, char const* message) {
  pushWhere(L);
  lua_pushstring(L, message);
  lua_concat(L, 2);
  return lua_error(L);
}

int overloadError(lua_State* L, char const* luaName, char const* const* prototypes) {
  pushWhere(L);
  lua_pushfstring(L, "Wrong arguments for overloaded function '%s'\n  Possible C/C++ prototypes are:\n", luaName);
  // Counts the pieces on the stack, starting with the location and the heading.
  int n = 2;
  for (char const* const* p = prototypes; *p != nullptr; ++p) {
    lua_pushfstring(L, "    %s\n", *p);
    // Joins the pieces before they outgrow the stack slots Lua guarantees a C function. With
    // LUA_MINSTACK at 20, the 16th prototype makes n 18, and the joined text then counts as one
    // piece.
    if (++n == LUA_MINSTACK - 2) {
      lua_concat(L, n);
      n = 1;
    }
  }
  lua_concat(L, n);
  return lua_error(L);
}

int negativeError(lua_State* L) { return errorWithLocation(L, "number must not be negative"); }

int memoryError(lua_State* L) {
  lua_pushliteral(L, "SWIG_MemoryError:not enough memory");
  return lua_error(L);
}

int immutableError(lua_State* L) {
  lua_pushliteral(L, "This variable is immutable");
  return lua_error(L);
}

namespace detail {
// Only pushes the message, leaving the raise to the caller. Lua copies the text, so `message` need
// not outlive this call.
void pushRuntimeError(lua_State* L, char const* message) {
  lua_pushfstring(L, "%s:%s", "SWIG_RuntimeError", message);
}
}  // namespace detail

}  // namespace lua
}  // namespace vnt
