#pragma once

// The native types of the Lua module and their classes. A new class adds its type
// here, its record in LuaTypes.cpp and its class record to the list in LuaModule.cpp.

#include "binding/lua/LuaRuntime.h"

namespace vnt {
namespace lua {

enum TypeIndex {
  T_std__string,
  T_vnt__Version,
  T_vnt__Application,
  T_vnt__Application__logger,
  kTypeCount
};

extern TypeRecord* g_typeTable[kTypeCount];

inline TypeRecord* type(int index) { return g_typeTable[index]; }

extern ClassRecord const g_class_string;
extern ClassRecord const g_class_Version;
extern ClassRecord const g_class_Application;

// Module variables that belong to no class: sdkVersion and engineVersion.
extern Attribute const g_versionVariables[];

}  // namespace lua
}  // namespace vnt
