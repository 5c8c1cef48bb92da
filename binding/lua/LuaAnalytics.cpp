// Lua classes of analytics: the service's send and the typed events with chained
// setters. A setter's result is a borrowed object of the same event that keeps its
// receiver reachable, so an event kept only through a chain stays alive.

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "binding/lua/LuaHandles.h"
#include "binding/lua/LuaServiceConstructor.h"
#include "binding/lua/LuaWrap.h"
#include "lang/Log.h"
#include "vnt/Analytics.h"
#include "vnt/ServiceAnalytics.h"

namespace vnt {
namespace lua {

namespace {

using read::Enum;
using read::Float;
using read::Int;
using read::MutableSelf;
using read::Object;
using read::Self;
using read::String;

using Event = Analytics::BaseEvent;
using Progress = Analytics::ProgressEvent;
using Spend = Analytics::SpendEvent;
using Tutorial = Analytics::TutorialProgressEvent;
using Stage = Analytics::StageProgressEvent;
using Level = Analytics::PlayerLevelProgressEvent;

// The score: a 64-bit number named "long" in messages.
struct Score : read::Long {
  static char const* expected(lua_State*) { return "long"; }
  static long get(Value v) { return static_cast<long>(v); }
};

// A time argument as whole seconds since 1970 (no type test; anything that is not a
// number reads as 0). The break-down happens in the setter, so that an instant the
// C library cannot express is an invalid date rather than a silent epoch.
struct Seconds {
  using Value = int64_t;
  static constexpr int kPhase = 4;
  static bool test(lua_State*, int) { return true; }
  static bool match(lua_State*, int) { return true; }
  static char const* expected(lua_State*) { return "tm"; }
  static void convert(lua_State* L, int i, Value& v, char const*) {
    // Zero is stored before either early return, so nil, a table and NaN all leave 0. breakDown
    // accepts 0 as the start of 1 January 1970 UTC, so such an argument sets a date and logs no
    // warning.
    v = 0;
    // Lua's own test also accepts a string that reads as a number, so "60" passes and gives 60.
    if (!lua_isnumber(L, i)) return;
    lua_Number d = lua_tonumber(L, i);
    // With a double lua_Number this literal rounds up to 2^63, which int64_t cannot hold. That is
    // why the upper test below uses >=: the largest double under it is 2^63 - 1024, which still
    // converts exactly.
    constexpr lua_Number kTop = 9223372036854775807.0;
    // NaN is the one value unequal to itself. Both range tests below are false for it, so without
    // this return it would reach the cast, whose result is undefined for NaN.
    if (d != d) return;
    // Out-of-range numbers are clamped to the ends of int64_t, since casting them would be
    // undefined. In range, the fraction is cut toward zero: 1.9 gives 1 and -1.9 gives -1.
    // math.huge gives the largest int64_t, which breakDown then refuses.
    v = d >= kTop ? std::numeric_limits<int64_t>::max()
                  : d <= -kTop ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(d);
  }
  static int64_t get(Value v) { return v; }
};

// Breaks the instant down as UTC, not local time, and returns false when it cannot. On false the
// caller must not use the contents of out.
bool breakDown(int64_t seconds, std::tm& out) {
  // This matters where time_t is narrower than 64 bits. With a 32-bit time_t, 2147483648 is one
  // past the maximum and would otherwise wrap to a date in 1901. With a 64-bit time_t the test
  // never rejects anything.
  if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max())
    return false;
  std::time_t t = static_cast<std::time_t>(seconds);
  // gmtime_r returns null when the year does not fit the int in tm. A clamped int64_t maximum lies
  // about 292 billion years ahead, so it fails here. Unlike gmtime, this call fills the caller's
  // struct and shares no static buffer.
  return gmtime_r(&t, &out) != nullptr;
}

// The unary plus turns the captureless lambda into a plain function pointer, which can be a
// template argument of wrapLinked. Returning the event in both outcomes keeps a script's chain
// going: invalid dates cost a log line, not a Lua error.
constexpr auto kSetSalesDates = +[](Spend& event, int64_t start, int64_t end) -> Spend& {
  std::tm startTime{};
  std::tm endTime{};
  // Both instants are broken down before the event is touched. One bad end therefore leaves both
  // stored dates as they were, and the event never holds a new start beside an old end.
  if (!breakDown(start, startTime) || !breakDown(end, endTime)) {
    LANG_LOG("", lang::log::PRIORITY_WARNING,
             "SpendEvent::setSalesStartAndEndDate failed to set start and/or end dates are invalid");
    return event;
  }
  return event.setSalesStartAndEndDate(startTime, endTime);
};

// A string literal cannot be a template argument itself, so the type's text travels as a static
// member of a struct that read::Enum takes as a parameter. Each event class declares its own
// ProgressType, hence one struct for each.
struct TutorialTypeText {
  static constexpr char const* value = "vnt::Analytics::TutorialProgressEvent::ProgressType";
};
struct StageTypeText {
  static constexpr char const* value = "vnt::Analytics::StageProgressEvent::ProgressType";
};
struct LevelTypeText {
  static constexpr char const* value = "vnt::Analytics::PlayerLevelProgressEvent::ProgressType";
};

// A setter: the event's own object, its argument; the result keeps the receiver.
template <class Names, auto F, class C, class R>
constexpr lua_CFunction setter = wrapLinked<Names, true, F, KeepSelf, MutableSelf<C>, R>;

// The class record stores an untyped deleter, so T is the only knowledge of the real type. The
// cast from void* adjusts nothing: the pointer must have been a T* when it became void*, and each
// record has to name its own class here. The service and Analytics records use this template too.
template <class T>
void deleteEvent(void* object) {
  delete static_cast<T*>(object);
}

// A new event, owned by the script.
template <class T, class Names>
int newEvent(lua_State* L) {
  // Checked before anything is allocated, so a wrong call leaves no object behind. A constructor
  // called with even one argument, nil included, ends here.
  if (lua_gettop(L) != 0) return argCountError(L, Names::native(), 0, 0);
  return guardedCall(L, [L] {
    pushObject(L, new T(), type(ClassOf<T>::index), true);
    return 1;
  });
}

// ---- Analytics ----

VNT_LUA_NAMES(SendNames, "vnt::Analytics::send", "Analytics_send");

// The parameter is the base class, so one entry serves the different events. The records below
// lead there: SpendEvent names BaseEvent as its base directly, and the three progress events reach
// it through ProgressEvent. The event is passed by const reference and ownership does not change
// hands.
constexpr auto kSend = +[](Analytics& analytics, Event const& event) { analytics.send(event); };

// The null pair ends the list, because the class record takes only a pointer and no length. New
// entries go before it.
Method const kAnalyticsMethods[] = {
    {"send", wrap<SendNames, true, kSend, MutableSelf<Analytics>, Object<Event, read::Form::ConstReference>>},
    {nullptr, nullptr},
};

// ---- BaseEvent and ProgressEvent ----

VNT_LUA_NAMES(BaseNameNames, "vnt::Analytics::BaseEvent::getName", "BaseEvent_getName");

// Getters go through wrap instead of setter: their result is not the event, so no link to the
// receiver has to be kept.
Method const kBaseEventMethods[] = {
    {"getName", wrap<BaseNameNames, true, &Event::getName, Self<Event>>},
    {nullptr, nullptr},
};

// ---- SpendEvent ----

VNT_LUA_NAMES(NewSpendNames, "vnt::Analytics::SpendEvent::SpendEvent", "new_Analytics_SpendEvent");
// A lua_CFunction receives nothing but the state, so a wrapper cannot be handed its names at run
// time. Each operation has a names type of its own, which fixes them at compile time.
VNT_LUA_NAMES(SpendNameNames, "vnt::Analytics::SpendEvent::getName", "Analytics_SpendEvent_getName");
VNT_LUA_NAMES(ItemIdNames, "vnt::Analytics::SpendEvent::setItemId", "Analytics_SpendEvent_setItemId");
VNT_LUA_NAMES(ItemNameNames, "vnt::Analytics::SpendEvent::setItemName", "Analytics_SpendEvent_setItemName");
VNT_LUA_NAMES(SalesIdNames, "vnt::Analytics::SpendEvent::setSalesId", "Analytics_SpendEvent_setSalesId");
VNT_LUA_NAMES(SalesNameNames, "vnt::Analytics::SpendEvent::setSalesName", "Analytics_SpendEvent_setSalesName");
VNT_LUA_NAMES(SalesDatesNames, "vnt::Analytics::SpendEvent::setSalesStartAndEndDate",
              "Analytics_SpendEvent_setSalesStartAndEndDate");

// The dates are the one setter not built with the setter template, which has room for a single
// argument reader while this call needs two. It is spelled out with the same KeepSelf link, so it
// can stand anywhere in a chain.
Method const kSpendMethods[] = {
    {"getName", wrap<SpendNameNames, true, &Spend::getName, Self<Spend>>},
    {"setItemId", setter<ItemIdNames, &Spend::setItemId, Spend, Int<>>},
    {"setItemName", setter<ItemNameNames, &Spend::setItemName, Spend, String>},
    {"setSalesId", setter<SalesIdNames, &Spend::setSalesId, Spend, String>},
    {"setSalesName", setter<SalesNameNames, &Spend::setSalesName, Spend, String>},
    {"setSalesStartAndEndDate",
     wrapLinked<SalesDatesNames, true, kSetSalesDates, KeepSelf, MutableSelf<Spend>, Seconds, Seconds>},
    {nullptr, nullptr},
};

// ---- TutorialProgressEvent ----

#define VNT_EVENT_NAMES(Id, Class, Member) \
  VNT_LUA_NAMES(Id, "vnt::Analytics::" #Class "::" #Member, "Analytics_" #Class "_" #Member)

// The constructor's names are written out because the second one starts with "new_", a form
// VNT_EVENT_NAMES cannot produce.
VNT_LUA_NAMES(NewTutorialNames, "vnt::Analytics::TutorialProgressEvent::TutorialProgressEvent",
              "new_Analytics_TutorialProgressEvent");
VNT_EVENT_NAMES(TutorialNameNames, TutorialProgressEvent, getName);
VNT_EVENT_NAMES(TutorialTypeNames, TutorialProgressEvent, setProgressType);
// The macro builds both texts from class and member. This line gives
// "vnt::Analytics::TutorialProgressEvent::setTutorialId" and
// "Analytics_TutorialProgressEvent_setTutorialId", so a misspelt member changes the texts without
// a compile error.
VNT_EVENT_NAMES(TutorialIdNames, TutorialProgressEvent, setTutorialId);
// This one belongs to setTutorialName. TutorialNameNames is already taken by getName, and swapping
// the two would put the wrong operation in messages.
VNT_EVENT_NAMES(TutorialTitleNames, TutorialProgressEvent, setTutorialName);
VNT_EVENT_NAMES(TutorialStageIdNames, TutorialProgressEvent, setStageId);
VNT_EVENT_NAMES(TutorialStageNameNames, TutorialProgressEvent, setStageName);
VNT_EVENT_NAMES(TutorialRateNames, TutorialProgressEvent, setCompletionRate);

Method const kTutorialMethods[] = {
    {"getName", wrap<TutorialNameNames, true, &Tutorial::getName, Self<Tutorial>>},
    {"setProgressType",
     setter<TutorialTypeNames, &Tutorial::setProgressType, Tutorial, Enum<Tutorial::ProgressType, TutorialTypeText>>},
    {"setTutorialId", setter<TutorialIdNames, &Tutorial::setTutorialId, Tutorial, Int<>>},
    {"setTutorialName", setter<TutorialTitleNames, &Tutorial::setTutorialName, Tutorial, String>},
    {"setStageId", setter<TutorialStageIdNames, &Tutorial::setStageId, Tutorial, Int<>>},
    {"setStageName", setter<TutorialStageNameNames, &Tutorial::setStageName, Tutorial, String>},
    {"setCompletionRate", setter<TutorialRateNames, &Tutorial::setCompletionRate, Tutorial, Float>},
    {nullptr, nullptr},
};

// The enumerators are used directly, so scripts follow any change of their values. The list ends
// at the null name, not at the value 0, which an enumerator may have too.
Constant const kTutorialConstants[] = {
    {"PROGRESS_TUTORIAL_START", Tutorial::PROGRESS_TUTORIAL_START},
    {"PROGRESS_TUTORIAL_UPDATED", Tutorial::PROGRESS_TUTORIAL_UPDATED},
    {"PROGRESS_TUTORIAL_COMPLETED", Tutorial::PROGRESS_TUTORIAL_COMPLETED},
    {"PROGRESS_TUTORIAL_SKIPPED", Tutorial::PROGRESS_TUTORIAL_SKIPPED},
    {nullptr, 0},
};

// ---- StageProgressEvent ----

VNT_LUA_NAMES(NewStageNames, "vnt::Analytics::StageProgressEvent::StageProgressEvent",
              "new_Analytics_StageProgressEvent");
VNT_EVENT_NAMES(StageNameNames, StageProgressEvent, getName);
VNT_EVENT_NAMES(StageGroupIdNames, StageProgressEvent, setStageGroupId);
VNT_EVENT_NAMES(StageGroupNameNames, StageProgressEvent, setStageGroupName);
VNT_EVENT_NAMES(StageIdNames, StageProgressEvent, setStageId);
// As with the tutorial, the "Title" type names setStageName, while StageNameNames names getName.
VNT_EVENT_NAMES(StageTitleNames, StageProgressEvent, setStageName);
VNT_EVENT_NAMES(StageScoreNames, StageProgressEvent, setScore);
VNT_EVENT_NAMES(StageGradeNames, StageProgressEvent, setGrade);
VNT_EVENT_NAMES(StageTypeNames, StageProgressEvent, setProgressType);
VNT_EVENT_NAMES(StageRateNames, StageProgressEvent, setCompletionRate);

// setScore reads through Score, while the ids and the grade use Int<>. With Lua's usual double
// numbers a score is exact up to 2^53, that is 9007199254740992; beyond that, neighbouring
// integers fall together before they get here.
Method const kStageMethods[] = {
    {"getName", wrap<StageNameNames, true, &Stage::getName, Self<Stage>>},
    {"setStageGroupId", setter<StageGroupIdNames, &Stage::setStageGroupId, Stage, Int<>>},
    {"setStageGroupName", setter<StageGroupNameNames, &Stage::setStageGroupName, Stage, String>},
    {"setStageId", setter<StageIdNames, &Stage::setStageId, Stage, Int<>>},
    {"setStageName", setter<StageTitleNames, &Stage::setStageName, Stage, String>},
    {"setScore", setter<StageScoreNames, &Stage::setScore, Stage, Score>},
    {"setGrade", setter<StageGradeNames, &Stage::setGrade, Stage, Int<>>},
    {"setProgressType",
     setter<StageTypeNames, &Stage::setProgressType, Stage, Enum<Stage::ProgressType, StageTypeText>>},
    {"setCompletionRate", setter<StageRateNames, &Stage::setCompletionRate, Stage, Float>},
    {nullptr, nullptr},
};

Constant const kStageConstants[] = {
    {"PROGRESS_STAGE_STARTED", Stage::PROGRESS_STAGE_STARTED},
    {"PROGRESS_STAGE_COMPLETED", Stage::PROGRESS_STAGE_COMPLETED},
    {"PROGRESS_STAGE_ABORTED", Stage::PROGRESS_STAGE_ABORTED},
    {nullptr, 0},
};

// ---- PlayerLevelProgressEvent ----

VNT_LUA_NAMES(NewLevelNames, "vnt::Analytics::PlayerLevelProgressEvent::PlayerLevelProgressEvent",
              "new_Analytics_PlayerLevelProgressEvent");
VNT_EVENT_NAMES(LevelNameNames, PlayerLevelProgressEvent, getName);
VNT_EVENT_NAMES(LevelTypeNames, PlayerLevelProgressEvent, setProgressType);
VNT_EVENT_NAMES(LevelLevelNames, PlayerLevelProgressEvent, setPlayerLevel);
VNT_EVENT_NAMES(LevelAchievementNames, PlayerLevelProgressEvent, setAchievementId);
VNT_EVENT_NAMES(LevelRateNames, PlayerLevelProgressEvent, setCompletionRate);

#undef VNT_EVENT_NAMES

Method const kLevelMethods[] = {
    {"getName", wrap<LevelNameNames, true, &Level::getName, Self<Level>>},
    {"setProgressType",
     setter<LevelTypeNames, &Level::setProgressType, Level, Enum<Level::ProgressType, LevelTypeText>>},
    {"setPlayerLevel", setter<LevelLevelNames, &Level::setPlayerLevel, Level, Int<>>},
    {"setAchievementId", setter<LevelAchievementNames, &Level::setAchievementId, Level, Int<>>},
    {"setCompletionRate", setter<LevelRateNames, &Level::setCompletionRate, Level, Float>},
    {nullptr, nullptr},
};

Constant const kLevelConstants[] = {
    {"PROGRESS_LEVEL_UP", Level::PROGRESS_LEVEL_UP},
    {"PROGRESS_LEVEL_ACHIEVEMENT_REACHED", Level::PROGRESS_LEVEL_ACHIEVEMENT_REACHED},
    {nullptr, 0},
};

// ---- ServiceAnalytics ----

VNT_LUA_NAMES(DisposeNames, "vnt::ServiceAnalytics::dispose", "ServiceAnalytics_dispose");
VNT_LUA_NAMES(AddRefNames, "vnt::ServiceAnalytics::addRef", "ServiceAnalytics_addRef");

// These two only forward to the library. What the call means for the Lua side is left to
// DisposeLinks and AddRefLinks in the table below, so both have to be registered through
// wrapLinked with their policy.
constexpr auto kDispose = +[](ServiceAnalytics& analytics) { analytics.dispose(); };
constexpr auto kAddRef = +[](ServiceAnalytics& analytics) { analytics.addRef(); };

// send is not repeated here: it belongs to Analytics, which this class names as its base.
Method const kServiceAnalyticsMethods[] = {
    {"dispose", wrapLinked<DisposeNames, true, kDispose, DisposeLinks, MutableSelf<ServiceAnalytics>>},
    {"addRef", wrapLinked<AddRefNames, true, kAddRef, AddRefLinks, MutableSelf<ServiceAnalytics>>},
    {nullptr, nullptr},
};

VNT_LUA_NAMES(NewServiceAnalyticsNames, "vnt::ServiceAnalytics::ServiceAnalytics", "new_ServiceAnalytics");

struct NewServiceAnalyticsPrototypes {
  // One text for each accepted form, with and without the listener, ended by a null. The list has
  // to stay in step with the constructors that scripts can reach.
  static constexpr char const* value[] = {
      "vnt::ServiceAnalytics::ServiceAnalytics(vnt::Identity *,vnt::ServiceListener *)",
      "vnt::ServiceAnalytics::ServiceAnalytics(vnt::Identity *)",
      nullptr,
  };
};

using NewServiceAnalytics =
    ServiceConstructor<ServiceAnalytics, NewServiceAnalyticsNames, NewServiceAnalyticsPrototypes>;

// Bases are given by type name, including the " *", and the list ends with a null.
char const* const kServiceAnalyticsBases[] = {"vnt::Analytics *", nullptr};
// One slot for each name in the list above, the null not counted; a second base name needs a
// second slot. Static storage makes it start as a null pointer.
ClassRecord const* s_serviceAnalyticsBases[1];

char const* const kEventBase[] = {"vnt::Analytics::BaseEvent *", nullptr};
// Only the direct base is named. BaseEvent follows from ProgressEvent's own record, so listing it
// here would state it twice.
char const* const kProgressBase[] = {"vnt::Analytics::ProgressEvent *", nullptr};
// The name lists are shared between classes, but each class has its own slot array, so filling one
// class's slots cannot touch another's.
ClassRecord const* s_progressBases[1];
ClassRecord const* s_spendBases[1];
ClassRecord const* s_tutorialBases[1];
ClassRecord const* s_stageBases[1];
ClassRecord const* s_levelBases[1];

}  // namespace

// The initializer is positional. After constructor and deleter come instance methods, instance
// attributes, static functions, static attributes and constants; the last two places are the base
// names and their slots. nullptr means the class has none, and a table put one place off would be
// read as another kind.
ClassRecord const g_class_ServiceAnalytics = {
    "ServiceAnalytics", "ServiceAnalytics", T_vnt__ServiceAnalytics, NewServiceAnalytics::call,
    deleteEvent<ServiceAnalytics>,
    kServiceAnalyticsMethods, nullptr, nullptr, nullptr,
    nullptr, nullptr, kServiceAnalyticsBases, s_serviceAnalyticsBases,
};

// The null constructor means a script cannot create a plain Analytics; its methods are reached
// through a ServiceAnalytics.
ClassRecord const g_class_Analytics = {
    "Analytics", "Analytics", T_vnt__Analytics, nullptr, deleteEvent<Analytics>,
    kAnalyticsMethods, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

ClassRecord const g_class_BaseEvent = {
    "BaseEvent", "BaseEvent", T_vnt__Analytics__BaseEvent, nullptr, deleteEvent<Event>,
    kBaseEventMethods, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};

// Has neither constructor nor methods. It exists as the link between the three progress events and
// BaseEvent, so removing it would cut them off from what send expects.
ClassRecord const g_class_ProgressEvent = {
    "Analytics_ProgressEvent", "Analytics_ProgressEvent", T_vnt__Analytics__ProgressEvent, nullptr,
    deleteEvent<Progress>, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, kEventBase,
    s_progressBases,
};

ClassRecord const g_class_SpendEvent = {
    "Analytics_SpendEvent", "Analytics_SpendEvent", T_vnt__Analytics__SpendEvent, newEvent<Spend, NewSpendNames>,
    deleteEvent<Spend>, kSpendMethods, nullptr, nullptr,
    nullptr, nullptr, nullptr, kEventBase,
    s_spendBases,
};

// The constants sit four places after the methods, behind the three empty tables.
ClassRecord const g_class_TutorialProgressEvent = {
    "Analytics_TutorialProgressEvent", "Analytics_TutorialProgressEvent", T_vnt__Analytics__TutorialProgressEvent,
    newEvent<Tutorial, NewTutorialNames>, deleteEvent<Tutorial>, kTutorialMethods,
    nullptr, nullptr, nullptr,
    kTutorialConstants, nullptr, kProgressBase,
    s_tutorialBases,
};

ClassRecord const g_class_StageProgressEvent = {
    "Analytics_StageProgressEvent", "Analytics_StageProgressEvent", T_vnt__Analytics__StageProgressEvent,
    newEvent<Stage, NewStageNames>, deleteEvent<Stage>, kStageMethods,
    nullptr, nullptr, nullptr,
    kStageConstants, nullptr, kProgressBase,
    s_stageBases,
};

ClassRecord const g_class_PlayerLevelProgressEvent = {
    "Analytics_PlayerLevelProgressEvent", "Analytics_PlayerLevelProgressEvent",
    T_vnt__Analytics__PlayerLevelProgressEvent, newEvent<Level, NewLevelNames>, deleteEvent<Level>, kLevelMethods,
    nullptr, nullptr, nullptr,
    kLevelConstants, nullptr, kProgressBase,
    s_levelBases,
};

}  // namespace lua
}  // namespace vnt
