#pragma once

// The typed wrapper layer: a Lua wrapper is a declaration (names, native operation,
// one reader per parameter) and wrap<> performs the steps of every wrapper in order:
//   1. the argument count (exact);
//   2. each reader's Lua-type test, in argument order;
//   3. object conversions, then 4. value conversions, each in argument order;
//   5. the native call (guarded: an exception becomes "SWIG_RuntimeError:<message>";
//      unguarded: only an allocation can fail, as "SWIG_MemoryError:not enough memory");
//   6. the result, pushed by its native type.
// Readers keep plain values (pointers, numbers, stack indexes) until step 5, so that a
// Lua error raised in steps 1 to 4 unwinds no native value (the rule of LuaRuntime.h);
// texts, maps and callbacks are built inside the call.

#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/lua/LuaCallback.h"
#include "binding/lua/LuaHandles.h"
#include "binding/lua/LuaTypes.h"

namespace vnt {
namespace lua {

// The names of one wrapper: the native qualified name (count and Lua-type messages)
// and the Lua name (conversion messages).
#define VNT_LUA_NAMES(Id, Native, LuaName)                   \
  struct Id {                                                \
    static char const* native() { return Native; }           \
    static char const* lua() { return LuaName; }             \
  }

// ---- Readers: one per parameter kind ----
//
// Each reader has: Value (trivially destructible), kPhase (3: object conversion, 4:
// value conversion, 0: none), test (step 2), match (the overload test of step 7),
// expected (the text of the Lua-type message; may push it onto the stack), convert
// (raises on failure) and get (the native argument, inside the call). A reader whose
// conversion cannot fail and touches no other argument may also have take: its test
// and conversion in one (false: the test failed), run at the test's place, which
// spares the second look at the value.

namespace read {

struct NumberBase {
  static bool test(lua_State* L, int i) { return isNumberArg(L, i); }
  static bool match(lua_State* L, int i) { return isNumberArg(L, i); }
};

struct StringBase {
  static bool test(lua_State* L, int i) { return isStringArg(L, i); }
  static bool match(lua_State* L, int i) { return isStringArg(L, i); }
};

// int and enums: truncated toward zero, saturated at the int range, NaN 0; no range test.
template <class E = int>
struct Int : NumberBase {
  using Value = int32_t;
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return "int"; }
  static void convert(lua_State* L, int i, Value& v, char const*) { v = toInt(L, i); }
  static E get(Value v) { return static_cast<E>(v); }
};

// An enum parameter: Text is a struct whose `value` names the native enum.
template <class E, class Text>
struct Enum : Int<E> {
  static char const* expected(lua_State*) { return Text::value; }
};

// unsigned int: not negative; truncated, saturated at 2^32 - 1, NaN 0.
struct Unsigned : NumberBase {
  using Value = uint32_t;
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return "unsigned int"; }
  static void convert(lua_State* L, int i, Value& v, char const*) {
    if (!toUnsigned(L, i, &v)) negativeError(L);
  }
  static uint32_t get(Value v) { return v; }
};

// size_t counts: not negative and not NaN; truncated, saturated at the type's maximum.
struct Size : NumberBase {
  using Value = std::size_t;
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return "size_t"; }
  static void convert(lua_State* L, int i, Value& v, char const*) {
    lua_Number d = lua_tonumber(L, i);
    if (!(d >= 0)) negativeError(L);
    constexpr lua_Number kTop = 18446744073709551615.0;  // rounds to 2^64
    v = d >= kTop ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(std::trunc(d));
  }
  static std::size_t get(Value v) { return v; }
};

// 64-bit signed integers: truncated, saturated, NaN 0.
struct Long : NumberBase {
  using Value = int64_t;
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return "long long"; }
  static void convert(lua_State* L, int i, Value& v, char const*) {
    lua_Number d = lua_tonumber(L, i);
    constexpr lua_Number kTop = 9223372036854775807.0;  // rounds to 2^63
    if (std::isnan(d)) {
      v = 0;
    } else if (d >= kTop) {
      v = std::numeric_limits<int64_t>::max();
    } else if (d <= -kTop) {
      v = std::numeric_limits<int64_t>::min();
    } else {
      v = static_cast<int64_t>(std::trunc(d));
    }
  }
  static int64_t get(Value v) { return v; }
};

struct Float : NumberBase {
  using Value = float;
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return "float"; }
  static void convert(lua_State* L, int i, Value& v, char const*) { v = toFloat(L, i); }
  static float get(Value v) { return v; }
};

struct Bool {
  using Value = bool;
  static constexpr int kPhase = 4;
  static bool test(lua_State* L, int i) { return isBoolArg(L, i); }
  static bool match(lua_State* L, int i) { return isBoolArg(L, i); }
  static char const* expected(lua_State*) { return "bool"; }
  static void convert(lua_State* L, int i, Value& v, char const*) { v = lua_toboolean(L, i) != 0; }
  static bool get(Value v) { return v; }
};

struct TextRef {
  char const* data;
  size_t size;
};

// std::string by value or const reference: every byte, zero bytes included.
struct String : StringBase {
  using Value = TextRef;
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return "std::string const &"; }
  static void convert(lua_State* L, int i, Value& v, char const*) { v.data = toText(L, i, &v.size); }
  // The text of a string or number, null for anything else: the test itself.
  static bool take(lua_State* L, int i, Value& v) {
    v.data = toText(L, i, &v.size);
    return v.data != nullptr;
  }
  static std::string get(Value v) { return std::string(v.data, v.size); }
};

// char const *: the text up to its first zero byte. The overload test also takes nil,
// which the wrapper's own test then refuses.
struct CString : StringBase {
  using Value = char const*;
  static constexpr int kPhase = 4;
  static bool match(lua_State* L, int i) { return isStringArg(L, i) || lua_isnil(L, i); }
  static char const* expected(lua_State*) { return "char const *"; }
  static void convert(lua_State* L, int i, Value& v, char const*) { v = lua_tostring(L, i); }
  static bool take(lua_State* L, int i, Value& v) {
    v = lua_tostring(L, i);
    return v != nullptr;
  }
  static char const* get(Value v) { return v; }
};

// How an object parameter is taken, which sets its expected text and the nil rule.
enum class Form { Pointer, ConstPointer, Reference, ConstReference };

// An object of class T: the object of a method (a reference form) or a parameter.
// Pointer forms accept nil as null.
template <class T, Form F>
struct Object {
  using Value = T*;
  static constexpr int kPhase = 3;
  static constexpr bool kNullable = F == Form::Pointer || F == Form::ConstPointer;
  static bool test(lua_State* L, int i) { return kNullable ? isPointerArg(L, i) : isObjectArg(L, i); }
  static bool match(lua_State* L, int i) {
    void* p = nullptr;
    if (lua_isnil(L, i)) return kNullable;
    return lua_isuserdata(L, i) && toObjectInWrapper(L, i, type(ClassOf<T>::index), &p);
  }
  static char const* expected(lua_State* L) {
    static constexpr char const* kSuffix[] = {" *", " const *", " &", " const &"};
    return lua_pushfstring(L, "%s%s", ClassOf<T>::text, kSuffix[static_cast<int>(F)]);
  }
  static void convert(lua_State* L, int i, Value& v, char const* luaName) {
    void* p = nullptr;
    if (!toObjectInWrapper(L, i, type(ClassOf<T>::index), &p)) conversionError(L, luaName, i, type(ClassOf<T>::index));
    if (p == nullptr && !lua_isnil(L, i)) deletedObjectError(L, luaName, i);
    if (!kNullable && p == nullptr) conversionError(L, luaName, i, type(ClassOf<T>::index));
    v = static_cast<T*>(p);
  }
  static decltype(auto) get(Value v) {
    if constexpr (kNullable) {
      return v;
    } else {
      return *v;
    }
  }
};

// Marks the readers of a method's object, which the wrapper may settle up front.
struct SelfReader {};

// The object of a method as the method gets it: a reference, nil refused.
template <class T, bool Const>
struct This : Object<T, Const ? Form::ConstPointer : Form::Pointer>, SelfReader {
  using Base = Object<T, Const ? Form::ConstPointer : Form::Pointer>;
  static bool test(lua_State* L, int i) { return isObjectArg(L, i); }
  static bool match(lua_State* L, int i) { return !lua_isnil(L, i) && Base::match(L, i); }
  static void convert(lua_State* L, int i, typename Base::Value& v, char const* luaName) {
    void* p = nullptr;
    if (!toObjectInWrapper(L, i, type(ClassOf<T>::index), &p)) conversionError(L, luaName, i, type(ClassOf<T>::index));
    if (p == nullptr && !lua_isnil(L, i)) deletedObjectError(L, luaName, i);
    if (p == nullptr) conversionError(L, luaName, i, type(ClassOf<T>::index));
    v = static_cast<T*>(p);
  }
  static T& get(typename Base::Value v) { return *v; }
  // Steps 2 and 3 at once for an object of this module's own class, which passes both;
  // false for anything else, which then takes them in order. True leaves a slot above
  // the arguments (see toOwnObject).
  static bool quick(lua_State* L, int i, typename Base::Value& v) {
    void* p = nullptr;
    if (!toOwnObject(L, i, type(ClassOf<T>::index), &p)) return false;
    v = static_cast<T*>(p);
    return true;
  }
};

// The object of a const member and of any other member.
template <class T>
using Self = This<T, true>;
template <class T>
using MutableSelf = This<T, false>;

// A map from text to text (table typemap); any table.
struct TextMap {
  using Value = int;
  static constexpr int kPhase = 0;
  static bool test(lua_State* L, int i) { return lua_istable(L, i); }
  static bool match(lua_State* L, int i) { return lua_istable(L, i); }
  static char const* expected(lua_State*) { return "std::map< std::string,std::string > const &"; }
  static void convert(lua_State*, int i, Value& v, char const*) { v = i; }
};

// A list of texts (string-array typemap).
struct TextList {
  using Value = int;
  static constexpr int kPhase = 0;
  static bool test(lua_State* L, int i) { return lua_istable(L, i); }
  static bool match(lua_State* L, int i) { return lua_istable(L, i); }
  static char const* expected(lua_State*) { return "std::vector< std::string > const &"; }
  static void convert(lua_State*, int i, Value& v, char const*) { v = i; }
};

// A broken-down time: any value, as seconds since 1970 in UTC.
struct Time {
  using Value = std::tm;
  static constexpr int kPhase = 4;
  static bool test(lua_State*, int) { return true; }
  static bool match(lua_State*, int) { return true; }
  static char const* expected(lua_State*) { return "tm *"; }
  static void convert(lua_State* L, int i, Value& v, char const*) { v = toTime(L, i); }
  static std::tm get(Value v) { return v; }
};

// A callback of signature R(A...): any value, held through a registry reference.
// The overload test takes a function only.
template <class Signature>
struct Callback;
template <class R, class... A>
struct Callback<R(A...)> {
  using Value = int;
  static constexpr int kPhase = 0;
  static bool test(lua_State*, int) { return true; }
  static bool match(lua_State* L, int i) { return lua_isfunction(L, i); }
  static char const* expected(lua_State*) { return "function"; }
  static void convert(lua_State*, int i, Value& v, char const*) { v = i; }
};

}  // namespace read

// Thrown by an unguarded operation for "SWIG_IndexError:<message>" (no prefix).
struct IndexError {
  char const* message;
};

// ---- Results ----

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T, class = void>
struct HasClass : std::false_type {};
template <class T>
struct HasClass<T, std::void_t<decltype(ClassOf<T>::index)>> : std::true_type {};

// Pushes one native result; returns the number of Lua values.
// A result type that pushes itself: `int push(lua_State*) const`.
template <class T, class = void>
struct PushesItself : std::false_type {};
template <class T>
struct PushesItself<T, std::void_t<decltype(std::declval<T const&>().push(std::declval<lua_State*>()))>>
    : std::true_type {};

template <class R>
int pushResult(lua_State* L, R&& value) {
  using T = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (PushesItself<T>::value) {
    return value.push(L);
  } else if constexpr (std::is_same_v<T, bool>) {
    lua_pushboolean(L, value);
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
  } else if constexpr (std::is_same_v<T, std::string>) {
    pushText(L, value);
  } else if constexpr (std::is_same_v<T, char const*> || std::is_same_v<T, char*>) {
    lua_pushstring(L, value);
  } else if constexpr (std::is_pointer_v<T>) {
    // A pointer result is borrowed; null gives nil.
    using C = std::remove_cv_t<std::remove_pointer_t<T>>;
    pushObject(L, const_cast<C*>(value), type(ClassOf<C>::index), false);
  } else if constexpr (std::is_lvalue_reference_v<R> && HasClass<T>::value) {
    pushObject(L, const_cast<T*>(&value), type(ClassOf<T>::index), false);
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    pushObject(L, const_cast<T*>(&value), findType("std::map< std::string,std::string > *"), false);
  } else {
    static_assert(HasClass<T>::value, "a result of this type has no Lua form");
    // By value: the script owns a heap copy.
    pushObject(L, new T(std::forward<R>(value)), type(ClassOf<T>::index), true);
  }
  return 1;
}

template <class R>
struct CallbackFor;
template <class Ret, class... A>
struct CallbackFor<read::Callback<Ret(A...)>> {
  static std::function<Ret(A...)> make(lua_State* L, int i) {
    LuaCallbackFunction<Ret> callback = makeCallback<Ret>(L, i);
    return [callback](A... args) { return callback(args...); };
  }
};

template <class R>
constexpr bool isCallback = false;
template <class S>
constexpr bool isCallback<read::Callback<S>> = true;

template <class R>
decltype(auto) nativeArgument(lua_State* L, typename R::Value const& v) {
  if constexpr (std::is_same_v<R, read::TextMap>) {
    std::map<std::string, std::string> map;
    toStringMap(L, v, map);
    return map;
  } else if constexpr (std::is_same_v<R, read::TextList>) {
    std::vector<std::string> list;
    toStringList(L, v, list);
    return list;
  } else if constexpr (isCallback<R>) {
    return CallbackFor<R>::make(L, v);
  } else {
    return R::get(v);
  }
}

template <class R, class = void>
struct Takes : std::false_type {};
template <class R>
struct Takes<R, std::void_t<decltype(R::take(std::declval<lua_State*>(), 0, std::declval<typename R::Value&>()))>>
    : std::true_type {};

template <class Names, class R>
bool checkType(lua_State* L, int i, typename R::Value& v) {
  bool passed;
  if constexpr (Takes<R>::value) {
    passed = R::take(L, i, v);
  } else {
    passed = R::test(L, i);
  }
  if (!passed) argTypeError(L, Names::native(), i, R::expected(L));
  return true;
}

template <class Names, int Phase, class R>
bool convertIn(lua_State* L, int i, typename R::Value& v) {
  if constexpr (!Takes<R>::value) {
    if (R::kPhase == Phase || (Phase == 4 && R::kPhase == 0)) R::convert(L, i, v, Names::lua());
  }
  return true;
}

// Runs `call` so that no exception reaches the interpreter. Unguarded wrappers call
// nothing that throws but an allocation.
template <bool Guarded, class F>
int runCall(lua_State* L, F const& call) {
  if constexpr (Guarded) {
    return guardedCall(L, call);
  } else {
    int results = 0;
    char const* indexError = nullptr;
    bool failed = false;
    try {
      results = call();
    } catch (IndexError const& e) {
      indexError = e.message;
    } catch (...) {
      failed = true;
    }
    if (indexError != nullptr) {
      lua_pushfstring(L, "%s:%s", "SWIG_IndexError", indexError);
      return lua_error(L);
    }
    if (failed) return memoryError(L);
    return results;
  }
}

// What the wrapper does after pushing its result (keep-alive links).
struct NoLinks {
  static void apply(lua_State*) {}
};

// Whether argument 1 is the object of a method, which quick() may settle up front.
template <class... R>
constexpr bool selfFirst() {
  if constexpr (sizeof...(R) == 0) {
    return false;
  } else {
    return std::is_base_of_v<read::SelfReader, std::tuple_element_t<0, std::tuple<R...>>>;
  }
}

// `settled`, when not null, is the method's object, which a dispatcher settled as
// quick() does (see overloadMethod).
template <class Names, bool Guarded, auto F, class Links, class... R, size_t... I>
int wrapChecked(lua_State* L, std::index_sequence<I...>, void* settled = nullptr) {
  std::tuple<typename R::Value...> values{};
  static_assert(std::is_trivially_destructible_v<std::tuple<typename R::Value...>>);
  // An object of the method's own class passes its test and its conversion, and
  // cannot fail either: settling it first keeps every message where it was.
  bool self = false;
  if constexpr (selfFirst<R...>()) {
    using First = std::tuple_element_t<0, std::tuple<R...>>;
    if (settled != nullptr) {
      std::get<0>(values) = static_cast<typename First::Value>(settled);
      self = true;
    } else {
      self = First::quick(L, 1, std::get<0>(values));
    }
  }
  (void)(((I == 0 && self) || checkType<Names, R>(L, static_cast<int>(I) + 1, std::get<I>(values))) && ... && true);
  (void)(((I == 0 && self) || convertIn<Names, 3, R>(L, static_cast<int>(I) + 1, std::get<I>(values))) && ... &&
         true);
  (void)(((I == 0 && self) || convertIn<Names, 4, R>(L, static_cast<int>(I) + 1, std::get<I>(values))) && ... &&
         true);
  int results = runCall<Guarded>(L, [L, &values]() -> int {
    using Result = decltype(std::invoke(F, nativeArgument<R>(L, std::get<I>(values))...));
    if constexpr (std::is_void_v<Result>) {
      std::invoke(F, nativeArgument<R>(L, std::get<I>(values))...);
      return 0;
    } else {
      return pushResult<Result>(L, std::invoke(F, nativeArgument<R>(L, std::get<I>(values))...));
    }
  });
  Links::apply(L);
  return results;
}

}  // namespace detail

// Keeps the method's object (argument 1) reachable from a borrowed object result,
// which goes with the object's service handle when a dispose deletes it.
struct KeepSelf {
  static void apply(lua_State* L) {
    if (lua_type(L, -1) != LUA_TUSERDATA) return;
    keepAlive(L, -1, 1);
    inheritHandle(L, -1, 1);
  }
};

// Keeps the object arguments at the given indexes reachable from the built object.
template <int... Index>
struct KeepArguments {
  static void apply(lua_State* L) {
    if (lua_type(L, -1) != LUA_TUSERDATA) return;
    (keepIfObject(L, Index), ...);
  }
  static void keepIfObject(lua_State* L, int i) {
    if (lua_type(L, i) == LUA_TUSERDATA) keepAlive(L, -1, i);
  }
};

// The wrapper of one native operation F (a function, member function or captureless
// lambda as a function pointer) with one reader per Lua argument.
template <class Names, bool Guarded, auto F, class... R>
int wrap(lua_State* L) {
  constexpr int n = static_cast<int>(sizeof...(R));
  if (lua_gettop(L) != n) return argCountError(L, Names::native(), n, n);
  return detail::wrapChecked<Names, Guarded, F, detail::NoLinks, R...>(L, std::index_sequence_for<R...>{});
}

// The same, with keep-alive links made after the result is pushed.
template <class Names, bool Guarded, auto F, class Links, class... R>
int wrapLinked(lua_State* L) {
  constexpr int n = static_cast<int>(sizeof...(R));
  if (lua_gettop(L) != n) return argCountError(L, Names::native(), n, n);
  return detail::wrapChecked<Names, Guarded, F, Links, R...>(L, std::index_sequence_for<R...>{});
}

// ---- Overloads ----

// One form of an overloaded name: its wrapper W and the readers of its arguments,
// whose overload tests (with the count) decide whether a call is the form's.
template <lua_CFunction W, class... R>
struct Form {
  static bool matches(lua_State* L) {
    if (lua_gettop(L) != static_cast<int>(sizeof...(R))) return false;
    int i = 0;
    return ((++i, R::match(L, i)) && ... && true);
  }
  static lua_CFunction wrapper() { return W; }
};

// Hands the call to the first form that matches, in prototype order; otherwise the
// overload message naming Names::lua() with the lines of Prototypes::value (null-ended).
template <class Names, class Prototypes, class... Forms>
int overload(lua_State* L) {
  lua_CFunction chosen = nullptr;
  (void)((Forms::matches(L) ? (chosen = Forms::wrapper(), true) : false) || ...);
  if (chosen == nullptr) return overloadError(L, Names::lua(), Prototypes::value);
  return chosen(L);
}

// A form of a dispatcher whose forms all take the same method's object first: the
// wrapper of F with readers R, as wrap<> makes it, and the same run with the object
// that the dispatcher settled.
template <class Names, bool Guarded, auto F, class... R>
struct MethodForm {
  static_assert(detail::selfFirst<R...>(), "a method form takes its object first");
  using Self = std::tuple_element_t<0, std::tuple<R...>>;
  static bool matches(lua_State* L) { return Form<wrap<Names, Guarded, F, R...>, R...>::matches(L); }
  static lua_CFunction wrapper() { return wrap<Names, Guarded, F, R...>; }
  // The overload tests after the object's, which passed, for a call of `n` arguments.
  static bool matchesAfterSelf(lua_State* L, int n) {
    if (n != static_cast<int>(sizeof...(R))) return false;
    int i = 0;
    return ((++i, i == 1 || R::match(L, i)) && ... && true);
  }
  static int runSettled(lua_State* L, void* self) {
    return detail::wrapChecked<Names, Guarded, F, detail::NoLinks, R...>(L, std::index_sequence_for<R...>{}, self);
  }
};

// overload<> for MethodForm forms: an object of the method's own class passes the first
// test of every form, so it is settled once here instead of once per form tried and
// again in the chosen wrapper. Anything else takes overload<>'s path.
template <class Names, class Prototypes, class First, class... Rest>
int overloadMethod(lua_State* L) {
  static_assert((std::is_same_v<typename First::Self, typename Rest::Self> && ... && true),
                "the forms take the same object");
  int const n = lua_gettop(L);
  typename First::Self::Value self{};
  if (!First::Self::quick(L, 1, self)) return overload<Names, Prototypes, First, Rest...>(L);
  // quick() left a slot above the arguments: `n` is their count.
  int (*chosen)(lua_State*, void*) = nullptr;
  (void)((First::matchesAfterSelf(L, n) ? (chosen = &First::runSettled, true) : false) ||
         ((Rest::matchesAfterSelf(L, n) ? (chosen = &Rest::runSettled, true) : false) || ...));
  if (chosen == nullptr) return overloadError(L, Names::lua(), Prototypes::value);
  return chosen(L, self);
}

// The getter of a read-only text variable: the count check of every wrapper, no
// guard (nothing native can throw).
inline int textVariable(lua_State* L, char const* name, std::string const& text) {
  VNT_LUA_CHECK_COUNT(L, name, 0);
  pushText(L, text);
  return 1;
}

// ---- Attributes from member pointers (unguarded but for allocations) ----

namespace detail {
template <auto Member, class C>
decltype(auto) readField(C const& object) {
  return (object.*Member);
}
template <auto Member, class C, class V>
void writeField(C& object, V value) {
  object.*Member = static_cast<std::remove_reference_t<decltype(object.*Member)>>(std::move(value));
}
}  // namespace detail

// The names of an attribute: the native name ("vnt::User::AvatarAsset::size") and the
// Lua names of its getter and setter ("AvatarAsset_size_get", "AvatarAsset_size_set").
#define VNT_LUA_FIELD_NAMES(Id, Native, LuaBase)               \
  struct Id {                                                  \
    static char const* native() { return Native; }             \
    static char const* luaGet() { return LuaBase "_get"; }     \
    static char const* luaSet() { return LuaBase "_set"; }     \
  }

// Getter and setter of field Member of class C, whose values pass reader R.
template <class Names, class C, auto Member, class R>
struct Field {
  struct GetNames {
    static char const* native() { return Names::native(); }
    static char const* lua() { return Names::luaGet(); }
  };
  struct SetNames {
    static char const* native() { return Names::native(); }
    static char const* lua() { return Names::luaSet(); }
  };
  static int get(lua_State* L) {
    return wrap<GetNames, false, &detail::readField<Member, C>, read::This<C, false>>(L);
  }
  static int set(lua_State* L) {
    using V = std::decay_t<decltype(R::get(std::declval<typename R::Value>()))>;
    return wrap<SetNames, false, &detail::writeField<Member, C, V>, read::This<C, false>, R>(L);
  }
};

}  // namespace lua
}  // namespace vnt
