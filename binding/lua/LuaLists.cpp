// The Lua list classes: one list template over five element kinds. Indexes start at 0;
// elements cross as copies; list[key] and list[key] = v fall back to __getitem and
// __setitem.

#include <algorithm>
#include <cstdio>

#include "binding/lua/LuaMemory.h"
#include "binding/lua/LuaWrap.h"

namespace vnt {
namespace lua {

namespace {

using read::Object;
using read::Unsigned;

// ---- Element readers ----

// A byte: a number that is not negative, truncated, its low eight bits kept.
struct Byte : read::NumberBase {
  using Value = uint32_t;
  // The same phase as Element's, so a byte too is converted after the list and the index.
  static constexpr int kPhase = 4;
  // The state is not looked at, which lets Prototypes::lines() call this with a null one.
  static char const* expected(lua_State*) { return "unsigned char"; }
  static void convert(lua_State* L, int i, Value& v, char const*) {
    if (!toUnsigned(L, i, &v)) negativeError(L);
  }
  // 255 stays 255, 256 becomes 0 and 300 (0x12C) becomes 44 (0x2C): large numbers wrap and raise
  // no error.
  static unsigned char get(Value v) { return static_cast<unsigned char>(v & 0xFFu); }
};

struct NetworkText {
  static constexpr char const* value = "vnt::User::SocialNetwork";
};

// An object element: any userdata in the type test (nil refused), converted after the
// list and the index; the message names the element as a value.
template <class T>
struct Element : read::This<T, true> {
  using Base = read::This<T, true>;
  // This hides the base's member rather than overriding it, so it takes effect where the reader is
  // named as Element, as ElementOf does.
  static constexpr int kPhase = 4;
  static char const* expected(lua_State*) { return ClassOf<T>::text; }
  static bool match(lua_State* L, int i) { return lua_isuserdata(L, i) && Base::match(L, i); }
};

// Element types without a specialization are read as bound class objects. One that is not a class,
// such as a number or an enum, needs its own reader below, declared before List is instantiated
// for it.
template <class E>
struct ElementOf {
  using Reader = Element<E>;
};
template <>
struct ElementOf<unsigned char> {
  using Reader = Byte;
};
template <>
struct ElementOf<User::SocialNetwork> {
  using Reader = read::Enum<User::SocialNetwork, NetworkText>;
};

// ---- Names ----

// The Lua class name of each list.
template <class V>
struct ListName;
// The primary template has no body, so a list type without a specialization here fails to compile
// instead of getting a wrong name.
template <>
struct ListName<std::vector<unsigned char>> {
  static constexpr char const* value = "ByteList";
};
template <>
struct ListName<std::vector<User::SocialNetwork>> {
  static constexpr char const* value = "SocialNetworks";
};
template <>
struct ListName<std::vector<User::AvatarAsset>> {
  static constexpr char const* value = "AvatarAssets";
};
template <>
struct ListName<std::vector<User::SocialNetworkProfile>> {
  static constexpr char const* value = "SocialNetworkProfiles";
};
template <>
struct ListName<std::vector<User>> {
  static constexpr char const* value = "Users";
};

// A member's names, composed once: "<list text>::<native>" and "<Class>_<lua>".
template <class V, class Member>
struct ListNames {
  static char const* native() {
    // Composed on the first call and kept. The buffer is static and separate for each pair of list
    // and member, so the pointer stays valid and no other name overwrites it.
    static char const* const text = compose(ClassOf<V>::text, "::", Member::native, s_native);
    return text;
  }
  static char const* lua() {
    // For the list of User and MSize this gives "Users_size".
    static char const* const text = compose(ListName<V>::value, "_", Member::lua, s_lua);
    return text;
  }
  static char const* compose(char const* a, char const* separator, char const* b, char* buffer) {
    // At most 95 characters and the terminator are written; a longer name is cut.
    std::snprintf(buffer, kLength, "%s%s%s", a, separator, b);
    return buffer;
  }
  static constexpr size_t kLength = 96;
  static inline char s_native[kLength];
  static inline char s_lua[kLength];
};

#define VNT_LUA_LIST_MEMBER(Id, NativeName, LuaName) \
  struct Id {                                         \
    static constexpr char const* native = NativeName; \
    static constexpr char const* lua = LuaName;       \
  }

VNT_LUA_LIST_MEMBER(MSize, "size", "size");
VNT_LUA_LIST_MEMBER(MMaxSize, "max_size", "max_size");
VNT_LUA_LIST_MEMBER(MEmpty, "empty", "empty");
VNT_LUA_LIST_MEMBER(MClear, "clear", "clear");
VNT_LUA_LIST_MEMBER(MPushBack, "push_back", "push_back");
VNT_LUA_LIST_MEMBER(MPopBack, "pop_back", "pop_back");
VNT_LUA_LIST_MEMBER(MFront, "front", "front");
VNT_LUA_LIST_MEMBER(MBack, "back", "back");
VNT_LUA_LIST_MEMBER(MGetItem, "__getitem__", "__getitem");
VNT_LUA_LIST_MEMBER(MSetItem, "__setitem__", "__setitem");
// A native constructor is named after its class template, hence "vector"; ConstructorNames builds
// the Lua name, such as "new_ByteList".
VNT_LUA_LIST_MEMBER(MNew, "vector", "");

template <class V>
struct ConstructorNames {
  static char const* native() { return ListNames<V, MNew>::native(); }
  static char const* lua() {
    static char const* const text = ListNames<V, MNew>::compose("new_", "", ListName<V>::value, s_lua);
    return text;
  }
  static inline char s_lua[ListNames<V, MNew>::kLength];
};

#undef VNT_LUA_LIST_MEMBER

// ---- Memory ----

// Whether `count` elements of `size` bytes could fit into this machine's memory at all;
// a list beyond that fails as a Lua error before anything is allocated.
bool fitsInMemory(uint64_t count, size_t size) {
  // The machine is asked once, on the first call.
  static uint64_t const s_memory = physicalMemoryBytes();
  // Dividing avoids the overflow that count * size could hit. With 8589934592 bytes and elements
  // of 100, 85899345 pass and one more is refused. Passing is no promise: memory already in use is
  // not counted, so the allocation can still fail.
  return size == 0 || count <= s_memory / size;
}

// ---- The list template ----

template <class V>
struct List {
  using E = typename V::value_type;
  using Value = typename ElementOf<E>::Reader;
  using ConstSelf = read::Self<V>;
  using Self = read::MutableSelf<V>;

  template <class M>
  using N = ListNames<V, M>;

  static uint32_t size(V const& list) { return static_cast<uint32_t>(list.size()); }
  static uint32_t maxSize(V const& list) {
    // Counts and indexes cross as 32-bit numbers, so a larger limit is reported as 4294967295.
    return static_cast<uint32_t>(std::min<uint64_t>(list.max_size(), std::numeric_limits<uint32_t>::max()));
  }
  static bool empty(V const& list) { return list.empty(); }
  static void clear(V& list) { list.clear(); }
  static void pushBack(V& list, E const& value) {
    // Widening before adding 1 keeps the sum from wrapping where size_t has 32 bits. The throw
    // comes before the list is touched.
    if (!fitsInMemory(static_cast<uint64_t>(list.size()) + 1, sizeof(E))) throw std::bad_alloc();
    list.push_back(value);
  }
  static void popBack(V& list) {
    // On an empty vector pop_back, front and back are undefined behaviour, so each is guarded by a
    // throw.
    if (list.empty()) throw IndexError{"in vector::pop_back()"};
    list.pop_back();
  }
  static E front(V const& list) {
    if (list.empty()) throw IndexError{"in vector::front()"};
    return list.front();
  }
  static E back(V const& list) {
    if (list.empty()) throw IndexError{"in vector::back()"};
    return list.back();
  }
  static E getItem(V const& list, uint32_t index) {
    // The index is unsigned, so one comparison covers the range: a list of 3 takes 0 to 2, an
    // empty one nothing.
    if (index >= list.size()) throw IndexError{"in vector::__getitem__()"};
    return list[index];
  }
  static void setItem(V& list, uint32_t index, E const& value) {
    // Writing at the index equal to the size is refused too; growing is left to push_back.
    if (index >= list.size()) throw IndexError{"in vector::__setitem__()"};
    list[index] = value;
  }

  static V make() { return V(); }
  static V copy(V const& other) { return V(other); }
  static V ofCount(uint32_t count) {
    if (!fitsInMemory(count, sizeof(E))) throw std::bad_alloc();
    // The parentheses matter: braces would ask for a list holding count as an element. The new
    // elements are value-initialized, so bytes start at 0.
    return V(count);
  }
  static V ofCopies(uint32_t count, E const& value) {
    if (!fitsInMemory(count, sizeof(E))) throw std::bad_alloc();
    return V(count, value);
  }

  // Named once and put in both tables below, so a call by name and the list[key] fallback run the
  // same function.
  static constexpr lua_CFunction kGetItem = wrap<N<MGetItem>, false, &getItem, Self, Unsigned>;
  static constexpr lua_CFunction kSetItem = wrap<N<MSetItem>, false, &setItem, Self, Unsigned, Value>;

  static inline Method const methods[] = {
      {"size", wrap<N<MSize>, false, &size, ConstSelf>},
      {"max_size", wrap<N<MMaxSize>, false, &maxSize, ConstSelf>},
      {"empty", wrap<N<MEmpty>, false, &empty, ConstSelf>},
      {"clear", wrap<N<MClear>, false, &clear, Self>},
      {"push_back", wrap<N<MPushBack>, false, &pushBack, Self, Value>},
      {"pop_back", wrap<N<MPopBack>, false, &popBack, Self>},
      {"front", wrap<N<MFront>, false, &front, ConstSelf>},
      {"back", wrap<N<MBack>, false, &back, ConstSelf>},
      {"__getitem", kGetItem},
      {"__setitem", kSetItem},
      {nullptr, nullptr},
  };

  static inline Method const metaEntries[] = {
      {"__getitem", kGetItem},
      {"__setitem", kSetItem},
      {nullptr, nullptr},
  };

  // "<list>::vector()", "(unsigned int)", "(<list> const &)", "(unsigned int,<element>)".
  struct Prototypes {
    // The array value below points into these buffers from the start, but they hold no text until
    // lines() has run.
    static inline char s_lines[4][160];
    static char const* const* lines() {
      static char const* const* const made = [] {
        char const* list = ClassOf<V>::text;
        std::snprintf(s_lines[0], sizeof(s_lines[0]), "%s::vector()", list);
        std::snprintf(s_lines[1], sizeof(s_lines[1]), "%s::vector(unsigned int)", list);
        std::snprintf(s_lines[2], sizeof(s_lines[2]), "%s::vector(%s const &)", list, list);
        std::snprintf(s_lines[3], sizeof(s_lines[3]), "%s::vector(unsigned int,%s)", list, Value::expected(nullptr));
        return value;
      }();
      return made;
    }
    // Same order as the Forms in construct, and ended by null.
    static inline char const* const value[] = {s_lines[0], s_lines[1], s_lines[2], s_lines[3], nullptr};
  };

  using C = ConstructorNames<V>;
  using Copied = Object<V, read::Form::ConstReference>;
  static constexpr lua_CFunction kMake = wrap<C, false, &make>;
  static constexpr lua_CFunction kCopy = wrap<C, false, &copy, Copied>;
  static constexpr lua_CFunction kOfCount = wrap<C, false, &ofCount, Unsigned>;
  static constexpr lua_CFunction kOfCopies = wrap<C, false, &ofCopies, Unsigned, Value>;

  static int construct(lua_State* L) {
    // Must come before overload, which is given the prototypes these buffers hold. The formatting
    // happens on the first call for each list type.
    Prototypes::lines();
    // With one argument its type decides: a list is copied, a number is a count. For the byte
    // list, 3 and 300 give three bytes of 44.
    return overload<C, Prototypes, Form<kMake>, Form<kCopy, Copied>, Form<kOfCount, Unsigned>,
                    Form<kOfCopies, Unsigned, Value>>(L);
  }

  static void destroy(void* object) { delete static_cast<V*>(object); }

  static constexpr ClassRecord record() {
    // Filled by position: methods sixth, metaEntries eleventh, and nulls for the attributes and
    // constants a list lacks.
    return ClassRecord{
        ListName<V>::value, ListName<V>::value, ClassOf<V>::index, construct, destroy, methods, nullptr, nullptr,
        nullptr, nullptr, metaEntries, nullptr, nullptr,
    };
  }
};

}  // namespace

// Naming record() here instantiates the template with its wrappers. A new list needs a ListName, a
// reader if its elements are not class objects, and a record like these.
ClassRecord const g_class_ByteList = List<std::vector<unsigned char>>::record();
ClassRecord const g_class_SocialNetworks = List<std::vector<User::SocialNetwork>>::record();
ClassRecord const g_class_AvatarAssets = List<std::vector<User::AvatarAsset>>::record();
ClassRecord const g_class_SocialNetworkProfiles = List<std::vector<User::SocialNetworkProfile>>::record();
ClassRecord const g_class_Users = List<std::vector<User>>::record();

}  // namespace lua
}  // namespace vnt
