// Lua class Ads: the ad manager's members, reached through ServiceAds objects.

#include <string>
#include <vector>

#include "binding/lua/LuaHandles.h"
#include "binding/lua/LuaServiceConstructor.h"
#include "binding/lua/LuaWrap.h"
#include "vnt/Ads.h"
#include "vnt/ServiceAds.h"

namespace vnt {
namespace lua {

namespace {

using read::Callback;
using read::Enum;
using read::Float;
using read::Int;
using read::MutableSelf;
using read::Self;
using read::String;
using read::TextMap;

// A string literal cannot be a template argument, so the type name travels as a static member of a
// struct that Enum takes as its second argument.
struct EventTypeText {
  static constexpr char const* value = "vnt::Ads::EventType";
};
using EventTypeArg = Enum<Ads::EventType, EventTypeText>;
using StateArg = Callback<void(std::string const&, Ads::State)>;
using SizeArg = Callback<void(std::string const&, int, int)>;
using ActionArg = Callback<bool(std::string const&, std::string const&)>;
using RewardArg = Callback<void(std::string const&, Ads::RewardResult, std::string const&)>;
using RendererArg = Callback<bool(std::string const&, std::string const&, std::vector<unsigned char> const&)>;
using Me = MutableSelf<Ads>;

// Each of these declares a type that is passed as the first template argument of wrap or overload,
// pairing the C++ member name with its flat Lua function name. Both are plain text that the
// compiler does not check against Ads, so a renamed member must be changed here by hand.
VNT_LUA_NAMES(AddPlacementNames, "vnt::Ads::addPlacement", "Ads_addPlacement");
// Overloaded members have one names type, shared by the wrappers of all their forms.
VNT_LUA_NAMES(AddNormalizedNames, "vnt::Ads::addPlacementNormalized", "Ads_addPlacementNormalized");
VNT_LUA_NAMES(StartSessionNames, "vnt::Ads::startSession", "Ads_startSession");
VNT_LUA_NAMES(ShowNames, "vnt::Ads::show", "Ads_show");
VNT_LUA_NAMES(HideNames, "vnt::Ads::hide", "Ads_hide");
VNT_LUA_NAMES(TargetingNames, "vnt::Ads::setTargetingParams", "Ads_setTargetingParams");
VNT_LUA_NAMES(StateHandlerNames, "vnt::Ads::setStateChangedHandler", "Ads_setStateChangedHandler");
VNT_LUA_NAMES(SizeHandlerNames, "vnt::Ads::setSizeChangedHandler", "Ads_setSizeChangedHandler");
VNT_LUA_NAMES(ActionHandlerNames, "vnt::Ads::setActionInvokedHandler", "Ads_setActionInvokedHandler");
VNT_LUA_NAMES(RewardHandlerNames, "vnt::Ads::setRewardResultHandler", "Ads_setRewardResultHandler");
VNT_LUA_NAMES(GetStateNames, "vnt::Ads::getState", "Ads_getState");
VNT_LUA_NAMES(HandleClickNames, "vnt::Ads::handleClick", "Ads_handleClick");
VNT_LUA_NAMES(TrackEventNames, "vnt::Ads::trackEvent", "Ads_trackEvent");
VNT_LUA_NAMES(RefreshNames, "vnt::Ads::refresh", "Ads_refresh");
VNT_LUA_NAMES(TrackingNames, "vnt::Ads::setTrackingParams", "Ads_setTrackingParams");

// ---- Overloaded members: one wrapper per form ----

constexpr void (Ads::*kAddNamed)(std::string const&) = &Ads::addPlacement;
// &Ads::addPlacement alone is ambiguous. The declared pointer type picks the overload, and if that
// signature disappears from Ads the build fails here.
constexpr void (Ads::*kAddRendered)(std::string const&, Ads::RendererHandler const&) = &Ads::addPlacement;
constexpr void (Ads::*kAddSized)(std::string const&, int, int, int, int) = &Ads::addPlacement;
constexpr void (Ads::*kAddPlaced)(std::string const&, int, int) = &Ads::addPlacement;

// After the names and the member pointer come the argument readers: the object first, then one
// reader per parameter in the member's own order.
constexpr auto kAddNamedW = wrap<AddPlacementNames, true, kAddNamed, Me, String>;
constexpr auto kAddRenderedW = wrap<AddPlacementNames, true, kAddRendered, Me, String, RendererArg>;
// Four Int readers for the four int parameters; kAddPlacedW below has two. Both start with the
// object and the placement string.
constexpr auto kAddSizedW = wrap<AddPlacementNames, true, kAddSized, Me, String, Int<>, Int<>, Int<>, Int<>>;
constexpr auto kAddPlacedW = wrap<AddPlacementNames, true, kAddPlaced, Me, String, Int<>, Int<>>;

// Signature texts for the addPlacement overload set, closed by a null pointer. They stand in the
// same order as the Form entries in kAdsMethods; keep the two lists in step when adding a form.
struct AddPlacementPrototypes {
  static constexpr char const* value[] = {
      "vnt::Ads::addPlacement(std::string const &)",
      "vnt::Ads::addPlacement(std::string const &,vnt::Ads::RendererHandler const &)",
      "vnt::Ads::addPlacement(std::string const &,int,int,int,int)",
      "vnt::Ads::addPlacement(std::string const &,int,int)",
      nullptr,
  };
};

// Same shapes as the sized and placed addPlacement forms but with float parameters, hence Float
// readers in the wrappers.
constexpr void (Ads::*kNormalizedSized)(std::string const&, float, float, float, float) =
    &Ads::addPlacementNormalized;
constexpr void (Ads::*kNormalizedPlaced)(std::string const&, float, float) = &Ads::addPlacementNormalized;

constexpr auto kNormalizedSizedW = wrap<AddNormalizedNames, true, kNormalizedSized, Me, String, Float, Float, Float, Float>;
constexpr auto kNormalizedPlacedW = wrap<AddNormalizedNames, true, kNormalizedPlaced, Me, String, Float, Float>;

// Two forms only, sized before placed, matching the Form order in the method table.
struct AddNormalizedPrototypes {
  static constexpr char const* value[] = {
      "vnt::Ads::addPlacementNormalized(std::string const &,float,float,float,float)",
      "vnt::Ads::addPlacementNormalized(std::string const &,float,float)",
      nullptr,
  };
};

// The map is the last parameter in both forms; the second form puts a string before it.
constexpr void (Ads::*kTargetAll)(Ads::Params const&) = &Ads::setTargetingParams;
constexpr void (Ads::*kTargetOne)(std::string const&, Ads::Params const&) = &Ads::setTargetingParams;

constexpr auto kTargetAllW = wrap<TargetingNames, true, kTargetAll, Me, TextMap>;
constexpr auto kTargetOneW = wrap<TargetingNames, true, kTargetOne, Me, String, TextMap>;

// The parameter type is spelled out as a std::map here, while the pointers above use the name
// Ads::Params.
struct TargetingPrototypes {
  static constexpr char const* value[] = {
      "vnt::Ads::setTargetingParams(std::map< std::string,std::string > const &)",
      "vnt::Ads::setTargetingParams(std::string const &,std::map< std::string,std::string > const &)",
      nullptr,
  };
};

// The enum parameter is read through EventTypeArg, not Int, so that the wrapper hands the member
// an Ads::EventType.
constexpr void (Ads::*kTrack)(std::string const&, Ads::EventType) = &Ads::trackEvent;
constexpr void (Ads::*kTrackId)(std::string const&, Ads::EventType, std::string const&) = &Ads::trackEvent;

constexpr auto kTrackW = wrap<TrackEventNames, true, kTrack, Me, String, EventTypeArg>;
// The longer form adds a trailing string and otherwise reads the same values as kTrackW.
constexpr auto kTrackIdW = wrap<TrackEventNames, true, kTrackId, Me, String, EventTypeArg, String>;

struct TrackPrototypes {
  static constexpr char const* value[] = {
      "vnt::Ads::trackEvent(std::string const &,vnt::Ads::EventType)",
      "vnt::Ads::trackEvent(std::string const &,vnt::Ads::EventType,std::string const &)",
      nullptr,
  };
};

// Lua method names with their wrappers, ended by a null pair. Within an overloaded member no two
// forms take the same number of values: counting the object, addPlacement takes 2, 3, 6 or 4, so a
// call with a name and two integers passes four values and fits only kAddPlacedW. A new form with
// an equal count would have to be told apart by argument types. getState alone reads its object
// with Self instead of MutableSelf.
Method const kAdsMethods[] = {
    {"addPlacement",
     overload<AddPlacementNames, AddPlacementPrototypes, Form<kAddNamedW, Me, String>,
              Form<kAddRenderedW, Me, String, RendererArg>,
              Form<kAddSizedW, Me, String, Int<>, Int<>, Int<>, Int<>>, Form<kAddPlacedW, Me, String, Int<>, Int<>>>},
    {"addPlacementNormalized",
     overload<AddNormalizedNames, AddNormalizedPrototypes,
              Form<kNormalizedSizedW, Me, String, Float, Float, Float, Float>,
              Form<kNormalizedPlacedW, Me, String, Float, Float>>},
    {"startSession", wrap<StartSessionNames, true, &Ads::startSession, Me>},
    {"show", wrap<ShowNames, true, &Ads::show, Me, String>},
    {"hide", wrap<HideNames, true, &Ads::hide, Me, String>},
    {"setTargetingParams",
     overload<TargetingNames, TargetingPrototypes, Form<kTargetAllW, Me, TextMap>, Form<kTargetOneW, Me, String, TextMap>>},
    {"setStateChangedHandler", wrap<StateHandlerNames, true, &Ads::setStateChangedHandler, Me, StateArg>},
    {"setSizeChangedHandler", wrap<SizeHandlerNames, true, &Ads::setSizeChangedHandler, Me, SizeArg>},
    {"setActionInvokedHandler", wrap<ActionHandlerNames, true, &Ads::setActionInvokedHandler, Me, ActionArg>},
    {"setRewardResultHandler", wrap<RewardHandlerNames, true, &Ads::setRewardResultHandler, Me, RewardArg>},
    {"getState", wrap<GetStateNames, true, &Ads::getState, Self<Ads>, String>},
    {"handleClick", wrap<HandleClickNames, true, &Ads::handleClick, Me, String>},
    {"trackEvent",
     overload<TrackEventNames, TrackPrototypes, Form<kTrackW, Me, String, EventTypeArg>,
              Form<kTrackIdW, Me, String, EventTypeArg, String>>},
    {"refresh", wrap<RefreshNames, true, &Ads::refresh, Me, String>},
    {"setTrackingParams", wrap<TrackingNames, true, &Ads::setTrackingParams, Me, String, TextMap>},
    {nullptr, nullptr},
};

// The values come from the enumerators themselves, so renumbering them in Ads needs no edit here.
// States, events and reward results share one flat list, so their names must not collide. A null
// name closes it.
Constant const kAdsConstants[] = {
    {"HIDDEN", Ads::HIDDEN},
    {"SHOWN", Ads::SHOWN},
    {"EXPANDED", Ads::EXPANDED},
    {"READY", Ads::READY},
    {"FAILED", Ads::FAILED},
    {"IMPRESSION", Ads::IMPRESSION},
    {"CLICK", Ads::CLICK},
    {"REWARD_CANCELED", Ads::REWARD_CANCELED},
    {"REWARD_COMPLETED", Ads::REWARD_COMPLETED},
    {"REWARD_CONFIRMED", Ads::REWARD_CONFIRMED},
    {"REWARD_FAILED", Ads::REWARD_FAILED},
    {nullptr, 0},
};

// vnt::Ads has no virtual destructor: the hook deletes exactly an Ads.
void swig_delete_Ads(void* object) { delete static_cast<Ads*>(object); }

// ---- ServiceAds ----

VNT_LUA_NAMES(DisposeNames, "vnt::ServiceAds::dispose", "ServiceAds_dispose");
VNT_LUA_NAMES(AddRefNames, "vnt::ServiceAds::addRef", "ServiceAds_addRef");

// The unary plus turns the captureless lambda into a plain function pointer, which can be a
// template argument. The object arrives as a reference to ServiceAds itself, not to its Ads base.
constexpr auto kDispose = +[](ServiceAds& ads) { ads.dispose(); };
constexpr auto kAddRef = +[](ServiceAds& ads) { ads.addRef(); };

// Only the members that ServiceAds adds are listed; the ad methods are reached through the base
// named in kServiceAdsBases. These two go through wrapLinked, with a links type each, where the
// Ads methods use wrap.
Method const kServiceAdsMethods[] = {
    {"dispose", wrapLinked<DisposeNames, true, kDispose, DisposeLinks, MutableSelf<ServiceAds>>},
    {"addRef", wrapLinked<AddRefNames, true, kAddRef, AddRefLinks, MutableSelf<ServiceAds>>},
    {nullptr, nullptr},
};

VNT_LUA_NAMES(NewServiceAdsNames, "vnt::ServiceAds::ServiceAds", "new_ServiceAds");

// The listener is optional: the two-argument form comes first, then the one taking just the
// identity.
struct NewServiceAdsPrototypes {
  static constexpr char const* value[] = {
      "vnt::ServiceAds::ServiceAds(vnt::Identity *,vnt::ServiceListener *)",
      "vnt::ServiceAds::ServiceAds(vnt::Identity *)",
      nullptr,
  };
};

using NewServiceAds = ServiceConstructor<ServiceAds, NewServiceAdsNames, NewServiceAdsPrototypes>;

// The pointer must be the address of a ServiceAds, since a cast from void* makes no adjustment for
// a base class. It needs its own hook because deleting through Ads would not run the ServiceAds
// destructor.
void swig_delete_ServiceAds(void* object) { delete static_cast<ServiceAds*>(object); }

// Base class type names, ended by a null pointer. The text has to match the registered name of the
// Ads pointer type.
char const* const kServiceAdsBases[] = {"vnt::Ads *", nullptr};
// One slot per name in kServiceAdsBases. It starts null and is writable, unlike the records it
// points to; another base needs a larger array as well as another name.
ClassRecord const* s_serviceAdsBases[1];

}  // namespace

// Fields are set by position, so their order must follow the ClassRecord declaration. This record
// has a constructor and bases but no constants, which live on Ads.
ClassRecord const g_class_ServiceAds = {
    "ServiceAds", "ServiceAds", T_vnt__ServiceAds, NewServiceAds::call, swig_delete_ServiceAds,
    kServiceAdsMethods, nullptr, nullptr, nullptr,
    nullptr, nullptr, kServiceAdsBases, s_serviceAdsBases,
};

// The null in the constructor position means this record gives Lua no way to create a bare Ads;
// scripts construct a ServiceAds instead. The delete hook is still supplied.
ClassRecord const g_class_Ads = {
    "Ads", "Ads", T_vnt__Ads, nullptr, swig_delete_Ads,
    kAdsMethods, nullptr, nullptr, nullptr,
    kAdsConstants, nullptr, nullptr, nullptr,
};

}  // namespace lua
}  // namespace vnt
