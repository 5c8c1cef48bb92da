// Entry of the Lua module plugin_vntsdk.

#include <cstdio>

#include "binding/lua/LuaCallback.h"
#include "binding/lua/LuaTypes.h"

namespace vnt {
namespace lua {
namespace {

// Registration order of the classes.
ClassRecord const* const kClasses[] = {
    &g_class_string,
    &g_class_Users,
    &g_class_SocialNetworkProfiles,
    &g_class_AvatarAssets,
    &g_class_SocialNetworks,
    &g_class_ByteList,
    &g_class_Version,
    &g_class_Application,
    &g_class_ServiceManager,
    &g_class_ServiceManager_Params,
    &g_class_User,
    &g_class_SocialNetworkProfile,
    &g_class_AvatarAsset,
    &g_class_TestDevice,
    &g_class_UserProfile,
    &g_class_Identity,
    &g_class_Identity_Params,
    &g_class_ServiceIdentity,
    &g_class_Ads,
    &g_class_ServiceAds,
    &g_class_Analytics,
    &g_class_BaseEvent,
    &g_class_ProgressEvent,
    &g_class_PlayerLevelProgressEvent,
    &g_class_StageProgressEvent,
    &g_class_TutorialProgressEvent,
    &g_class_SpendEvent,
    &g_class_ServiceAnalytics,
    nullptr,
};

ModuleDefinition const kModule = {kClasses, g_versionVariables};

}  // namespace
}  // namespace lua
}  // namespace vnt

extern "C" {

// Lua code run after registration; empty.
char const luaopen_plugin_vntsdk_luacode[] = "";

// Runs the embedded chunk; a failure is reported on stderr and does not stop the entry.
int luaopen_plugin_vntsdk_user(lua_State* L) {
  int top = lua_gettop(L);
  if (luaopen_plugin_vntsdk_luacode[0] != '\0') {
    if (luaL_loadstring(L, luaopen_plugin_vntsdk_luacode) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      char const* message = lua_tostring(L, -1);
      std::fprintf(stderr, "%s\n", message != nullptr ? message : "(error object is not a string)");
    }
  }
  lua_settop(L, top);
  return 0;
}

// The host's require "plugin_vntsdk": registers the module and returns its table,
// left above the globals table.
int luaopen_plugin_vntsdk(lua_State* L) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  vnt::lua::openModule(L, vnt::lua::g_typeTable, vnt::lua::kTypeCount, vnt::lua::kModule);
  vnt::lua::installStateToken(L);
  luaopen_plugin_vntsdk_user(L);
  return 1;
}

}  // extern "C"
