// Lua classes ServiceManager_Params and ServiceManager. The get-service methods hand
// out borrowed handle objects; each keeps its manager object reachable (collecting
// the manager deletes the handles it still lists) and is tracked so that a dispose
// that deletes its handle clears it (LuaHandles.h).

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
    return 1;
  });
}

void swig_delete_ServiceManager(void* object) { delete static_cast<ServiceManager*>(object); }

// The object of a get-service method; nil selects a form too, whose own test then
// refuses it.
struct Manager : MutableSelf<ServiceManager> {
  static bool match(lua_State* L, int i) { return lua_isnil(L, i) || MutableSelf<ServiceManager>::match(L, i); }
};

// After a get-service call: the handle object is tracked under its manager
// (argument 1), which it keeps reachable, starting from the count the handle had
// when handed out.
template <int InitialCount>
struct HandleLinks {
  static void apply(lua_State* L) {
    ModuleObject* o = toModuleObject(L, -1);
    if (o != nullptr) trackHandle(L, 1, o->ptr, InitialCount);
  }
};

VNT_LUA_NAMES(GetAdsNames, "vnt::ServiceManager::getServiceAds", "ServiceManager_getServiceAds");
VNT_LUA_NAMES(GetAnalyticsNames, "vnt::ServiceManager::getServiceAnalytics", "ServiceManager_getServiceAnalytics");

VNT_LUA_NAMES(GetIdentityNames, "vnt::ServiceManager::getServiceIdentity", "ServiceManager_getServiceIdentity");

constexpr auto kFirstIdentity = +[](ServiceManager& m) { return m.getServiceIdentity(0); };
// The identity comes with the manager's own reference.
constexpr auto kIdentityAt =
    wrapLinked<GetIdentityNames, true, &ServiceManager::getServiceIdentity, HandleLinks<1>, Manager, Int<>>;
constexpr auto kIdentity = wrapLinked<GetIdentityNames, true, kFirstIdentity, HandleLinks<1>, Manager>;

struct IdentityPrototypes {
  static constexpr char const* value[] = {
      "vnt::ServiceManager::getServiceIdentity(int)",
      "vnt::ServiceManager::getServiceIdentity()",
      nullptr,
  };
};

constexpr auto kFirstAds = +[](ServiceManager& m) { return m.getServiceAds(0); };
constexpr auto kFirstAnalytics = +[](ServiceManager& m) { return m.getServiceAnalytics(0); };

// A new handle comes with a count of 0; one found again keeps the count that its
// record holds.
constexpr auto kAdsAt = wrapLinked<GetAdsNames, true, &ServiceManager::getServiceAds, HandleLinks<0>, Manager, Int<>>;
constexpr auto kAds = wrapLinked<GetAdsNames, true, kFirstAds, HandleLinks<0>, Manager>;
constexpr auto kAnalyticsAt =
    wrapLinked<GetAnalyticsNames, true, &ServiceManager::getServiceAnalytics, HandleLinks<0>, Manager, Int<>>;
constexpr auto kAnalytics = wrapLinked<GetAnalyticsNames, true, kFirstAnalytics, HandleLinks<0>, Manager>;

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
    {"getServiceAds", overload<GetAdsNames, AdsPrototypes, Form<kAdsAt, Manager, Int<>>, Form<kAds, Manager>>},
    {"getServiceAnalytics",
     overload<GetAnalyticsNames, AnalyticsPrototypes, Form<kAnalyticsAt, Manager, Int<>>, Form<kAnalytics, Manager>>},
    {"getServiceIdentity",
     overload<GetIdentityNames, IdentityPrototypes, Form<kIdentityAt, Manager, Int<>>, Form<kIdentity, Manager>>},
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
