/*
 * Ties each C++ type that the Lua module handles to a number, a runtime record and a message name.
 * Wrapper code starts from a C++ type, takes ClassOf<T>::index, and passes it to type() to get the
 * record that pushObject and toObject work with. The numbers are positions in g_typeTable, so the
 * enum and the tables in LuaTypes.cpp have to change together. The class records declared at the
 * end are defined one by one beside their wrappers and joined to the types by those tables.
 */
#pragma once

// The native types of the Lua module and their classes. A new class adds its type
// here, its record in LuaTypes.cpp, a ClassOf entry and its class record to the list
// in LuaModule.cpp.

#include <string>
#include <vector>

#include "binding/lua/LuaRuntime.h"
#include "vnt/Ads.h"
#include "vnt/Analytics.h"
#include "vnt/Application.h"
#include "vnt/Service.h"
#include "vnt/ServiceAds.h"
#include "vnt/ServiceAnalytics.h"
#include "vnt/ServiceManager.h"
#include "vnt/Identity.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/TestDevice.h"
#include "vnt/User.h"
#include "vnt/UserProfile.h"
#include "vnt/Version.h"

namespace vnt {
namespace lua {

// The values are plain array positions counted from 0. Inserting a type in the middle shifts all
// later ones, so the rows of s_records and g_typeTable must move with it.
enum TypeIndex {
  T_std__string,
  T_vnt__Version,
  T_vnt__Application,
  // A function pointer type, not a class: it has neither a class record nor a ClassOf entry, and
  // is reached by its index alone.
  T_vnt__Application__logger,
  T_vnt__User,
  T_vnt__User__AvatarAsset,
  T_vnt__User__SocialNetworkProfile,
  T_ByteList,
  T_SocialNetworks,
  T_AvatarAssets,
  T_SocialNetworkProfiles,
  T_Users,
  T_vnt__Ads,
  T_vnt__Analytics,
  T_vnt__Analytics__BaseEvent,
  T_vnt__Analytics__ProgressEvent,
  T_vnt__Analytics__PlayerLevelProgressEvent,
  T_vnt__Analytics__StageProgressEvent,
  T_vnt__Analytics__TutorialProgressEvent,
  T_vnt__Analytics__SpendEvent,
  T_vnt__ServiceManager,
  T_vnt__ServiceManager__Params,
  // Has no class record and no ClassOf entry. It is here so that the three service classes can be
  // converted to their common base.
  T_vnt__Service,
  T_vnt__ServiceListener,
  T_vnt__ServiceAds,
  T_vnt__ServiceAnalytics,
  T_vnt__Identity,
  T_vnt__Identity__Params,
  T_vnt__UserProfile,
  T_StringMap,
  T_vnt__TestDevice,
  T_vnt__ServiceIdentity,
  // Must stay last, as it sizes both tables. With T_std__string at 0 and T_vnt__ServiceIdentity at
  // 31, it is 32.
  kTypeCount
};

// The slots are writable pointers, so other code should reach a record through this table and not
// keep an address of its own.
extern TypeRecord* g_typeTable[kTypeCount];

// There is no range check: the index must be at least 0 and below kTypeCount. The slot is read
// anew on each call, so a changed slot takes effect at once.
inline TypeRecord* type(int index) { return g_typeTable[index]; }

// The Lua class of a native type: its type index and its name in messages (the type
// text without " *").
template <class T>
struct ClassOf;

// ClassOf itself is declared without a body, so using a type that has no entry below fails to
// compile. A native type with a comma in its template arguments, such as a std::map, would be
// split into two macro arguments and needs an alias first.
#define VNT_LUA_CLASS_OF(Native, Index, Text)    \
  template <>                                    \
  struct ClassOf<Native> {                       \
    static constexpr int index = Index;          \
    static constexpr char const* text = Text;    \
  }

VNT_LUA_CLASS_OF(std::string, T_std__string, "std::string");
// For example, ClassOf<Version>::index is 1, and type(1) is the record whose text is "vnt::Version
// *".
VNT_LUA_CLASS_OF(Version, T_vnt__Version, "vnt::Version");
VNT_LUA_CLASS_OF(Application, T_vnt__Application, "vnt::Application");
VNT_LUA_CLASS_OF(User, T_vnt__User, "vnt::User");
VNT_LUA_CLASS_OF(User::AvatarAsset, T_vnt__User__AvatarAsset, "vnt::User::AvatarAsset");
VNT_LUA_CLASS_OF(User::SocialNetworkProfile, T_vnt__User__SocialNetworkProfile, "vnt::User::SocialNetworkProfile");
// The spaces inside the angle brackets are part of the name and match the text in s_records.
VNT_LUA_CLASS_OF(std::vector<unsigned char>, T_ByteList, "std::vector< unsigned char >");
VNT_LUA_CLASS_OF(std::vector<User::SocialNetwork>, T_SocialNetworks, "std::vector< vnt::User::SocialNetwork >");
VNT_LUA_CLASS_OF(std::vector<User::AvatarAsset>, T_AvatarAssets, "std::vector< vnt::User::AvatarAsset >");
VNT_LUA_CLASS_OF(std::vector<User::SocialNetworkProfile>, T_SocialNetworkProfiles,
                 "std::vector< vnt::User::SocialNetworkProfile >");
// The record's text holds two names parted by a bar; the first one, without its " *", is used
// here.
VNT_LUA_CLASS_OF(std::vector<User>, T_Users, "std::vector< vnt::User >");
VNT_LUA_CLASS_OF(Ads, T_vnt__Ads, "vnt::Ads");
VNT_LUA_CLASS_OF(Analytics, T_vnt__Analytics, "vnt::Analytics");
VNT_LUA_CLASS_OF(Analytics::BaseEvent, T_vnt__Analytics__BaseEvent, "vnt::Analytics::BaseEvent");
VNT_LUA_CLASS_OF(Analytics::ProgressEvent, T_vnt__Analytics__ProgressEvent, "vnt::Analytics::ProgressEvent");
VNT_LUA_CLASS_OF(Analytics::PlayerLevelProgressEvent, T_vnt__Analytics__PlayerLevelProgressEvent,
                 "vnt::Analytics::PlayerLevelProgressEvent");
VNT_LUA_CLASS_OF(Analytics::StageProgressEvent, T_vnt__Analytics__StageProgressEvent,
                 "vnt::Analytics::StageProgressEvent");
VNT_LUA_CLASS_OF(Analytics::TutorialProgressEvent, T_vnt__Analytics__TutorialProgressEvent,
                 "vnt::Analytics::TutorialProgressEvent");
VNT_LUA_CLASS_OF(Analytics::SpendEvent, T_vnt__Analytics__SpendEvent, "vnt::Analytics::SpendEvent");
VNT_LUA_CLASS_OF(ServiceManager, T_vnt__ServiceManager, "vnt::ServiceManager");
VNT_LUA_CLASS_OF(ServiceManager::Params, T_vnt__ServiceManager__Params, "vnt::ServiceManager::Params");
// Listed although it has no class record: a parameter can have this type, and be named in
// messages, without any Lua class for it.
VNT_LUA_CLASS_OF(ServiceListener, T_vnt__ServiceListener, "vnt::ServiceListener");
VNT_LUA_CLASS_OF(ServiceAds, T_vnt__ServiceAds, "vnt::ServiceAds");
VNT_LUA_CLASS_OF(ServiceAnalytics, T_vnt__ServiceAnalytics, "vnt::ServiceAnalytics");
VNT_LUA_CLASS_OF(Identity, T_vnt__Identity, "vnt::Identity");
VNT_LUA_CLASS_OF(Identity::Params, T_vnt__Identity__Params, "vnt::Identity::Params");
VNT_LUA_CLASS_OF(UserProfile, T_vnt__UserProfile, "vnt::UserProfile");
VNT_LUA_CLASS_OF(TestDevice, T_vnt__TestDevice, "vnt::TestDevice");
VNT_LUA_CLASS_OF(ServiceIdentity, T_vnt__ServiceIdentity, "vnt::ServiceIdentity");

#undef VNT_LUA_CLASS_OF

// A const object at namespace scope is private to its source file unless declared extern. The file
// that defines a record must see this declaration, or the link from s_records would fail.
extern ClassRecord const g_class_string;
extern ClassRecord const g_class_Version;
extern ClassRecord const g_class_Application;
extern ClassRecord const g_class_User;
extern ClassRecord const g_class_AvatarAsset;
extern ClassRecord const g_class_SocialNetworkProfile;
extern ClassRecord const g_class_ByteList;
extern ClassRecord const g_class_SocialNetworks;
extern ClassRecord const g_class_AvatarAssets;
extern ClassRecord const g_class_SocialNetworkProfiles;
extern ClassRecord const g_class_Users;
extern ClassRecord const g_class_Ads;
extern ClassRecord const g_class_Analytics;
extern ClassRecord const g_class_BaseEvent;
extern ClassRecord const g_class_ProgressEvent;
extern ClassRecord const g_class_PlayerLevelProgressEvent;
extern ClassRecord const g_class_StageProgressEvent;
extern ClassRecord const g_class_TutorialProgressEvent;
extern ClassRecord const g_class_SpendEvent;
extern ClassRecord const g_class_ServiceManager;
extern ClassRecord const g_class_ServiceManager_Params;
extern ClassRecord const g_class_ServiceAds;
extern ClassRecord const g_class_ServiceAnalytics;
extern ClassRecord const g_class_Identity;
extern ClassRecord const g_class_Identity_Params;
extern ClassRecord const g_class_UserProfile;
extern ClassRecord const g_class_TestDevice;
extern ClassRecord const g_class_ServiceIdentity;

// Conversions into vnt::Identity from the classes derived from it.
extern CastRecord const g_identityCasts[];
// Has the signature that a CastRecord takes. The argument must be the address of a whole
// ServiceIdentity, not of its Service or Identity part; null stays null.
void* serviceIdentityToIdentity(void* object);

// Module variables that belong to no class: sdkVersion and engineVersion.
extern Attribute const g_versionVariables[];

}  // namespace lua
}  // namespace vnt
