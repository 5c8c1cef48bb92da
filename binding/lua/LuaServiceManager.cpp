// Lua classes ServiceManager_Params and ServiceManager. The get-service methods hand
// out borrowed handle objects; each keeps its manager object reachable (collecting
// the manager deletes the handles it still lists) and reads as cleared once a dispose
// deletes its handle (LuaHandles.h).

#include <type_traits>

#include "binding/lua/LuaHandles.h"
#include "binding/lua/LuaWrap.h"
#include "vnt/ServiceAds.h"
#include "vnt/ServiceAnalytics.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/ServiceManager.h"

namespace vnt {
namespace lua {

namespace {

using read::Int;
using read::MutableSelf;
using read::Object;
using read::String;

using Params = ServiceManager::Params;

// ---- ServiceManager_Params ----

VNT_LUA_NAMES(NewParamsNames, "vnt::ServiceManager::Params::Params", "new_ServiceManager_Params");
VNT_LUA_FIELD_NAMES(ServerUrlNames, "vnt::ServiceManager::Params::serverUrl", "ServiceManager_Params_serverUrl");
VNT_LUA_FIELD_NAMES(ClientIdNames, "vnt::ServiceManager::Params::clientId", "ServiceManager_Params_clientId");
VNT_LUA_FIELD_NAMES(ClientVersionNames, "vnt::ServiceManager::Params::clientVersion",
                    "ServiceManager_Params_clientVersion");
VNT_LUA_FIELD_NAMES(ClientSecretNames, "vnt::ServiceManager::Params::clientSecret",
                    "ServiceManager_Params_clientSecret");
VNT_LUA_FIELD_NAMES(ChannelNames, "vnt::ServiceManager::Params::distributionChannel",
                    "ServiceManager_Params_distributionChannel");

using ServerUrl = Field<ServerUrlNames, Params, &Params::serverUrl, String>;
using ClientId = Field<ClientIdNames, Params, &Params::clientId, String>;
using ClientVersion = Field<ClientVersionNames, Params, &Params::clientVersion, String>;
using ClientSecret = Field<ClientSecretNames, Params, &Params::clientSecret, String>;
using Channel = Field<ChannelNames, Params, &Params::distributionChannel, String>;

Attribute const kParamsAttributes[] = {
    {"serverUrl", ServerUrl::get, ServerUrl::set},
    {"clientId", ClientId::get, ClientId::set},
    {"clientVersion", ClientVersion::get, ClientVersion::set},
    {"clientSecret", ClientSecret::get, ClientSecret::set},
    {"distributionChannel", Channel::get, Channel::set},
    {nullptr, nullptr, nullptr},
};

constexpr auto kNewParams = +[] { return Params(); };

void swig_delete_ServiceManager_Params(void* object) { delete static_cast<Params*>(object); }

// ---- ServiceManager ----

char const kNewManager[] = "vnt::ServiceManager::ServiceManager";

int new_ServiceManager(lua_State* L) {
  using ParamsArg = Object<Params, read::Form::ConstReference>;
  VNT_LUA_CHECK_COUNT(L, kNewManager, 1);
  if (!ParamsArg::test(L, 1)) return argTypeError(L, kNewManager, 1, ParamsArg::expected(L));
  ParamsArg::Value params = nullptr;
  ParamsArg::convert(L, 1, params, "new_ServiceManager");
  return guardedCall(L, [L, params] {
    pushObject(L, new ServiceManager(*params), type(T_vnt__ServiceManager), true);
    openHandleRecords(L, -1);
    return 1;
  });
}

void swig_delete_ServiceManager(void* object) { delete static_cast<ServiceManager*>(object); }

// The object of a get-service method; nil selects a form too, whose own test then
// refuses it.
struct Manager : MutableSelf<ServiceManager> {
  static bool match(lua_State* L, int i) { return lua_isnil(L, i) || MutableSelf<ServiceManager>::match(L, i); }
};

// The result of a get-service method: the handle, pushed as a handle object of the
// manager at argument 1 (LuaHandles.h), whose record starts from the count the handle
// has when first handed out under that manager.
template <class T, int InitialCount>
struct HandleResult {
  T* handle;
  int push(lua_State* L) const {
    pushHandle(L, 1, handle, type(ClassOf<T>::index), InitialCount);
    return 1;
  }
};

template <int InitialCount, auto Get>
constexpr auto kHandleAt = +[](ServiceManager& m, int index) {
  return HandleResult<std::remove_pointer_t<decltype((m.*Get)(index))>, InitialCount>{(m.*Get)(index)};
};
template <int InitialCount, auto Get>
constexpr auto kFirstHandle = +[](ServiceManager& m) {
  return HandleResult<std::remove_pointer_t<decltype((m.*Get)(0))>, InitialCount>{(m.*Get)(0)};
};

VNT_LUA_NAMES(GetAdsNames, "vnt::ServiceManager::getServiceAds", "ServiceManager_getServiceAds");
VNT_LUA_NAMES(GetAnalyticsNames, "vnt::ServiceManager::getServiceAnalytics", "ServiceManager_getServiceAnalytics");

VNT_LUA_NAMES(GetIdentityNames, "vnt::ServiceManager::getServiceIdentity", "ServiceManager_getServiceIdentity");

// The identity comes with the manager's own reference.
using IdentityAt =
    MethodForm<GetIdentityNames, true, kHandleAt<1, &ServiceManager::getServiceIdentity>, Manager, Int<>>;
using FirstIdentity =
    MethodForm<GetIdentityNames, true, kFirstHandle<1, &ServiceManager::getServiceIdentity>, Manager>;

struct IdentityPrototypes {
  static constexpr char const* value[] = {
      "vnt::ServiceManager::getServiceIdentity(int)",
      "vnt::ServiceManager::getServiceIdentity()",
      nullptr,
  };
};

// A new handle comes with a count of 0; one found again keeps the count that its
// record holds.
using AdsAt = MethodForm<GetAdsNames, true, kHandleAt<0, &ServiceManager::getServiceAds>, Manager, Int<>>;
using FirstAds = MethodForm<GetAdsNames, true, kFirstHandle<0, &ServiceManager::getServiceAds>, Manager>;
using AnalyticsAt =
    MethodForm<GetAnalyticsNames, true, kHandleAt<0, &ServiceManager::getServiceAnalytics>, Manager, Int<>>;
using FirstAnalytics =
    MethodForm<GetAnalyticsNames, true, kFirstHandle<0, &ServiceManager::getServiceAnalytics>, Manager>;

struct AdsPrototypes {
  static constexpr char const* value[] = {
      "vnt::ServiceManager::getServiceAds(int)",
      "vnt::ServiceManager::getServiceAds()",
      nullptr,
  };
};
struct AnalyticsPrototypes {
  static constexpr char const* value[] = {
      "vnt::ServiceManager::getServiceAnalytics(int)",
      "vnt::ServiceManager::getServiceAnalytics()",
      nullptr,
  };
};

Method const kManagerMethods[] = {
    {"getServiceAds", overloadMethod<GetAdsNames, AdsPrototypes, AdsAt, FirstAds>},
    {"getServiceAnalytics", overloadMethod<GetAnalyticsNames, AnalyticsPrototypes, AnalyticsAt, FirstAnalytics>},
    {"getServiceIdentity", overloadMethod<GetIdentityNames, IdentityPrototypes, IdentityAt, FirstIdentity>},
    {nullptr, nullptr},
};

}  // namespace

ClassRecord const g_class_ServiceManager = {
    "ServiceManager", "ServiceManager", T_vnt__ServiceManager, new_ServiceManager, swig_delete_ServiceManager,
    kManagerMethods, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

ClassRecord const g_class_ServiceManager_Params = {
    "ServiceManager_Params", "ServiceManager_Params", T_vnt__ServiceManager__Params,
    wrap<NewParamsNames, true, kNewParams>, swig_delete_ServiceManager_Params, nullptr,
    kParamsAttributes, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
};

}  // namespace lua
}  // namespace vnt
