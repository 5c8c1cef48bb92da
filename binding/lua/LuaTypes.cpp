#include "binding/lua/LuaTypes.h"

namespace vnt {
namespace lua {

namespace {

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
    {"_p_vnt__Identity", "vnt::Identity *", &g_class_Identity, g_identityCasts},
    {"_p_vnt__Identity__Params", "vnt::Identity::Params *", &g_class_Identity_Params, nullptr},
    {"_p_vnt__UserProfile", "vnt::UserProfile *", &g_class_UserProfile, nullptr},
    {"_p_std__mapT_std__string_std__string_t", "std::map< std::string,std::string > *", nullptr, nullptr},
    {"_p_vnt__TestDevice", "vnt::TestDevice *", &g_class_TestDevice, nullptr},
    {"_p_vnt__ServiceIdentity", "vnt::ServiceIdentity *", &g_class_ServiceIdentity, nullptr},
    {"_p_vnt__ServiceListener", "vnt::ServiceListener *", nullptr, nullptr},
};

}  // namespace

CastRecord const g_identityCasts[] = {
    {&s_records[T_vnt__ServiceIdentity], serviceIdentityToIdentity},
    {nullptr, nullptr},
};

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
    &s_records[T_vnt__Identity],
    &s_records[T_vnt__Identity__Params],
    &s_records[T_vnt__UserProfile],
    &s_records[T_StringMap],
    &s_records[T_vnt__TestDevice],
    &s_records[T_vnt__ServiceIdentity],
    &s_records[T_vnt__ServiceListener],
};

}  // namespace lua
}  // namespace vnt
