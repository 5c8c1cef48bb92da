// Lua class string: a module object owning one std::string.

#include <string>

#include "binding/lua/LuaTypes.h"

namespace vnt {
namespace lua {

namespace {

char const kTextType[] = "char const *";
char const kConstObject[] = "std::string const *";

// The object of a string member, or null when argument 1 converts to no string.
std::string* toString(lua_State* L) {
  void* object = nullptr;
  // The cast from void* is exact because T_std__string has no cast list in s_records: no derived
  // type can arrive here with a shifted address.
  return toObject(L, 1, type(T_std__string), &object) ? static_cast<std::string*>(object) : nullptr;
}

char const kConstruct[] = "std::string::string";

int newEmptyString(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kConstruct, 0);
  return guardedCall(L, [L] {
    pushObject(L, new std::string(), type(T_std__string), true);
    return 1;
  });
}

int newStringFromText(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, kConstruct, 1);
  // Must come before the text is read: lua_tostring gives null for a value that is neither string
  // nor number, and std::string cannot be built from null.
  if (!isStringArg(L, 1)) return argTypeError(L, kConstruct, 1, kTextType);
  // The pointer belongs to Lua and holds while the value stays on the stack at index 1. The new
  // object takes its own copy.
  char const* text = lua_tostring(L, 1);
  return guardedCall(L, [L, text] {
    pushObject(L, new std::string(text), type(T_std__string), true);
    return 1;
  });
}

char const* const kConstructPrototypes[] = {
    "std::string::string()",
    "std::string::string(char const *)",
    nullptr,
};

// Chooses the form by argument count, then by type: no argument gives the empty string, one text
// gives a copy of it. Two arguments, or a single table, match neither and end in the error that
// lists the prototypes.
int new_string(lua_State* L) {
  int argc = lua_gettop(L);
  if (argc == 0) return newEmptyString(L);
  // The dispatcher lets nil through to the text form, which refuses it.
  if (argc == 1 && (isStringArg(L, 1) || lua_isnil(L, 1))) return newStringFromText(L);
  return overloadError(L, "new_string", kConstructPrototypes);
}

// size, length, empty, c_str and data: the object alone, a const member.
template <void (*Push)(lua_State*, std::string const&)>
int readMember(lua_State* L, char const* name, char const* luaName) {
  // The native name goes into the count and type messages, the Lua name into the conversion
  // message.
  VNT_LUA_CHECK_COUNT(L, name, 1);
  // This test is given no type, so it cannot tell a string object from one of another class; the
  // conversion in toString decides that.
  if (!isObjectArg(L, 1)) return argTypeError(L, name, 1, kConstObject);
  std::string* text = toString(L);
  if (text == nullptr) return conversionError(L, luaName, 1, type(T_std__string));
  Push(L, *text);
  return 1;
}

void pushSize(lua_State* L, std::string const& text) { lua_pushnumber(L, static_cast<lua_Number>(text.size())); }
void pushEmpty(lua_State* L, std::string const& text) { lua_pushboolean(L, text.empty()); }
// Lua copies the characters up to the first zero byte, so the result stays valid after the object
// is changed or collected. The data member shares this function and gives the same result as
// c_str.
void pushCString(lua_State* L, std::string const& text) { lua_pushstring(L, text.c_str()); }

int string_size(lua_State* L) { return readMember<pushSize>(L, "std::string::size", "string_size"); }
int string_length(lua_State* L) { return readMember<pushSize>(L, "std::string::length", "string_length"); }
int string_empty(lua_State* L) { return readMember<pushEmpty>(L, "std::string::empty", "string_empty"); }
int string_c_str(lua_State* L) { return readMember<pushCString>(L, "std::string::c_str", "string_c_str"); }
int string_data(lua_State* L) { return readMember<pushCString>(L, "std::string::data", "string_data"); }

// Both arguments are tested before the object is converted, so a wrong text is reported first and
// the target is left as it was. Nothing is returned to the script.
int string_assign(lua_State* L) {
  char const* const name = "std::string::assign";
  VNT_LUA_CHECK_COUNT(L, name, 2);
  if (!isObjectArg(L, 1)) return argTypeError(L, name, 1, "std::string *");
  if (!isStringArg(L, 2)) return argTypeError(L, name, 2, kTextType);
  std::string* target = toString(L);
  if (target == nullptr) return conversionError(L, "string_assign", 1, type(T_std__string));
  char const* text = lua_tostring(L, 2);
  // Only an allocation failure can throw here.
  return guardedCall(L, [target, text] {
    target->assign(text);
    return 0;
  });
}

void swig_delete_string(void* object) { delete static_cast<std::string*>(object); }

// The size and length entries share pushSize but stay separate functions, so that each reports
// errors under its own name. The null pair ends the list.
Method const kStringMethods[] = {
    {"size", string_size},   {"length", string_length}, {"empty", string_empty},
    {"c_str", string_c_str}, {"data", string_data},     {"assign", string_assign},
    {nullptr, nullptr},
};

}  // namespace

ClassRecord const g_class_string = {
    "string", "string", T_std__string, new_string, swig_delete_string,
    kStringMethods, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace lua
}  // namespace vnt
