#include "binding/lua/LuaTypes.h"

namespace vnt {
namespace lua {

namespace {

TypeRecord s_records[kTypeCount] = {
    {"_p_std__string", "std::string *", &g_class_string, nullptr},
    {"_p_vnt__Version", "vnt::Version *", &g_class_Version, nullptr},
    {"_p_vnt__Application", "vnt::Application *", &g_class_Application, nullptr},
    {"_p_f_p_q_const__char__void", "vnt::Application::logger|void (*)(char const *)", nullptr, nullptr},
};

}  // namespace

TypeRecord* g_typeTable[kTypeCount] = {
    &s_records[T_std__string],
    &s_records[T_vnt__Version],
    &s_records[T_vnt__Application],
    &s_records[T_vnt__Application__logger],
};

}  // namespace lua
}  // namespace vnt
