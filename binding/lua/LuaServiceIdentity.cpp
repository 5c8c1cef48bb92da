// Lua class ServiceIdentity: an identity that is also a counted service, built by a
// script from an Identity_Params or handed out by the service manager.

#include "binding/lua/LuaWrap.h"
#include "vnt/ServiceIdentity.h"

namespace vnt {
namespace lua {

namespace {

using read::MutableSelf;
using read::Object;

using ParamsArg = Object<Identity::Params, read::Form::ConstReference>;
using ListenerArg = Object<ServiceListener, read::Form::Pointer>;

VNT_LUA_NAMES(NewNames, "vnt::ServiceIdentity::ServiceIdentity", "new_ServiceIdentity");
VNT_LUA_NAMES(DisposeNames, "vnt::ServiceIdentity::dispose", "ServiceIdentity_dispose");
VNT_LUA_NAMES(AddRefNames, "vnt::ServiceIdentity::addRef", "ServiceIdentity_addRef");

// Both forms: the record is copied by the native constructor; the script owns the
// new service.
template <int Count>
int newServiceIdentity(lua_State* L) {
  // The count is checked before any type test, so each instantiation of this template reads
  // exactly the argument positions it was made for.
  VNT_LUA_CHECK_COUNT(L, NewNames::native(), Count);
  if (!ParamsArg::test(L, 1)) return argTypeError(L, NewNames::native(), 1, ParamsArg::expected(L));
  // Both arguments are tested before either is converted, so a wrong listener is reported as
  // argument 2 and no object has been built by then.
  if (Count == 2 && !ListenerArg::test(L, 2)) return argTypeError(L, NewNames::native(), 2, ListenerArg::expected(L));
  Identity::Params* params = nullptr;
  // Stays null in the one-argument form, so the same construction below serves both.
  ServiceListener* listener = nullptr;
  ParamsArg::convert(L, 1, params, NewNames::lua());
  if (Count == 2) ListenerArg::convert(L, 2, listener, NewNames::lua());
  return guardedCall(L, [L, params, listener] {
    // Unlike buildService, this makes no keepAlive link: the native constructor copies the params,
    // so the script may drop that object afterwards.
    pushObject(L, new ServiceIdentity(*params, listener), type(T_vnt__ServiceIdentity), true);
    return 1;
  });
}

// Kept in the order in which the forms are given to overload below, with a null entry as the end.
struct NewPrototypes {
  static constexpr char const* value[] = {
      "vnt::ServiceIdentity::ServiceIdentity(vnt::Identity::Params const &,vnt::ServiceListener *)",
      "vnt::ServiceIdentity::ServiceIdentity(vnt::Identity::Params const &)",
      nullptr,
  };
};

int new_ServiceIdentity(lua_State* L) {
  return overload<NewNames, NewPrototypes, Form<newServiceIdentity<2>, ParamsArg, ListenerArg>,
                  Form<newServiceIdentity<1>, ParamsArg>>(L);
}

Method const kMethods[] = {
    {"dispose", wrapLinked<DisposeNames, true, &ServiceIdentity::dispose, DisposeLinks, MutableSelf<ServiceIdentity>>},
    {"addRef", wrapLinked<AddRefNames, true, &ServiceIdentity::addRef, AddRefLinks, MutableSelf<ServiceIdentity>>},
    {nullptr, nullptr},
};

// The pointer must have started as a ServiceIdentity*, since a void* carries no offset that would
// lead back from one of its bases.
void swig_delete_ServiceIdentity(void* object) { delete static_cast<ServiceIdentity*>(object); }

char const* const kBaseNames[] = {"vnt::Identity *", nullptr};
// One slot for the single name in kBaseNames plus the closing null. The slots are writable, unlike
// the record that points to them, and start out null.
ClassRecord const* s_bases[] = {nullptr, nullptr};

}  // namespace

// The cast goes through the exact type first. ServiceIdentity derives from both Identity and
// Service, so the Identity part may lie at another address than the whole object, and casting the
// void* straight to Identity* would miss that shift.
void* serviceIdentityToIdentity(void* object) {
  return static_cast<Identity*>(static_cast<ServiceIdentity*>(object));
}

ClassRecord const g_class_ServiceIdentity = {
    "ServiceIdentity", "ServiceIdentity", T_vnt__ServiceIdentity, new_ServiceIdentity,
    swig_delete_ServiceIdentity, kMethods, nullptr, nullptr,
    nullptr, nullptr, nullptr, kBaseNames,
    s_bases,
};

}  // namespace lua
}  // namespace vnt
