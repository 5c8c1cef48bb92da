#pragma once

// The two constructor forms of a service a script builds itself: (identity) and
// (identity, listener). No class of the module carries the listener type, so from a
// script it is nil. The script owns the new service, which keeps the identity's
// object reachable.

#include "binding/lua/LuaWrap.h"
#include "vnt/Identity.h"
#include "vnt/Service.h"

namespace vnt {
namespace lua {

using ServiceIdentityArg = read::Object<Identity, read::Form::Pointer>;
using ServiceListenerArg = read::Object<ServiceListener, read::Form::Pointer>;

template <class S, class Names, int Count>
int buildService(lua_State* L) {
  VNT_LUA_CHECK_COUNT(L, Names::native(), Count);
  if (!ServiceIdentityArg::test(L, 1)) return argTypeError(L, Names::native(), 1, ServiceIdentityArg::expected(L));
  if (Count == 2 && !ServiceListenerArg::test(L, 2))
    return argTypeError(L, Names::native(), 2, ServiceListenerArg::expected(L));
  Identity* identity = nullptr;
  ServiceListener* listener = nullptr;
  ServiceIdentityArg::convert(L, 1, identity, Names::lua());
  if (Count == 2) ServiceListenerArg::convert(L, 2, listener, Names::lua());
  int results = guardedCall(L, [L, identity, listener] {
    pushObject(L, new S(identity, listener), type(ClassOf<S>::index), true);
    return 1;
  });
  if (lua_type(L, 1) == LUA_TUSERDATA) keepAlive(L, -1, 1);
  return results;
}

template <class S, class Names, class Prototypes>
struct ServiceConstructor {
  static int call(lua_State* L) {
    return overload<Names, Prototypes, Form<buildService<S, Names, 2>, ServiceIdentityArg, ServiceListenerArg>,
                    Form<buildService<S, Names, 1>, ServiceIdentityArg>>(L);
  }
};

}  // namespace lua
}  // namespace vnt
