// Lua classes User, AvatarAsset and SocialNetworkProfile: the player model as the
// script's own copies.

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
using read::Size;
using read::String;

using Asset = User::AvatarAsset;
using Profile = User::SocialNetworkProfile;
using Assets = std::vector<Asset>;

// Enum shows this text in the type error only; the number itself gets no range test. A script's
// 1.9 arrives as 1, and 99 is cast to User::Type and handed on as it is.
struct TypeText {
  static constexpr char const* value = "vnt::User::Type";
};
struct NetworkText {
  static constexpr char const* value = "vnt::User::SocialNetwork";
};
using TypeArg = Enum<User::Type, TypeText>;
using NetworkArg = Enum<User::SocialNetwork, NetworkText>;
using SuccessArg = Callback<void(std::string const&)>;
using ErrorArg = Callback<void(int, std::string const&)>;

// ---- AvatarAsset ----

VNT_LUA_FIELD_NAMES(AssetIdNames, "vnt::User::AvatarAsset::avatarID", "AvatarAsset_avatarID");
VNT_LUA_FIELD_NAMES(AssetUrlNames, "vnt::User::AvatarAsset::avatarUrl", "AvatarAsset_avatarUrl");
VNT_LUA_FIELD_NAMES(AssetHashNames, "vnt::User::AvatarAsset::hash", "AvatarAsset_hash");
// The Size reader raises an error for a negative value or NaN. The dimension field goes through
// Int instead, which takes both: -3.9 is read as -3 and NaN as 0.
VNT_LUA_FIELD_NAMES(AssetSizeNames, "vnt::User::AvatarAsset::size", "AvatarAsset_size");
VNT_LUA_FIELD_NAMES(AssetDimensionNames, "vnt::User::AvatarAsset::dimension", "AvatarAsset_dimension");

using AssetId = Field<AssetIdNames, Asset, &Asset::avatarID, String>;
using AssetUrl = Field<AssetUrlNames, Asset, &Asset::avatarUrl, String>;
using AssetHash = Field<AssetHashNames, Asset, &Asset::hash, String>;
using AssetSize = Field<AssetSizeNames, Asset, &Asset::size, Size>;
using AssetDimension = Field<AssetDimensionNames, Asset, &Asset::dimension, Int<>>;

// Each pair comes from Field and runs wrap unguarded, where a failed allocation still becomes a
// Lua error. A getter takes exactly the object, a setter the object and one value. The null row
// ends the table.
Attribute const kAssetAttributes[] = {
    {"avatarID", AssetId::get, AssetId::set},
    {"avatarUrl", AssetUrl::get, AssetUrl::set},
    {"hash", AssetHash::get, AssetHash::set},
    {"size", AssetSize::get, AssetSize::set},
    {"dimension", AssetDimension::get, AssetDimension::set},
    {nullptr, nullptr, nullptr},
};

VNT_LUA_NAMES(NewAssetNames, "vnt::User::AvatarAsset::AvatarAsset", "new_AvatarAsset");
// The unary plus turns the lambda into a function pointer, which wrap can take as a template
// argument. Returning by value makes pushResult create a heap copy that the script owns; a
// returned pointer would be pushed as borrowed instead.
constexpr auto kNewAsset = +[] { return Asset(); };

// ---- SocialNetworkProfile ----

VNT_LUA_FIELD_NAMES(ProfileNetworkNames, "vnt::User::SocialNetworkProfile::socialNetwork",
                    "SocialNetworkProfile_socialNetwork");
// The String reader takes a number as well as a string, so a uid given as 12345 is stored as the
// text "12345".
VNT_LUA_FIELD_NAMES(ProfileUidNames, "vnt::User::SocialNetworkProfile::uid", "SocialNetworkProfile_uid");
VNT_LUA_FIELD_NAMES(ProfileUrlNames, "vnt::User::SocialNetworkProfile::avatarUrl", "SocialNetworkProfile_avatarUrl");
VNT_LUA_FIELD_NAMES(ProfileNameNames, "vnt::User::SocialNetworkProfile::name", "SocialNetworkProfile_name");

using ProfileNetwork = Field<ProfileNetworkNames, Profile, &Profile::socialNetwork, NetworkArg>;
using ProfileUid = Field<ProfileUidNames, Profile, &Profile::uid, String>;
using ProfileUrl = Field<ProfileUrlNames, Profile, &Profile::avatarUrl, String>;
using ProfileName = Field<ProfileNameNames, Profile, &Profile::name, String>;

// The network is read as a plain number and set from one, so a script compares it with the
// SOCIAL_NETWORK constants of User. Its setter truncates and saturates but does not check that the
// number is a known network.
Attribute const kProfileAttributes[] = {
    {"socialNetwork", ProfileNetwork::get, ProfileNetwork::set},
    {"uid", ProfileUid::get, ProfileUid::set},
    {"avatarUrl", ProfileUrl::get, ProfileUrl::set},
    {"name", ProfileName::get, ProfileName::set},
    {nullptr, nullptr, nullptr},
};

VNT_LUA_NAMES(ProfileDescriptionNames, "vnt::User::SocialNetworkProfile::getDescription",
              "SocialNetworkProfile_getDescription");

// Self refuses nil, and a profile already deleted raises an error in the conversion step, before
// the native call is reached.
Method const kProfileMethods[] = {
    {"getDescription", wrap<ProfileDescriptionNames, true, &Profile::getDescription, Self<Profile>>},
    {nullptr, nullptr},
};

VNT_LUA_NAMES(NewProfileNames, "vnt::User::SocialNetworkProfile::SocialNetworkProfile", "new_SocialNetworkProfile");
// As with kNewAsset, the by-value result decides ownership: the script's copy is later released
// through deleteValue<Profile>.
constexpr auto kNewProfile = +[] { return Profile(); };

// ---- User ----

VNT_LUA_NAMES(AccountIdNames, "vnt::User::getAccountId", "User_getAccountId");
VNT_LUA_NAMES(ProfilesNames, "vnt::User::getSocialNetworkProfiles", "User_getSocialNetworkProfiles");
VNT_LUA_NAMES(NameNames, "vnt::User::getName", "User_getName");
// Shared by both wrappers of getAvatarUrl and by their dispatcher. The wrappers put native() in
// count and type errors, while the dispatcher puts lua() in the error for a call that fits no
// form.
VNT_LUA_NAMES(AvatarUrlNames, "vnt::User::getAvatarUrl", "User_getAvatarUrl");
VNT_LUA_NAMES(AvatarNames, "vnt::User::getAvatar", "User_getAvatar");
VNT_LUA_NAMES(SetAssetsNames, "vnt::User::setGlobalAvatarAssets", "User_setGlobalAvatarAssets");
VNT_LUA_NAMES(GetAssetsNames, "vnt::User::getGlobalAvatarAssets", "User_getGlobalAvatarAssets");
VNT_LUA_NAMES(AvatarImageNames, "vnt::User::getAvatarImage", "User_getAvatarImage");
VNT_LUA_NAMES(UserDescriptionNames, "vnt::User::getDescription", "User_getDescription");

// A member pointer carries no default argument, so the form without a number needs a function of
// its own, which passes 0.
constexpr auto kAvatarUrlOfType = +[](User const& user, User::Type type) { return user.getAvatarUrl(type, 0); };

// Printed only when no form matches. Keep one line per Form in the getAvatarUrl row, in the same
// order; the null marks the end of the list.
struct AvatarUrlPrototypes {
  static constexpr char const* value[] = {
      "vnt::User::getAvatarUrl(vnt::User::Type,int) const",
      "vnt::User::getAvatarUrl(vnt::User::Type) const",
      nullptr,
  };
};

// The count separates the two forms, with the object included: user:getAvatarUrl(t, 64) has three
// arguments and comes here, user:getAvatarUrl(t) has two and goes to the other. The readers are
// listed again in the Form entries, so a change here must be made there too.
constexpr auto kUserAvatarUrlWithSize = wrap<AvatarUrlNames, true, &User::getAvatarUrl, Self<User>, TypeArg, Int<>>;
constexpr auto kUserAvatarUrlOfType = wrap<AvatarUrlNames, true, kAvatarUrlOfType, Self<User>, TypeArg>;

// The user takes no part: the address alone decides.
constexpr auto kAvatarImage = +[](User const&, std::string const& url, User::AvatarSuccess const& success,
                                   User::AvatarError const& error) { User::getAvatarImage(url, success, error); };

// The callback reader's test accepts any value, and the std::function is built only inside the
// guarded call. The count is still exact: getAvatar needs five arguments with the object, so a
// script cannot simply leave out the error callback. getAvatarImage checks its user like the other
// methods, though the call then ignores it.
Method const kUserMethods[] = {
    {"getAccountId", wrap<AccountIdNames, true, &User::getAccountId, Self<User>>},
    {"getSocialNetworkProfiles", wrap<ProfilesNames, true, &User::getSocialNetworkProfiles, Self<User>>},
    {"getName", wrap<NameNames, true, &User::getName, Self<User>, TypeArg>},
    {"getAvatarUrl",
     overload<AvatarUrlNames, AvatarUrlPrototypes, Form<kUserAvatarUrlWithSize, Self<User>, TypeArg, Int<>>,
              Form<kUserAvatarUrlOfType, Self<User>, TypeArg>>},
    {"getAvatar", wrap<AvatarNames, true, &User::getAvatar, Self<User>, TypeArg, Int<>, SuccessArg, ErrorArg>},
    {"setGlobalAvatarAssets",
     wrap<SetAssetsNames, true, &User::setGlobalAvatarAssets, MutableSelf<User>,
          Object<Assets, read::Form::ConstReference>>},
    {"getGlobalAvatarAssets", wrap<GetAssetsNames, true, &User::getGlobalAvatarAssets, Self<User>>},
    {"getAvatarImage", wrap<AvatarImageNames, true, kAvatarImage, Self<User>, String, SuccessArg, ErrorArg>},
    {"getDescription", wrap<UserDescriptionNames, true, &User::getDescription, Self<User>>},
    {nullptr, nullptr},
};

// Values come from the native enum, so they follow it when it changes. Scripts pass them back as
// numbers, which TypeArg and NetworkArg cast to the enum.
Constant const kUserConstants[] = {
    {"TYPE_GLOBAL", User::TYPE_GLOBAL},
    {"TYPE_SOCIAL", User::TYPE_SOCIAL},
    {"SOCIAL_NETWORK_UNKNOWN", User::SOCIAL_NETWORK_UNKNOWN},
    {"SOCIAL_NETWORK_FACEBOOK", User::SOCIAL_NETWORK_FACEBOOK},
    {"SOCIAL_NETWORK_SINA_WEIBO", User::SOCIAL_NETWORK_SINA_WEIBO},
    {"SOCIAL_NETWORK_PLATFORM", User::SOCIAL_NETWORK_PLATFORM},
    {"SOCIAL_NETWORK_KAKAO_TALK", User::SOCIAL_NETWORK_KAKAO_TALK},
    {nullptr, 0},
};

template <class T>
void deleteValue(void* object) {
  // The cast must name the class whose type index stands in the same record: deleting through
  // void* would run no destructor, and a wrong T would run the wrong one.
  delete static_cast<T*>(object);
}

}  // namespace

// The null after the type index is the constructor slot: scripts receive users but cannot create
// them. The deleter is still needed for users pushed by value, which the script owns.
ClassRecord const g_class_User = {
    "User", "User", T_vnt__User, nullptr, deleteValue<User>,
    kUserMethods, nullptr, nullptr, nullptr,
    kUserConstants, nullptr, nullptr, nullptr,
};

// Fields are set by position. The attribute table goes one slot after the method table, which is
// null here because this class has no methods.
ClassRecord const g_class_AvatarAsset = {
    "AvatarAsset", "AvatarAsset", T_vnt__User__AvatarAsset, wrap<NewAssetNames, true, kNewAsset>,
    deleteValue<Asset>, nullptr, kAssetAttributes, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

ClassRecord const g_class_SocialNetworkProfile = {
    "SocialNetworkProfile", "SocialNetworkProfile", T_vnt__User__SocialNetworkProfile,
    wrap<NewProfileNames, true, kNewProfile>, deleteValue<Profile>, kProfileMethods,
    kProfileAttributes, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
};

}  // namespace lua
}  // namespace vnt
