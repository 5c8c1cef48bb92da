/*
 * Describes each native type to the Lua runtime: its names, its Lua class if it has one, and the
 * types that convert to it. A row of s_records points to a class record and to a list of casts,
 * and each cast points back to the row of the derived type it starts from. The rows are reached
 * through g_typeTable, which type() reads by TypeIndex. The enum, s_records and g_typeTable must
 * therefore keep the same order, because position alone ties them together.
 */
#include "binding/lua/LuaTypes.h"

namespace vnt {
namespace lua {

namespace {

// Declared ahead of its definition because the two sides need each other: the cast lists hold
// addresses of rows, and the rows hold addresses of cast lists.
extern TypeRecord s_records[kTypeCount];

// Casts to the exact derived type before going to the base, so the compiler can add the base's
// offset. ServiceAds is both an Ads and a Service, and those two parts may lie at different
// addresses in one object.
template <class Derived, class Base>
void* upcast(void* object) {
  return static_cast<Base*>(static_cast<Derived*>(object));
}

// The index must name the row of Derived. The compiler cannot check that, and a mismatch would
// apply the wrong pointer adjustment. Just the row's address is taken, so the row need not be
// filled in yet.
template <class Derived, class Base>
CastRecord from(int index) {
  return {&s_records[index], upcast<Derived, Base>};
}

using Event = Analytics::BaseEvent;
using Progress = Analytics::ProgressEvent;
using Level = Analytics::PlayerLevelProgressEvent;
using Stage = Analytics::StageProgressEvent;
using Tutorial = Analytics::TutorialProgressEvent;
using Spend = Analytics::SpendEvent;

// The list is flat: PlayerLevelProgressEvent is entered here with a direct cast to BaseEvent as
// well as under ProgressEvent below. Each entry is a whole conversion, so a new event class needs
// one entry in the list of each of its ancestors.
CastRecord const s_eventCasts[] = {
    from<Progress, Event>(T_vnt__Analytics__ProgressEvent),
    from<Level, Event>(T_vnt__Analytics__PlayerLevelProgressEvent),
    from<Stage, Event>(T_vnt__Analytics__StageProgressEvent),
    from<Tutorial, Event>(T_vnt__Analytics__TutorialProgressEvent),
    from<Spend, Event>(T_vnt__Analytics__SpendEvent),
    {nullptr, nullptr},
};

// SpendEvent is absent because it is entered as a BaseEvent alone; a parameter of type
// ProgressEvent has no conversion from it.
CastRecord const s_progressCasts[] = {
    from<Level, Progress>(T_vnt__Analytics__PlayerLevelProgressEvent),
    from<Stage, Progress>(T_vnt__Analytics__StageProgressEvent),
    from<Tutorial, Progress>(T_vnt__Analytics__TutorialProgressEvent),
    {nullptr, nullptr},
};

CastRecord const s_adsCasts[] = {
    from<ServiceAds, Ads>(T_vnt__ServiceAds),
    {nullptr, nullptr},
};

CastRecord const s_analyticsCasts[] = {
    from<ServiceAnalytics, Analytics>(T_vnt__ServiceAnalytics),
    {nullptr, nullptr},
};

// ServiceAds and ServiceAnalytics appear here a second time, with their own casts, because the
// offset depends on the base that is wanted.
CastRecord const s_serviceCasts[] = {
    from<ServiceAds, Service>(T_vnt__ServiceAds),
    from<ServiceAnalytics, Service>(T_vnt__ServiceAnalytics),
    from<ServiceIdentity, Service>(T_vnt__ServiceIdentity),
    {nullptr, nullptr},
};

// Row order must follow TypeIndex: T_vnt__Application__logger is 3, so the logger is the fourth
// row. A surplus row does not compile, but a missing one passes silently and leaves the last row
// all null. A null class pointer marks a type that scripts cannot build or index as a class, such
// as vnt::Service, which is here as the target of casts.
TypeRecord s_records[kTypeCount] = {
    {"_p_std__string", "std::string *", &g_class_string, nullptr},
    {"_p_vnt__Version", "vnt::Version *", &g_class_Version, nullptr},
    {"_p_vnt__Application", "vnt::Application *", &g_class_Application, nullptr},
    {"_p_f_p_q_const__char__void", "vnt::Application::logger|void (*)(char const *)", nullptr, nullptr},
    {"_p_vnt__User", "vnt::User *", &g_class_User, nullptr},
    {"_p_vnt__User__AvatarAsset", "vnt::User::AvatarAsset *", &g_class_AvatarAsset, nullptr},
    {"_p_vnt__User__SocialNetworkProfile", "vnt::User::SocialNetworkProfile *", &g_class_SocialNetworkProfile,
     nullptr},
    {"_p_std__vectorT_unsigned_char_t", "std::vector< unsigned char > *", &g_class_ByteList, nullptr},
    {"_p_std__vectorT_vnt__User__SocialNetwork_t", "std::vector< vnt::User::SocialNetwork > *",
     &g_class_SocialNetworks, nullptr},
    {"_p_std__vectorT_vnt__User__AvatarAsset_t", "std::vector< vnt::User::AvatarAsset > *", &g_class_AvatarAssets,
     nullptr},
    {"_p_std__vectorT_vnt__User__SocialNetworkProfile_t", "std::vector< vnt::User::SocialNetworkProfile > *",
     &g_class_SocialNetworkProfiles, nullptr},
    {"_p_std__vectorT_vnt__User_t", "std::vector< vnt::User > *|vnt::Users *", &g_class_Users, nullptr},
    {"_p_vnt__Ads", "vnt::Ads *", &g_class_Ads, s_adsCasts},
    {"_p_vnt__Analytics", "vnt::Analytics *", &g_class_Analytics, s_analyticsCasts},
    {"_p_vnt__Analytics__BaseEvent", "vnt::Analytics::BaseEvent *", &g_class_BaseEvent, s_eventCasts},
    {"_p_vnt__Analytics__ProgressEvent", "vnt::Analytics::ProgressEvent *", &g_class_ProgressEvent,
     s_progressCasts},
    {"_p_vnt__Analytics__PlayerLevelProgressEvent", "vnt::Analytics::PlayerLevelProgressEvent *",
     &g_class_PlayerLevelProgressEvent, nullptr},
    {"_p_vnt__Analytics__StageProgressEvent", "vnt::Analytics::StageProgressEvent *", &g_class_StageProgressEvent,
     nullptr},
    {"_p_vnt__Analytics__TutorialProgressEvent", "vnt::Analytics::TutorialProgressEvent *",
     &g_class_TutorialProgressEvent, nullptr},
    {"_p_vnt__Analytics__SpendEvent", "vnt::Analytics::SpendEvent *", &g_class_SpendEvent, nullptr},
    {"_p_vnt__ServiceManager", "vnt::ServiceManager *", &g_class_ServiceManager, nullptr},
    {"_p_vnt__ServiceManager__Params", "vnt::ServiceManager::Params *", &g_class_ServiceManager_Params, nullptr},
    {"_p_vnt__Service", "vnt::Service *", nullptr, s_serviceCasts},
    {"_p_vnt__ServiceListener", "vnt::ServiceListener *", nullptr, nullptr},
    {"_p_vnt__ServiceAds", "vnt::ServiceAds *", &g_class_ServiceAds, nullptr},
    {"_p_vnt__ServiceAnalytics", "vnt::ServiceAnalytics *", &g_class_ServiceAnalytics, nullptr},
    {"_p_vnt__Identity", "vnt::Identity *", &g_class_Identity, g_identityCasts},
    {"_p_vnt__Identity__Params", "vnt::Identity::Params *", &g_class_Identity_Params, nullptr},
    {"_p_vnt__UserProfile", "vnt::UserProfile *", &g_class_UserProfile, nullptr},
    {"_p_std__mapT_std__string_std__string_t", "std::map< std::string,std::string > *", nullptr, nullptr},
    {"_p_vnt__TestDevice", "vnt::TestDevice *", &g_class_TestDevice, nullptr},
    {"_p_vnt__ServiceIdentity", "vnt::ServiceIdentity *", &g_class_ServiceIdentity, nullptr},
};

}  // namespace

// Stands outside the unnamed namespace because the header declares it. The cast function is
// defined beside the ServiceIdentity class, and the entry does the same work as those made by
// from.
CastRecord const g_identityCasts[] = {
    {&s_records[T_vnt__ServiceIdentity], serviceIdentityToIdentity},
    {nullptr, nullptr},
};

// Position counts here, not the name inside the brackets: slot 1 must hold the row of
// T_vnt__Version, since type(T_vnt__Version) reads slot 1. A forgotten entry leaves a null in the
// last slot, which type() would hand out unchecked.
TypeRecord* g_typeTable[kTypeCount] = {
    &s_records[T_std__string],
    &s_records[T_vnt__Version],
    &s_records[T_vnt__Application],
    &s_records[T_vnt__Application__logger],
    &s_records[T_vnt__User],
    &s_records[T_vnt__User__AvatarAsset],
    &s_records[T_vnt__User__SocialNetworkProfile],
    &s_records[T_ByteList],
    &s_records[T_SocialNetworks],
    &s_records[T_AvatarAssets],
    &s_records[T_SocialNetworkProfiles],
    &s_records[T_Users],
    &s_records[T_vnt__Ads],
    &s_records[T_vnt__Analytics],
    &s_records[T_vnt__Analytics__BaseEvent],
    &s_records[T_vnt__Analytics__ProgressEvent],
    &s_records[T_vnt__Analytics__PlayerLevelProgressEvent],
    &s_records[T_vnt__Analytics__StageProgressEvent],
    &s_records[T_vnt__Analytics__TutorialProgressEvent],
    &s_records[T_vnt__Analytics__SpendEvent],
    &s_records[T_vnt__ServiceManager],
    &s_records[T_vnt__ServiceManager__Params],
    &s_records[T_vnt__Service],
    &s_records[T_vnt__ServiceListener],
    &s_records[T_vnt__ServiceAds],
    &s_records[T_vnt__ServiceAnalytics],
    &s_records[T_vnt__Identity],
    &s_records[T_vnt__Identity__Params],
    &s_records[T_vnt__UserProfile],
    &s_records[T_StringMap],
    &s_records[T_vnt__TestDevice],
    &s_records[T_vnt__ServiceIdentity],
};

}  // namespace lua
}  // namespace vnt
