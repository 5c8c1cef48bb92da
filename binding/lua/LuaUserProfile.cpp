// Lua classes UserProfile and TestDevice: the signed-in player's profile, borrowed
// from its identity, and the test-device service.

#include "binding/lua/LuaWrap.h"

namespace vnt {
namespace lua {

namespace {

using read::Callback;
using read::Enum;
using read::Int;
using read::MutableSelf;
using read::Object;
using read::Self;
using read::String;

// ---- UserProfile ----

using Profile = Self<UserProfile>;
using MutableProfile = MutableSelf<UserProfile>;

// The two names serve different errors: a wrong argument count or Lua type reports
// "vnt::UserProfile::getSharedAccountId", a failed object conversion reports
// "UserProfile_getSharedAccountId".
VNT_LUA_NAMES(SharedIdNames, "vnt::UserProfile::getSharedAccountId", "UserProfile_getSharedAccountId");
VNT_LUA_NAMES(NicknameNames, "vnt::UserProfile::getNickname", "UserProfile_getNickname");
VNT_LUA_NAMES(EmailNames, "vnt::UserProfile::getEmailAddress", "UserProfile_getEmailAddress");
// pushResult hands out the address of a string map instead of copying it, so this getter must
// return a reference. A map returned by value would leave the script with a pointer to a dead
// temporary.
VNT_LUA_NAMES(PhoneMapNames, "vnt::UserProfile::getPhoneNumberParameters", "UserProfile_getPhoneNumberParameters");
// MutableProfile tests and converts just as Profile does; only the type text in its error differs,
// ending in " *" instead of " const *".
VNT_LUA_NAMES(SetPhoneNames, "vnt::UserProfile::setPhoneNumberParameter", "UserProfile_setPhoneNumberParameter");
VNT_LUA_NAMES(AvatarNames, "vnt::UserProfile::getAvatar", "UserProfile_getAvatar");
VNT_LUA_NAMES(SetAvatarNames, "vnt::UserProfile::setAvatarAssets", "UserProfile_setAvatarAssets");
VNT_LUA_NAMES(AssetsNames, "vnt::UserProfile::getAvatarAssetsParameters", "UserProfile_getAvatarAssetsParameters");
VNT_LUA_NAMES(LoggedInNames, "vnt::UserProfile::getLoggedInSocialNetwork", "UserProfile_getLoggedInSocialNetwork");
// The row for this name uses plain wrap, which makes no keep-alive link. That suits a result
// returned by value, which becomes the script's own copy; a borrowed object would need wrapLinked
// with KeepSelf.
VNT_LUA_NAMES(ConnectedNames, "vnt::UserProfile::getConnectedSocialNetworks",
              "UserProfile_getConnectedSocialNetworks");
VNT_LUA_NAMES(ParameterNames, "vnt::UserProfile::getParameter", "UserProfile_getParameter");
VNT_LUA_NAMES(SetParameterNames, "vnt::UserProfile::setParameter", "UserProfile_setParameter");
VNT_LUA_NAMES(ParametersNames, "vnt::UserProfile::getParameters", "UserProfile_getParameters");
VNT_LUA_NAMES(AccountIdNames, "vnt::UserProfile::getAccountId", "UserProfile_getAccountId");
// KeepSelf acts only when the result on top of the stack is a userdata, so a nil result gets no
// link. Besides keeping the profile reachable, it passes on the profile's service handle, so that
// a dispose also covers the map.
VNT_LUA_NAMES(FacebookNames, "vnt::UserProfile::getFacebookParameters", "UserProfile_getFacebookParameters");

// The maps are borrowed from the profile and keep its object reachable.
Method const kProfileMethods[] = {
    {"getSharedAccountId", wrap<SharedIdNames, true, &UserProfile::getSharedAccountId, Profile>},
    {"getNickname", wrap<NicknameNames, true, &UserProfile::getNickname, Profile>},
    {"getEmailAddress", wrap<EmailNames, true, &UserProfile::getEmailAddress, Profile>},
    {"getPhoneNumberParameters",
     wrapLinked<PhoneMapNames, true, &UserProfile::getPhoneNumberParameters, KeepSelf, Profile>},
    {"setPhoneNumberParameter",
     wrap<SetPhoneNames, true, &UserProfile::setPhoneNumberParameter, MutableProfile, String, String>},
    {"getAvatar", wrap<AvatarNames, true, &UserProfile::getAvatar, Profile, Int<>>},
    {"setAvatarAssets", wrap<SetAvatarNames, true, &UserProfile::setAvatarAssets, MutableProfile, Int<>, String>},
    {"getAvatarAssetsParameters", wrap<AssetsNames, true, &UserProfile::getAvatarAssetsParameters, Profile>},
    {"getLoggedInSocialNetwork", wrap<LoggedInNames, true, &UserProfile::getLoggedInSocialNetwork, Profile>},
    {"getConnectedSocialNetworks", wrap<ConnectedNames, true, &UserProfile::getConnectedSocialNetworks, Profile>},
    {"getParameter", wrap<ParameterNames, true, &UserProfile::getParameter, Profile, String>},
    {"setParameter", wrap<SetParameterNames, true, &UserProfile::setParameter, MutableProfile, String, String>},
    {"getParameters", wrapLinked<ParametersNames, true, &UserProfile::getParameters, KeepSelf, Profile>},
    {"getAccountId", wrap<AccountIdNames, true, &UserProfile::getAccountId, Profile>},
    {"getFacebookParameters",
     wrapLinked<FacebookNames, true, &UserProfile::getFacebookParameters, KeepSelf, Profile>},
    {nullptr, nullptr},
};

// The read-only keys.
int UserProfile_PROFILE_FIRST_NAME_get(lua_State* L) {
  // The text is read at each call, so the table below holds function pointers only and does not
  // depend on when the native string is initialized. A call with any argument fails the count
  // check.
  return textVariable(L, "vnt::UserProfile::PROFILE_FIRST_NAME", UserProfile::PROFILE_FIRST_NAME);
}
int UserProfile_PROFILE_LAST_NAME_get(lua_State* L) {
  return textVariable(L, "vnt::UserProfile::PROFILE_LAST_NAME", UserProfile::PROFILE_LAST_NAME);
}
int UserProfile_PROFILE_BIRTHDAY_get(lua_State* L) {
  return textVariable(L, "vnt::UserProfile::PROFILE_BIRTHDAY", UserProfile::PROFILE_BIRTHDAY);
}

// These go in the static attribute slot of the class record, so they belong to the class and not
// to a profile object. The null setter leaves each key without a write function.
Attribute const kProfileStaticAttributes[] = {
    {"PROFILE_FIRST_NAME", UserProfile_PROFILE_FIRST_NAME_get, nullptr},
    {"PROFILE_LAST_NAME", UserProfile_PROFILE_LAST_NAME_get, nullptr},
    {"PROFILE_BIRTHDAY", UserProfile_PROFILE_BIRTHDAY_get, nullptr},
    {nullptr, nullptr, nullptr},
};

// The cast restores the type lost in void*, without which the destructor would not run.
void swig_delete_UserProfile(void* object) { delete static_cast<UserProfile*>(object); }

// ---- TestDevice ----

VNT_LUA_NAMES(NewDeviceNames, "vnt::TestDevice::TestDevice", "new_TestDevice");
VNT_LUA_NAMES(RegisterNames, "vnt::TestDevice::registerDevice", "TestDevice_registerDevice");
VNT_LUA_NAMES(UnregisterNames, "vnt::TestDevice::unregisterDevice", "TestDevice_unregisterDevice");
// Takes no arguments at all, so it must be called with a dot: device:getDeviceName() would pass
// the device as one argument and fail the exact count.
VNT_LUA_NAMES(DeviceNameNames, "vnt::TestDevice::getDeviceName", "TestDevice_getDeviceName");
VNT_LUA_NAMES(ServerLogNames, "vnt::TestDevice::serverLog", "TestDevice_serverLog");

// Text for the type error of serverLog; the level's number is cast to the enum without a range
// test.
struct LogLevelText {
  static constexpr char const* value = "vnt::TestDevice::LogLevel";
};

// A message of serverLog: a string, or nil for an empty message.
struct Message : read::StringBase {
  using Value = char const*;
  // Phase 4 puts this conversion after the type tests of all arguments and after object
  // conversions.
  static constexpr int kPhase = 4;
  // Unlike CString, whose own test refuses nil, this one lets it through. The argument must still
  // be present: serverLog(tag, level) has two arguments and fails the count of three before this
  // test runs.
  static bool test(lua_State* L, int i) { return isStringArg(L, i) || lua_isnil(L, i); }
  static char const* expected(lua_State*) { return "char const *"; }
  // The pointer belongs to the Lua string, which stays valid because the argument remains on the
  // stack during the call. The native side reads up to the first zero byte, so "ab\0cd" is logged
  // as "ab".
  static void convert(lua_State* L, int i, Value& v, char const*) { v = lua_isnil(L, i) ? "" : lua_tostring(L, i); }
  static char const* get(Value v) { return v; }
};

// The device owns nothing but its native object; the identity stays reachable from it.
constexpr auto kNewDevice = +[](lua_State* L, Identity* identity) {
  // The last argument gives the script ownership, so swig_delete_TestDevice is the counterpart of
  // this new. A nil identity arrives here as null, since its reader is a Pointer form.
  pushObject(L, new TestDevice(identity), type(T_vnt__TestDevice), true);
  return 1;
};

// Goes through the steps of wrap by hand, in the same order, because kNewDevice needs the Lua
// state and pushes its own result.
int new_TestDevice(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, NewDeviceNames::native(), 1);
  using IdentityArg = Object<Identity, read::Form::Pointer>;
  if (!IdentityArg::test(L, 1)) return argTypeError(L, NewDeviceNames::native(), 1, IdentityArg::expected(L));
  Identity* identity = nullptr;
  // Until the guarded call only a raw pointer is held, so an error raised here, for instance for a
  // deleted identity, skips no destructor.
  IdentityArg::convert(L, 1, identity, NewDeviceNames::lua());
  int const results = guardedCall(L, [L, identity] { return kNewDevice(L, identity); });
  // Must directly follow the call, while the new device is still on top of the stack: that is
  // where the link from device to identity is attached. A nil identity is skipped.
  KeepArguments<1>::apply(L);
  return results;
}

// The message is plain text, never a format.
constexpr auto kServerLog = +[](std::string const& tag, TestDevice::LogLevel level, char const* message) {
  TestDevice::serverLog(tag, level, "%s", message);
};

using DoneArg = Callback<void(bool)>;

// Both need three arguments with the object. The last may be any value as far as the reader's test
// goes; it becomes a std::function<void(bool)> inside the guarded call.
Method const kDeviceMethods[] = {
    {"registerDevice", wrap<RegisterNames, true, &TestDevice::registerDevice, Self<TestDevice>, String, DoneArg>},
    {"unregisterDevice",
     wrap<UnregisterNames, true, &TestDevice::unregisterDevice, Self<TestDevice>, String, DoneArg>},
    {nullptr, nullptr},
};

Method const kDeviceStatics[] = {
    {"getDeviceName", wrap<DeviceNameNames, true, &TestDevice::getDeviceName>},
    {"serverLog", wrap<ServerLogNames, true, kServerLog, String, Enum<TestDevice::LogLevel, LogLevelText>, Message>},
    {nullptr, nullptr},
};

Constant const kDeviceConstants[] = {
    {"LOGLEVEL_ERROR", TestDevice::LOGLEVEL_ERROR},
    {"LOGLEVEL_WARNING", TestDevice::LOGLEVEL_WARNING},
    {"LOGLEVEL_INFO", TestDevice::LOGLEVEL_INFO},
    {"LOGLEVEL_DEBUG", TestDevice::LOGLEVEL_DEBUG},
    {nullptr, 0},
};

void swig_delete_TestDevice(void* object) { delete static_cast<TestDevice*>(object); }

}  // namespace

// No constructor, so scripts cannot create a profile themselves. The static attributes have the
// same table type as instance attributes, so the nulls before them must keep their number for the
// keys to land in the right slot.
ClassRecord const g_class_UserProfile = {
    "UserProfile", "UserProfile", T_vnt__UserProfile, nullptr, swig_delete_UserProfile,
    kProfileMethods, nullptr, nullptr, kProfileStaticAttributes,
    nullptr, nullptr, nullptr, nullptr,
};

// Instance methods and statics are both Method tables, so swapping them would still compile, yet
// registerDevice would then be listed as a static and serverLog as a method.
ClassRecord const g_class_TestDevice = {
    "TestDevice", "TestDevice", T_vnt__TestDevice, new_TestDevice, swig_delete_TestDevice,
    kDeviceMethods, nullptr, kDeviceStatics, nullptr,
    kDeviceConstants, nullptr, nullptr, nullptr,
};

}  // namespace lua
}  // namespace vnt
