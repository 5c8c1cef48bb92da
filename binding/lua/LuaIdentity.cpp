// Lua classes Identity_Params and Identity: the record an identity is built from and
// the identity's operations, reached through the ServiceIdentity objects a script holds.

#include "binding/lua/LuaWrap.h"

namespace vnt {
namespace lua {

namespace {

using read::Bool;
using read::Callback;
using read::Enum;
using read::Int;
using read::MutableSelf;
using read::Self;
using read::String;
using read::TextList;

using Params = Identity::Params;

// ---- Identity_Params ----

VNT_LUA_NAMES(NewParamsNames, "vnt::Identity::Params::Params", "new_Identity_Params");
// A constructor has no address, so this captureless lambda stands in for it. The unary plus turns
// it into a plain function pointer, which wrap can take as a template argument.
constexpr auto kNewParams = +[] { return Params(); };

// One use makes two types: for serverUrl, serverUrlNames with the texts
// "vnt::Identity::Params::serverUrl" and "Identity_Params_serverUrl", and serverUrlField, which
// holds the get and set functions. The argument must be spelled exactly like the member, because
// &Params::Name is built from it too. The String reader ties the macro to text members. The last
// line has no semicolon; the use supplies it.
#define VNT_LUA_PARAMS_FIELD(Name)                                                               \
  VNT_LUA_FIELD_NAMES(Name##Names, "vnt::Identity::Params::" #Name, "Identity_Params_" #Name); \
  using Name##Field = Field<Name##Names, Params, &Params::Name, String>

// A further text field needs a line here and a row in kParamsAttributes; without the row scripts
// cannot reach it.
VNT_LUA_PARAMS_FIELD(serverUrl);
VNT_LUA_PARAMS_FIELD(clientId);
VNT_LUA_PARAMS_FIELD(clientVersion);
VNT_LUA_PARAMS_FIELD(clientSecret);
VNT_LUA_PARAMS_FIELD(locale);
VNT_LUA_PARAMS_FIELD(distributionChannel);
VNT_LUA_PARAMS_FIELD(definition);
VNT_LUA_PARAMS_FIELD(buildId);

#undef VNT_LUA_PARAMS_FIELD

// Each row gives both a getter and a setter, so scripts can read and write these fields. The class
// record takes a bare pointer without a length, so the row of nulls has to stay last.
Attribute const kParamsAttributes[] = {
    {"serverUrl", serverUrlField::get, serverUrlField::set},
    {"clientId", clientIdField::get, clientIdField::set},
    {"clientVersion", clientVersionField::get, clientVersionField::set},
    {"clientSecret", clientSecretField::get, clientSecretField::set},
    {"locale", localeField::get, localeField::set},
    {"distributionChannel", distributionChannelField::get, distributionChannelField::set},
    {"definition", definitionField::get, definitionField::set},
    {"buildId", buildIdField::get, buildIdField::set},
    {nullptr, nullptr, nullptr},
};

// ---- Identity ----

struct LoginMethodText {
  // A string literal cannot be a template argument, but a type that holds one can; Enum gets its
  // type text this way.
  static constexpr char const* value = "vnt::Identity::LoginMethod";
};
struct LoginViewText {
  static constexpr char const* value = "vnt::Identity::LoginView";
};
using MethodArg = Enum<Identity::LoginMethod, LoginMethodText>;
using ViewArg = Enum<Identity::LoginView, LoginViewText>;
using DoneArg = Callback<void()>;
using FailureArg = Callback<void(int, std::string const&)>;
using UsersArg = Callback<void(std::vector<User> const&)>;
using NicknameArg = Callback<void(bool, std::string const&)>;
using NicknameErrorArg = Callback<void(std::string const&)>;
using TokenArg = Callback<void(std::string)>;
using TokenErrorArg = Callback<void(Identity::ErrorCode, std::string const&)>;
using Id = MutableSelf<Identity>;
using ConstId = Self<Identity>;

VNT_LUA_NAMES(LoginNames, "vnt::Identity::login", "Identity_login");
VNT_LUA_NAMES(LoginWithUINames, "vnt::Identity::loginWithUI", "Identity_loginWithUI");
VNT_LUA_NAMES(LogoutNames, "vnt::Identity::logout", "Identity_logout");
VNT_LUA_NAMES(UnregisterNames, "vnt::Identity::unregister", "Identity_unregister");
// Both forms of fetchAccessToken and the overload that picks between them share this pair, so they
// go by one name whichever form runs.
VNT_LUA_NAMES(FetchNames, "vnt::Identity::fetchAccessToken", "Identity_fetchAccessToken");
VNT_LUA_NAMES(ConfigurationNames, "vnt::Identity::getConfigurationParameter", "Identity_getConfigurationParameter");
VNT_LUA_NAMES(UserProfileNames, "vnt::Identity::getUserProfile", "Identity_getUserProfile");
VNT_LUA_NAMES(UserProfilesNames, "vnt::Identity::getUserProfiles", "Identity_getUserProfiles");
VNT_LUA_NAMES(ValidateNames, "vnt::Identity::validateNickname", "Identity_validateNickname");
VNT_LUA_NAMES(StatusNames, "vnt::Identity::getStatus", "Identity_getStatus");
VNT_LUA_NAMES(SharedIdNames, "vnt::Identity::getSharedAccountId", "Identity_getSharedAccountId");
VNT_LUA_NAMES(NicknameNames, "vnt::Identity::getNickname", "Identity_getNickname");
VNT_LUA_NAMES(AvatarNames, "vnt::Identity::getAvatar", "Identity_getAvatar");
VNT_LUA_NAMES(LoggedInNames, "vnt::Identity::isLoggedIn", "Identity_isLoggedIn");
VNT_LUA_NAMES(TokenNames, "vnt::Identity::getAccessToken", "Identity_getAccessToken");
// Differs from the serverUrlNames of the Params field only in the case of its first letter; the
// two are separate types.
VNT_LUA_NAMES(ServerUrlNames, "vnt::Identity::getServerUrl", "Identity_getServerUrl");
VNT_LUA_NAMES(ChannelNames, "vnt::Identity::getDistributionChannel", "Identity_getDistributionChannel");
VNT_LUA_NAMES(SegmentNames, "vnt::Identity::getSegment", "Identity_getSegment");

// The one-callback form: failures reach the log only.
constexpr auto kFetchWithoutFailure = +[](Identity& identity, Identity::AccessTokenSuccess const& onSuccess) {
  // The call needs a function of its own because a pointer to fetchAccessToken carries the full
  // parameter list, failure callback included.
  identity.fetchAccessToken(onSuccess, Identity::AccessTokenFailure());
};

// The readers follow the native parameters after the names: the identity is argument 1, the
// success callback 2, the failure callback 3. The Form in kIdentityMethods repeats this list and
// has to change with it.
constexpr auto kFetchWithFailure = wrap<FetchNames, true, &Identity::fetchAccessToken, Id, TokenArg, TokenErrorArg>;
constexpr auto kFetchSuccessOnly = wrap<FetchNames, true, kFetchWithoutFailure, Id, TokenArg>;

struct FetchPrototypes {
  // The entries stand in the order of the Forms given to overload, the two-callback form first.
  // The first two literals have no comma between them and join into one entry; a comma there would
  // put the list out of step with the forms.
  static constexpr char const* value[] = {
      "vnt::Identity::fetchAccessToken(vnt::Identity::AccessTokenSuccessCallback const &,"
      "vnt::Identity::AccessTokenFailureCallback const &)",
      "vnt::Identity::fetchAccessToken(vnt::Identity::AccessTokenSuccessCallback const &)",
      nullptr,
  };
};

// Each row ties a script name to a wrapper whose readers are listed in argument order, the
// identity first. For validateNickname, argument 2 is read as text, 3 as a boolean, and 4 and 5 as
// the result and error callbacks. A member that is not const needs Id, since it cannot be called
// on a const identity.
Method const kIdentityMethods[] = {
    {"login", wrap<LoginNames, true, &Identity::login, Id, MethodArg, DoneArg, FailureArg>},
    {"loginWithUI", wrap<LoginWithUINames, true, &Identity::loginWithUI, Id, ViewArg, DoneArg, FailureArg>},
    {"logout", wrap<LogoutNames, true, &Identity::logout, Id>},
    {"unregister", wrap<UnregisterNames, true, &Identity::unregister, Id, DoneArg, FailureArg>},
    {"fetchAccessToken",
     overload<FetchNames, FetchPrototypes, Form<kFetchWithFailure, Id, TokenArg, TokenErrorArg>,
              Form<kFetchSuccessOnly, Id, TokenArg>>},
    {"getConfigurationParameter",
     wrap<ConfigurationNames, true, &Identity::getConfigurationParameter, ConstId, String>},
    // Borrowed: the profile keeps the identity's object reachable.
    {"getUserProfile", wrapLinked<UserProfileNames, true, &Identity::getUserProfile, KeepSelf, ConstId>},
    {"getUserProfiles", wrap<UserProfilesNames, true, &Identity::getUserProfiles, Id, TextList, UsersArg, FailureArg>},
    {"validateNickname",
     wrap<ValidateNames, true, &Identity::validateNickname, Id, String, Bool, NicknameArg, NicknameErrorArg>},
    {"getStatus", wrap<StatusNames, true, &Identity::getStatus, Id>},
    {"getSharedAccountId", wrap<SharedIdNames, true, &Identity::getSharedAccountId, Id>},
    {"getNickname", wrap<NicknameNames, true, &Identity::getNickname, Id>},
    {"getAvatar", wrap<AvatarNames, true, &Identity::getAvatar, Id, Int<>>},
    {"isLoggedIn", wrap<LoggedInNames, true, &Identity::isLoggedIn, ConstId>},
    {"getAccessToken", wrap<TokenNames, true, &Identity::getAccessToken, ConstId>},
    {"getServerUrl", wrap<ServerUrlNames, true, &Identity::getServerUrl, ConstId>},
    {"getDistributionChannel", wrap<ChannelNames, true, &Identity::getDistributionChannel, ConstId>},
    {"getSegment", wrap<SegmentNames, true, &Identity::getSegment, ConstId>},
    {nullptr, nullptr},
};

// Enumerators of several enums share this one list, so their names must differ across all of them,
// while values may repeat between groups. The values come from the enums themselves and follow any
// renumbering. The null name marks the end; the 0 beside it does not, as an enumerator may be 0
// too.
Constant const kIdentityConstants[] = {
    {"LOGIN_AUTO", Identity::LOGIN_AUTO},
    {"LOGIN_GUEST", Identity::LOGIN_GUEST},
    {"LOGIN_KAKAO_TALK", Identity::LOGIN_KAKAO_TALK},
    {"LOGIN_FACEBOOK", Identity::LOGIN_FACEBOOK},
    {"LOGIN_PLATFORM_ID", Identity::LOGIN_PLATFORM_ID},
    {"LOGIN_SINA_WEIBO", Identity::LOGIN_SINA_WEIBO},
    {"VIEW_SIGN_UP", Identity::VIEW_SIGN_UP},
    {"VIEW_SIGN_IN", Identity::VIEW_SIGN_IN},
    {"ERROR_USER_CANCELLED_LOGIN", Identity::ERROR_USER_CANCELLED_LOGIN},
    {"ERROR_ACCOUNT_INVALID", Identity::ERROR_ACCOUNT_INVALID},
    {"ERROR_ACCOUNT_NOT_CONFIRMED", Identity::ERROR_ACCOUNT_NOT_CONFIRMED},
    {"ERROR_INVALID_CLIENT", Identity::ERROR_INVALID_CLIENT},
    {"ERROR_OTHER", Identity::ERROR_OTHER},
    {"USER_GUEST", Identity::USER_GUEST},
    {"USER_REGISTERED", Identity::USER_REGISTERED},
    {"USER_NOT_AVAILABLE", Identity::USER_NOT_AVAILABLE},
    {nullptr, 0},
};

// The record stores one function type for all classes, so the object arrives as void*. The cast
// back is what makes delete run the destructor and free the strings.
void swig_delete_Identity_Params(void* object) { delete static_cast<Params*>(object); }
void swig_delete_Identity(void* object) { delete static_cast<Identity*>(object); }

}  // namespace

// The fields are filled by position: constructor fourth, destroy function fifth, methods sixth,
// attributes seventh. Params has fields but no methods, hence the null before kParamsAttributes.
ClassRecord const g_class_Identity_Params = {
    "Identity_Params", "Identity_Params", T_vnt__Identity__Params, wrap<NewParamsNames, true, kNewParams>,
    swig_delete_Identity_Params, nullptr, kParamsAttributes, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr,
};

// The null in the constructor's place means the class offers scripts no way to build an Identity.
// The constants go tenth, so the nulls between them and the methods must keep their number.
ClassRecord const g_class_Identity = {
    "Identity", "Identity", T_vnt__Identity, nullptr, swig_delete_Identity,
    kIdentityMethods, nullptr, nullptr, nullptr,
    kIdentityConstants, nullptr, nullptr, nullptr,
};

}  // namespace lua
}  // namespace vnt
