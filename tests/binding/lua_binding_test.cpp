// The Lua module driven from a host's side: the callback bridge through
// Application.update, the native effects of the Application wrappers, and the
// runtime's conversions.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/lua/LuaCallback.h"
#include "binding/lua/LuaTypes.h"
#include "core/CloudDetail.h"
#include "io/FolderRoots.h"
#include "lang/EventQueue.h"
#include "lua_test_state.h"
#include "support/TempFolder.h"
#include "util/JSON.h"
#include "vnt/Cloud.h"
#include "vnt/IdentityUtils.h"
#include "vnt/User.h"
#include "vnt/Version.h"

// A list class that no module registers.
template <>
struct vnt::lua::ListTypeText<std::vector<int>> {
  // The name under which a list argument of this type looks for its class. Since no class has it,
  // the lookup finds nothing, which the list argument test below relies on.
  static constexpr char const* value = "std::vector< int > *";
};

namespace {

using vnt::lua::LuaCallbackFunction;
using vnt::lua::makeCallback;

// Each test gets a fresh Lua state and an empty event queue. The queue is not part of the fixture,
// so calls left by one test would otherwise run in the next one's update.
class LuaBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { lang::event::clearEvents(); }
  void TearDown() override { lang::event::clearEvents(); }

  // A callback object made from the global `name`.
  template <class R>
  LuaCallbackFunction<R> callbackFromGlobal(char const* name) {
    lua_State* L = lua.get();
    lua_getglobal(L, name);
    // The callback takes its own reference to the value, so popping the stack slot or clearing the
    // global afterwards does not invalidate it. The pop also leaves the stack as it was found.
    LuaCallbackFunction<R> callback = makeCallback<R>(L, -1);
    lua_pop(L, 1);
    return callback;
  }

  // The chunk name is fixed so that call stacks in the expected errors end with the line
  // "@main.lua(1)".
  std::string update() { return lua.run("plugin_vntsdk.Application.update()", "@main.lua"); }

  LuaState lua;
};

TEST_F(LuaBindingTest, EntryLeavesModuleTableAboveGlobals) {
  lua_State* L = lua.get();
  // With an empty stack the indexes below are absolute: 1 is the globals table, 2 the module, 3
  // the globals pushed again, 4 the module read by its global name. The entry returns 1 although
  // it leaves two values.
  lua_settop(L, 0);
  ASSERT_EQ(luaopen_plugin_vntsdk(L), 1);
  ASSERT_EQ(lua_gettop(L), 2);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  EXPECT_TRUE(lua_rawequal(L, 1, 3));
  lua_getglobal(L, "plugin_vntsdk");
  EXPECT_TRUE(lua_rawequal(L, 2, 4));
  lua_settop(L, 0);
}

TEST_F(LuaBindingTest, FailingCallbackMakesUpdateRaiseMessageAndCallStack) {
  ASSERT_EQ(lua.run("local function fail()\n  error('boom')\nend\nhandler = fail", "@a.lua"), "");
  LuaCallbackFunction<void> failing = callbackFromGlobal<void>("handler");
  bool behindRan = false;
  // Two separate queue entries: the first raises, which must end this update without losing the
  // second.
  lang::event::detail::addQueue(0, [failing] { failing(); });
  lang::event::detail::addQueue(0, [&behindRan] { behindRan = true; });

  // The message comes first, then the levels from the innermost outwards. C functions have no line
  // and show -1, and error's own level is included because the stack is taken at the point of the
  // raise.
  EXPECT_EQ(update(),
            "SWIG_RuntimeError:a.lua:2: boom\n"
            "Call stack:\n"
            "=[C](-1)\n"     // error
            "@a.lua(2)\n"    // the handler
            "=[C](-1)\n"     // the update wrapper
            "@main.lua(1)\n" // the script that called update
            "(end)\n");
  // The call behind the failed one stays queued and runs in the next update. The failing call has
  // already left the queue by then.
  EXPECT_FALSE(behindRan);
  EXPECT_EQ(lua_gettop(lua.get()), 0);

  EXPECT_EQ(update(), "");
  EXPECT_TRUE(behindRan);
  EXPECT_EQ(update(), "");  // the failed call is not repeated
}

TEST_F(LuaBindingTest, UpdateCalledFromACallbackFailsThatCallback) {
  ASSERT_EQ(lua.run("function nested() plugin_vntsdk.Application.update() end"), "");
  LuaCallbackFunction<void> nested = callbackFromGlobal<void>("nested");
  lang::event::detail::addQueue(0, [nested] { nested(); });
  std::string const error = update();
  // The prefix appears twice because the error passes the wrapper twice: the inner update raises
  // it in the script, that text becomes the failing callback's message, and the outer update
  // raises it again with its own prefix.
  EXPECT_EQ(error.rfind("SWIG_RuntimeError:SWIG_RuntimeError:vnt::Application::update called from inside update\n"
                        "Call stack:\n",
                        0),
            0u)
      << error;
  EXPECT_EQ(update(), "");
}

TEST_F(LuaBindingTest, TwoFailingCallbacksFailTwoUpdates) {
  ASSERT_EQ(lua.run("function first() error('one', 0) end\nfunction second() error('two', 0) end"), "");
  LuaCallbackFunction<void> first = callbackFromGlobal<void>("first");
  LuaCallbackFunction<void> second = callbackFromGlobal<void>("second");
  lang::event::detail::addQueue(0, [first] { first(); });
  lang::event::detail::addQueue(0, [second] { second(); });

  // "SWIG_RuntimeError:" has 18 characters and "one\n" has 4, so 22 covers the message and its
  // newline but not the call stack.
  EXPECT_EQ(update().substr(0, 22), "SWIG_RuntimeError:one\n");
  EXPECT_EQ(update().substr(0, 22), "SWIG_RuntimeError:two\n");
  EXPECT_EQ(update(), "");
}

// An allocator of a state that lets `passing` allocations through, refuses the next
// one, then lets them all through again.
struct FailingAllocator {
  // The state keeps a pointer to this object as its allocator data, so the object must not move
  // and must be destroyed before the state closes; the destructor puts the real allocator back.
  explicit FailingAllocator(lua_State* state) : L(state) {
    real = lua_getallocf(L, &realData);
    lua_setallocf(L, allocate, this);
  }
  ~FailingAllocator() { lua_setallocf(L, real, realData); }

  void failAfter(int count) {
    passing = count;
    armed = true;
  }

  static void* allocate(void* data, void* block, size_t oldSize, size_t newSize) {
    FailingAllocator* self = static_cast<FailingAllocator*>(data);
    // A new size of 0 is a free, which must not fail and is not counted. With passing = 2, two
    // allocations see 2 and 1 and go through, and the third sees 0 and is refused. Disarming there
    // lets the error handling allocate again, and it tells the test that the refusal happened.
    if (newSize > 0 && self->armed && self->passing-- == 0) {
      self->armed = false;
      return nullptr;
    }
    return self->real(self->realData, block, oldSize, newSize);
  }

  lua_State* const L;
  lua_Alloc real = nullptr;
  void* realData = nullptr;
  int passing = 0;
  bool armed = false;
};

TEST_F(LuaBindingTest, MemoryFailureWhileACallbackStartsFailsThatUpdateOnly) {
  ASSERT_EQ(lua.run("function handler(text) seen = text end"), "");
  LuaCallbackFunction<void> handler = callbackFromGlobal<void>("handler");
  // Installed after the handler's reference is made, so that setup is outside the experiment. As a
  // local it is gone before the fixture's state closes.
  FailingAllocator allocator(lua.get());
  // Each round fails one more allocation into the call (the bridge's own, the text
  // argument's, the call's), until the call needs no more.
  int failed = 0;
  for (int passing = 0; passing < 20; ++passing) {
    SCOPED_TRACE(passing);
    // Lua keeps one copy of equal strings, so a text it already holds might need no allocation. A
    // new text in each round keeps the argument's allocation among those that can fail.
    std::string const text = "a text the state has not seen, round " + std::to_string(passing);
    bool behindRan = false;
    lang::event::detail::addQueue(0, [handler, &allocator, passing, text] {
      // Armed inside the queued call, not before update, so that loading and starting the update
      // script does not use up the allowed allocations.
      allocator.failAfter(passing);
      handler(text);
    });
    lang::event::detail::addQueue(0, [&behindRan] { behindRan = true; });
    std::string const first = update();
    // Still armed means that nothing was refused: the call needed no more than `passing`
    // allocations and the loop can stop. The flag is cleared in either case so that the checks
    // below cannot hit a refusal.
    bool const hit = !allocator.armed;
    allocator.armed = false;
    if (!hit) break;
    ++failed;
    EXPECT_EQ(first.rfind("SWIG_RuntimeError:not enough memory", 0), 0u) << first;
    EXPECT_EQ(lua_gettop(lua.get()), 0);
    // The failed update left the second entry in the queue, and this one runs it.
    EXPECT_EQ(update(), "");
    EXPECT_TRUE(behindRan);
    // A new call through the same callback shows that its reference and the state both survived
    // the failure.
    lang::event::detail::addQueue(0, [handler] { handler(std::string("later")); });
    EXPECT_EQ(update(), "");
    EXPECT_EQ(lua.global("seen"), "later");
  }
  // Guards against a loop that ends at once and so tests nothing.
  EXPECT_GE(failed, 2);
}

TEST_F(LuaBindingTest, NativeExceptionsInGuardedWrappersBecomeRuntimeErrors) {
  // Here native code throws with no Lua function failing, so the message carries no call stack. A
  // std::exception passes on its text, while a thrown value of another type has none and becomes
  // "Unknown error".
  lang::event::detail::addQueue(0, [] { throw std::runtime_error("m"); });
  EXPECT_EQ(update(), "SWIG_RuntimeError:m");
  lang::event::detail::addQueue(0, [] { throw 42; });
  EXPECT_EQ(update(), "SWIG_RuntimeError:Unknown error");
  EXPECT_EQ(update(), "");
}

TEST_F(LuaBindingTest, BooleanCallbackFollowsLuaTruth) {
  // In Lua only false and nil are false, so 0 counts as true. A function that returns nothing
  // reads as nil, and of several results only the first decides, as in "return false, true".
  struct Row {
    char const* body;
    bool expected;
  } const rows[] = {
      {"return true", true}, {"return false", false}, {"return nil", false}, {"", false},
      {"return 1", true},    {"return 'x'", true},    {"return 0", true},   {"return false, true", false},
  };
  for (Row const& row : rows) {
    ASSERT_EQ(lua.run(std::string("function decide(a, b) ") + row.body + " end"), "");
    LuaCallbackFunction<bool> decide = callbackFromGlobal<bool>("decide");
    EXPECT_EQ(decide(std::string("a"), std::string("b")), row.expected) << row.body;
    EXPECT_EQ(lua_gettop(lua.get()), 0) << row.body;
  }
}

enum class Shade { Red = 0, Blue = 7 };

TEST_F(LuaBindingTest, ArgumentsReachTheLuaFunctionInOrder) {
  // select returns all arguments from the given position on; the extra parentheses cut that to one
  // value and turn a missing one into nil, which tostring accepts.
  ASSERT_EQ(lua.run("function receive(...) got = table.concat({ select('#', ...), "
                    "tostring((select(1, ...))), tostring((select(2, ...))), tostring((select(3, ...))), "
                    "tostring((select(4, ...))) }, '|') end"),
            "");
  LuaCallbackFunction<void> receive = callbackFromGlobal<void>("receive");
  // The text holds three bytes but arrives as "a", cut at its zero byte. The later fields are
  // still present in the result, so the cut happens to the argument and not to the joined text.
  // The enum arrives as its number, 7.
  receive(std::string("a\0b", 3), true, -12, Shade::Blue);
  EXPECT_EQ(lua.global("got"), "4|a|true|-12|7");
  receive();
  EXPECT_EQ(lua.global("got"), "0|nil|nil|nil|nil");
}

TEST_F(LuaBindingTest, CopiesShareOneHolder) {
  ASSERT_EQ(lua.run("count = 0\nfunction bump() count = count + 1 end"), "");
  LuaCallbackFunction<void> bump = callbackFromGlobal<void>("bump");
  // Copies into std::function need no Lua state and no new lookup; the three objects call the same
  // Lua function, hence the count of 3.
  std::function<void()> stored = bump;
  std::function<void()> copied = stored;
  stored();
  copied();
  bump();
  EXPECT_EQ(lua.global("count"), "3");
}

TEST_F(LuaBindingTest, NonFunctionValuesFailWithTheInterpretersMessage) {
  // Making a callback from a value that cannot be called succeeds; the failure comes only with the
  // call. The whole message is compared here, not just its start.
  struct Row {
    char const* value;
    char const* messageStart;
  } const rows[] = {
      // Called from native code alone: no Lua level to report.
      {"nil", "attempt to call a nil value (call stack not available)"},
      {"5", "attempt to call a number value (call stack not available)"},
      {"{}", "attempt to call a table value (call stack not available)"},
  };
  for (Row const& row : rows) {
    ASSERT_EQ(lua.run(std::string("value = ") + row.value), "");
    LuaCallbackFunction<void> callback = callbackFromGlobal<void>("value");
    try {
      callback(std::string("x"));
      ADD_FAILURE() << row.value << " was called";
    } catch (std::runtime_error const& e) {
      EXPECT_EQ(std::string(e.what()), row.messageStart) << row.value;
    }
    EXPECT_EQ(lua_gettop(lua.get()), 0) << row.value;
  }
  // Inside update the levels below the failed call are reported.
  ASSERT_EQ(lua.run("value = nil"), "");
  // The nil was never entered, so it has no level of its own. The stack starts at the update
  // wrapper, followed by the script that called it.
  LuaCallbackFunction<void> callback = callbackFromGlobal<void>("value");
  lang::event::detail::addQueue(0, [callback] { callback(std::string("x")); });
  EXPECT_EQ(update(), "SWIG_RuntimeError:attempt to call a nil value\nCall stack:\n=[C](-1)\n@main.lua(1)\n(end)\n");
}

TEST_F(LuaBindingTest, CallableTableIsCalled) {
  // The interpreter passes the table itself as the first argument of __call, so the native
  // argument arrives as `x`.
  ASSERT_EQ(lua.run("value = setmetatable({}, { __call = function(self, x) seen = x end })"), "");
  callbackFromGlobal<void>("value")(std::string("hello"));
  EXPECT_EQ(lua.global("seen"), "hello");
}

TEST_F(LuaBindingTest, ErrorValuesThatAreNotTextStillFail) {
  // A table or nil cannot be turned into text, so the message names its type instead. A number
  // can, so 42 appears as its digits. The call stack follows in each case.
  struct Row {
    char const* raise;
    char const* messageStart;
  } const rows[] = {
      {"error({})", "(error object is a table value)\nCall stack:\n"},
      {"error(nil)", "(error object is a nil value)\nCall stack:\n"},
      {"error(42, 0)", "42\nCall stack:\n"},
  };
  for (Row const& row : rows) {
    ASSERT_EQ(lua.run(std::string("function raise() ") + row.raise + " end"), "");
    LuaCallbackFunction<void> raise = callbackFromGlobal<void>("raise");
    try {
      raise();
      ADD_FAILURE() << row.raise << " returned";
    } catch (std::runtime_error const& e) {
      std::string text = e.what();
      EXPECT_EQ(text.substr(0, std::string(row.messageStart).size()), row.messageStart) << text;
      // "(end)\n" is 6 characters long and closes the call stack, so the text was not cut short.
      EXPECT_EQ(text.substr(text.size() - 6), "(end)\n") << text;
    }
  }
}

TEST_F(LuaBindingTest, CallStackLinesAreCutToTheLineBuffer) {
  // A chunk loaded from a string is named by its whole text.
  std::string code = "function fail() error('x') end --" + std::string(2000, 'p');
  lua_State* L = lua.get();
  // Loaded directly rather than through the helper, so that the chunk takes its source text of
  // over 2000 characters as its name.
  ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
  LuaCallbackFunction<void> fail = callbackFromGlobal<void>("fail");
  try {
    fail();
    FAIL() << "returned";
  } catch (std::runtime_error const& e) {
    std::string text = e.what();
    // "\nCall stack:\n" is 13 characters long, so the stream starts at the first level of the
    // stack.
    std::istringstream lines(text.substr(text.find("\nCall stack:\n") + 13));
    std::string line;
    int count = 0;
    bool sawChunk = false;
    while (std::getline(lines, line)) {
      EXPECT_LT(line.size(), 512u);
      if (line.rfind("function fail()", 0) == 0) {
        sawChunk = true;
        // The name is shortened and the line number after it kept, so a cut line still ends in
        // "(1)".
        EXPECT_EQ(line.substr(line.size() - 3), "(1)");
      }
      ++count;
    }
    EXPECT_TRUE(sawChunk) << text;
    // At least three lines are expected: the level of error, the failing function and "(end)".
    EXPECT_GE(count, 3);
  }
}

// Whether the function that `weak[1]` held is still reachable, after a full collection.
bool weaklyHeldAlive(LuaState& lua) {
  // The table's values are weak, so the entry itself keeps nothing alive. After a full collection
  // it is nil unless something else, such as a callback's reference, still holds the function.
  EXPECT_EQ(lua.run("collectgarbage('collect'); alive = tostring(weak[1] ~= nil)"), "");
  return lua.global("alive") == "true";
}

TEST_F(LuaBindingTest, ReferenceIsReleasedWithTheLastCopyOnTheHostThread) {
  ASSERT_EQ(lua.run("weak = setmetatable({}, { __mode = 'v' })\n"
                    "held = function() end\nweak[1] = held"),
            "");
  {
    LuaCallbackFunction<void> callback = callbackFromGlobal<void>("held");
    // With the global cleared, the callback's reference is all that keeps the function alive.
    ASSERT_EQ(lua.run("held = nil"), "");
    std::function<void()> copy = callback;
    EXPECT_TRUE(weaklyHeldAlive(lua));
  }
  // Both the callback and its copy left scope above. The reference went with the last of them, so
  // the collection could clear the weak entry.
  EXPECT_FALSE(weaklyHeldAlive(lua));
}

TEST_F(LuaBindingTest, SameFunctionTwiceMakesTwoReferences) {
  ASSERT_EQ(lua.run("weak = setmetatable({}, { __mode = 'v' })\n"
                    "held = function() end\nweak[1] = held"),
            "");
  LuaCallbackFunction<void> first = callbackFromGlobal<void>("held");
  {
    LuaCallbackFunction<void> second = callbackFromGlobal<void>("held");
    ASSERT_EQ(lua.run("held = nil"), "");
  }
  // Destroying the second callback must release only its own reference. If the two shared one
  // without counting, the function would be gone here while `first` still needs it.
  EXPECT_TRUE(weaklyHeldAlive(lua));
}

// Holds the last function a script passed to `capture`. It outlives the states of the tests, so
// each test that uses it resets it before its state closes.
LuaCallbackFunction<void> s_captured;

int capture(lua_State* L) {
  // `L` is the thread that made the call, so inside a coroutine makeCallback receives the
  // coroutine and not the main thread.
  s_captured = makeCallback<void>(L, 1);
  return 0;
}

TEST_F(LuaBindingTest, CallbackMadeInACoroutineRunsAfterTheCoroutineIsGone) {
  lua_register(lua.get(), "capture", capture);
  ASSERT_EQ(lua.run("local co = coroutine.create(function() capture(function() ran = 'yes' end) end)\n"
                    "assert(coroutine.resume(co))\n"
                    "co = nil\n"
                    "collectgarbage('collect')"),
            "");
  // The coroutine that created the callback has been collected, so the call has to run on a thread
  // that still exists. Keeping the pointer given to makeCallback would leave it dangling here.
  s_captured();
  EXPECT_EQ(lua.global("ran"), "yes");
  s_captured = LuaCallbackFunction<void>();
}

TEST(LuaModuleInACoroutine, CallbacksNeverRunOnThatCoroutine) {
  // A host that first requires the module from inside a coroutine: callbacks must not
  // run on that coroutine, which is suspended or dead when they are called. A callback
  // that yields must fail instead of suspending the loader under the native caller.
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  lua_register(L, "capture", capture);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  // Placing the entry in package.preload delays it until `require` runs. That happens inside the
  // loader coroutine, so the module is first opened on a thread other than the main one.
  lua_pushcfunction(L, luaopen_plugin_vntsdk);
  lua_setfield(L, -2, "plugin_vntsdk");
  lua_pop(L, 2);
  char const* const script =
      "loader = coroutine.create(function() require 'plugin_vntsdk'; coroutine.yield(); error('loader failed') end)\n"
      "assert(coroutine.resume(loader))\n"
      "capture(function() coroutine.yield(1) end)\n";
  ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
  try {
    s_captured();
    ADD_FAILURE() << "the yield returned";
  } catch (std::runtime_error const& e) {
    // The callback runs under a native call on a thread that is no coroutine, so the interpreter
    // refuses the yield and the refusal reaches the caller as an exception.
    EXPECT_NE(std::string(e.what()).find("attempt to yield"), std::string::npos) << e.what();
  }
  ASSERT_EQ(luaL_dostring(L, "capture(function(text) ran = text end)"), 0);
  s_captured(std::string("suspended"));
  lua_getglobal(L, "ran");
  EXPECT_STREQ(lua_tostring(L, -1), "suspended");
  lua_pop(L, 1);
  // The loader resumes where it yielded and dies by its error; callbacks still run.
  ASSERT_EQ(luaL_dostring(L, "local ok, e = coroutine.resume(loader)\n"
                             "assert(not ok and e:find('loader failed'), tostring(e))\n"
                             "assert(coroutine.status(loader) == 'dead')"),
            0)
      << lua_tostring(L, -1);
  s_captured(std::string("dead"));
  lua_getglobal(L, "ran");
  EXPECT_STREQ(lua_tostring(L, -1), "dead");
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
  // Released while the state is still open, so the reference is given back before lua_close.
  s_captured = LuaCallbackFunction<void>();
  lua_close(L);
}

TEST_F(LuaBindingTest, CallbackOfAClosedStateIsDropped) {
  ASSERT_EQ(lua.run("function f() error('must not run') end"), "");
  LuaCallbackFunction<void> plain = callbackFromGlobal<void>("f");
  LuaCallbackFunction<bool> decide = callbackFromGlobal<bool>("f");
  lua.close();
  // The function would raise if it ran, so the absence of an exception shows that the call was
  // dropped. A callback with a boolean result answers false in that case.
  EXPECT_NO_THROW(plain(std::string("x")));
  EXPECT_FALSE(decide(std::string("a"), std::string("b")));
  // Destroying them afterwards touches no closed state either (checked under ASan).
}

TEST_F(LuaBindingTest, ListArgumentWithoutItsClassFailsAndKeepsTheStack) {
  ASSERT_EQ(lua.run("function f() end"), "");
  LuaCallbackFunction<void> f = callbackFromGlobal<void>("f");
  // Checks the precondition: if some module registered this list, the call below would have
  // nothing to fail on.
  ASSERT_EQ(vnt::lua::findType(vnt::lua::ListTypeText<std::vector<int>>::value), nullptr);
  // The string argument is already pushed when the list fails.
  EXPECT_THROW(f(std::string("a"), std::vector<int>{1, 2}), std::runtime_error);
  // The function and the first argument were on the stack when the list failed, and both must be
  // removed on the way out.
  EXPECT_EQ(lua_gettop(lua.get()), 0);
  // The state still calls the function afterwards.
  EXPECT_NO_THROW(f(std::string("b")));
}

TEST_F(LuaBindingTest, SecondModuleOfTheSameKindSharesTheTypeRegistry) {
  // The built plugin, loaded beside the module linked into this program: its types join
  // the registry recorded first in the state, so objects pass between the two modules.
  std::string const code = std::string("local open = assert(package.loadlib('") + VNT_PLUGIN_PATH +
                           "', 'luaopen_plugin_vntsdk'))\n"
                           "local linked = plugin_vntsdk\n"
                           "local loaded = open()\n"
                           "assert(loaded ~= linked and plugin_vntsdk == loaded)\n"
                           "local v = loaded.Version()\n"
                           "v.major = 5\n"
                           "v.string = '5.0'\n"
                           "assert(getmetatable(v) == getmetatable(linked.Version()))\n"
                           "assert(swig_type(v) == 'vnt::Version *')\n"
                           "assert(v:toString() == '5.0' and v.major == 5)\n"
                           "local s = linked.string('x')\n"
                           "assert(s:size() == 1)\n";
  EXPECT_EQ(lua.run(code), "");
  // The script's locals are gone, so this collection finalizes the objects created through both
  // modules.
  EXPECT_EQ(lua.run("collectgarbage('collect')"), "");
}

TEST_F(LuaBindingTest, SwigEqualsComparesPointersAcrossClasses) {
  lua_State* L = lua.get();
  std::string shared;
  // One address is pushed under two types. swig_equals looks at the address alone, while the `==`
  // operator keeps objects of different classes apart. The last argument is false because `shared`
  // is a local: a script object that owned it would delete memory it must not.
  vnt::lua::pushObject(L, &shared, vnt::lua::type(vnt::lua::T_std__string), false);
  lua_setglobal(L, "a");
  vnt::lua::pushObject(L, &shared, vnt::lua::type(vnt::lua::T_vnt__Version), false);
  lua_setglobal(L, "b");
  vnt::lua::pushObject(L, &shared, vnt::lua::type(vnt::lua::T_std__string), false);
  lua_setglobal(L, "c");
  EXPECT_EQ(lua.run("assert(swig_equals(a, b) == true)\n"
                    "assert(a ~= b)\n"
                    "assert(a == c and swig_equals(a, c))"),
            "");
  EXPECT_EQ(lua.run("a, b, c = nil\ncollectgarbage('collect')"), "");  // borrowed: nothing deleted
}

TEST_F(LuaBindingTest, DisownedObjectIsLeftToTheNativeSide) {
  lua_State* L = lua.get();
  // After __disown the script object still points at the Version but no longer deletes it when
  // collected.
  ASSERT_EQ(lua.run("v = plugin_vntsdk.Version()\nv.major = 6\nv:__disown()"), "");
  lua_getglobal(L, "v");
  vnt::lua::ModuleObject* object = vnt::lua::toModuleObject(L, -1);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->own, 0);
  // The native pointer is taken before the script object is collected, because afterwards no Lua
  // value leads to it.
  auto* version = static_cast<vnt::Version*>(object->ptr);
  lua_pop(L, 1);
  ASSERT_EQ(lua.run("v = nil\ncollectgarbage('collect')"), "");
  EXPECT_EQ(version->major, 6);  // still alive: collection did not delete it
  // Ownership passed to the native side, so the test has to delete the object itself.
  delete version;
}

// ---- Application's native effects ----

std::string s_supportRoot;

vnt::detail::PlatformFolders fakeFolders() {
  vnt::detail::PlatformFolders folders;
  folders.bundleIdentifier = "game";
  folders.applicationSupport.push_back(s_supportRoot);
  return folders;
}

TEST_F(LuaBindingTest, InitializeFormsPassTheirTexts) {
  testsupport::TempFolder support;
  s_supportRoot = support.path();
  vnt::detail::setPlatformFoldersSource(&fakeFolders);
  // Omitted names fall back to "Velko" and "Quillet", and numbers are accepted as texts, so (1, 2)
  // gives "/game/1/2". An explicit path is used as it stands, without the bundle identifier;
  // leaving it out gives the same folder as initialize().
  struct Row {
    std::string call;
    std::string folder;
  } const rows[] = {
      {"initialize()", s_supportRoot + "/game/Velko/Quillet"},
      {"initialize('P')", s_supportRoot + "/game/P/Quillet"},
      {"initialize('P', 'Q')", s_supportRoot + "/game/P/Q"},
      {"initialize(1, 2)", s_supportRoot + "/game/1/2"},
      {"initializeWithPath('" + s_supportRoot + "/given')", s_supportRoot + "/given"},
      {"initializeWithPath()", s_supportRoot + "/game/Velko/Quillet"},
  };
  for (Row const& row : rows) {
    // The choice of folder is made once and then kept, so without this reset the later rows would
    // see the first row's folder.
    vnt::detail::resetDataFolderChoice();
    EXPECT_EQ(lua.run("plugin_vntsdk.Application." + row.call), "") << row.call;
    EXPECT_EQ(io::detail::appdataPath(), row.folder) << row.call;
  }
  // The first call wins.
  EXPECT_EQ(lua.run("plugin_vntsdk.Application_initialize('Other')"), "");
  EXPECT_EQ(io::detail::appdataPath(), s_supportRoot + "/game/Velko/Quillet");
  // Both the folder source and the choice are process-wide, so they are restored for the tests
  // that follow.
  vnt::detail::setPlatformFoldersSource(nullptr);
  vnt::detail::resetDataFolderChoice();
  EXPECT_EQ(system(("rm -rf '" + s_supportRoot + "'").c_str()), 0);
}

TEST_F(LuaBindingTest, SetRequestTimeoutTruncatesItsNumber) {
  // Fractions are dropped, so 2500.9 becomes 2500, and numeric text converts. Zero and negative
  // values, even -1e300, select 30000. A value too large for an int is held at 2147483647 instead
  // of overflowing.
  struct Row {
    char const* argument;
    int stored;
  } const rows[] = {
      {"2500.9", 2500}, {"'2500'", 2500}, {"0", 30000}, {"-7", 30000}, {"-1e300", 30000}, {"1e300", 2147483647},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(lua.run(std::string("plugin_vntsdk.Application.setRequestTimeout(") + row.argument + ")"), "");
    EXPECT_EQ(vnt::Cloud::requestTimeout(), row.stored) << row.argument;
  }
}

// ---- Runtime conversions ----

class LuaConversionTest : public LuaBindingTest {
 protected:
  // Leaves the value of the Lua expression on top of the stack.
  void push(std::string const& expression) {
    // The value travels through the global `value`. A failed assertion here leaves only this
    // helper, not the calling test. The caller pops what was pushed.
    ASSERT_EQ(lua.run("value = " + expression), "");
    lua_getglobal(lua.get(), "value");
  }
};

TEST_F(LuaConversionTest, NumbersConvertWithoutUndefinedResults) {
  // Conversion to int truncates towards zero and clamps at both ends; not-a-number becomes 0. The
  // unsigned form refuses anything below zero, even -0.5, which would truncate to 0, and clamps
  // large values to 4294967295.
  struct Row {
    char const* value;
    int32_t asInt;
    bool unsignedOk;
    uint32_t asUnsigned;
  } const rows[] = {
      {"2.7", 2, true, 2},
      {"-2.7", -2, false, 0},
      {"-0.5", 0, false, 0},
      {"'12'", 12, true, 12},
      {"1e20", 2147483647, true, 4294967295u},
      {"-1e20", -2147483647 - 1, false, 0},
      {"4294967295.5", 2147483647, true, 4294967295u},
      {"0/0", 0, true, 0},
      {"1/0", 2147483647, true, 4294967295u},
  };
  lua_State* L = lua.get();
  for (Row const& row : rows) {
    push(row.value);
    EXPECT_EQ(vnt::lua::toInt(L, -1), row.asInt) << row.value;
    uint32_t u = 99;
    EXPECT_EQ(vnt::lua::toUnsigned(L, -1, &u), row.unsignedOk) << row.value;
    if (row.unsignedOk) {
      EXPECT_EQ(u, row.asUnsigned) << row.value;
    }
    lua_pop(L, 1);
  }
  push("0.1");
  // The double nearest to 0.1 must round to the same float as the literal 0.1f.
  EXPECT_EQ(vnt::lua::toFloat(L, -1), 0.1f);
  lua_pop(L, 1);
}

TEST_F(LuaConversionTest, TableTypemapKeepsTextEntries) {
  lua_State* L = lua.get();
  // Entries whose value is text or a number are kept, so `b` and `c` drop out. Number keys become
  // text, and both keys and values end at a zero byte: 'z\0y' becomes "z" and 'v\0w' becomes "v".
  push("{ a = '1', [2] = 'x', b = true, c = {}, [3] = 4, ['z\\0y'] = 'v\\0w' }");
  std::map<std::string, std::string> map;
  vnt::lua::toStringMap(L, -1, map);
  std::map<std::string, std::string> const expected{{"a", "1"}, {"2", "x"}, {"3", "4"}, {"z", "v"}};
  EXPECT_EQ(map, expected);
  // Looks up the number 2 in the table itself: the conversion to text must happen outside the
  // table. The raw get replaces the pushed number with its value, so two values are popped
  // afterwards.
  lua_pushnumber(L, 2);
  lua_rawget(L, -2);
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING) << "the number key stays a number";
  lua_pop(L, 2);

  // The number 1 and the text "1" name one entry.
  push("{ [1] = 'n', ['1'] = 's' }");
  map.clear();
  vnt::lua::toStringMap(L, -1, map);
  // Table traversal has no fixed order, so which of the two values wins is left open and only the
  // number of entries is checked.
  EXPECT_EQ(map.size(), 1u);
  lua_pop(L, 1);
}

TEST_F(LuaConversionTest, StringArrayStopsAtTheFirstNil) {
  lua_State* L = lua.get();
  // The boolean is skipped without ending the list, the number becomes "2" and the text is cut at
  // its zero byte. The nil ends the reading, so 'e' is not reached.
  push("{ 'a', 2, true, 'c\\0d', nil, 'e' }");
  std::vector<std::string> list;
  vnt::lua::toStringList(L, -1, list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "2", "c"}));
  lua_pop(L, 1);
}

TEST_F(LuaConversionTest, TimeIsSecondsSinceEpochInUtc) {
  // Fractions of a second are dropped, so 86400.9 is exactly one day after the epoch, and the text
  // '-1' is one second before it. Values that are not numbers, or are too large for a date, give
  // the epoch itself.
  struct Row {
    char const* value;
    int year, month, day, hour, minute, second;
  } const rows[] = {
      {"0", 1970, 1, 1, 0, 0, 0},       {"86400.9", 1970, 1, 2, 0, 0, 0}, {"'-1'", 1969, 12, 31, 23, 59, 59},
      {"'x'", 1970, 1, 1, 0, 0, 0},     {"true", 1970, 1, 1, 0, 0, 0},    {"1e300", 1970, 1, 1, 0, 0, 0},
      {"1700000000", 2023, 11, 14, 22, 13, 20},
  };
  lua_State* L = lua.get();
  for (Row const& row : rows) {
    push(row.value);
    std::tm tm = vnt::lua::toTime(L, -1);
    lua_pop(L, 1);
    // A tm counts years from 1900 and months from 0, hence the two additions.
    EXPECT_EQ(tm.tm_year + 1900, row.year) << row.value;
    EXPECT_EQ(tm.tm_mon + 1, row.month) << row.value;
    EXPECT_EQ(tm.tm_mday, row.day) << row.value;
    // The time of day is compared as one number of seconds. For 1700000000 that is 22 * 3600 + 13
    // * 60 + 20 = 80000.
    EXPECT_EQ(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec, row.hour * 3600 + row.minute * 60 + row.second)
        << row.value;
  }
}

// Two test-only types, Derived convertible to Base, without Lua classes.
struct Base {
  int tag = 1;
};
struct Other {
  int other = 0;
};
// Other comes first so that the Base part does not start where the object starts. An up-cast that
// merely kept the address would then be wrong and noticeable.
struct Derived : Other, Base {};

// The pointer must become a Derived pointer first, since only then does the compiler add the
// offset of Base. Casting the void pointer straight to Base would keep the address unchanged.
void* derivedToBase(void* p) { return static_cast<Base*>(static_cast<Derived*>(p)); }

vnt::lua::TypeRecord s_derived = {"_p_Derived", "Derived *", nullptr, nullptr};
// Lists the types that convert to Base, each with its cast function, and ends with a null pair.
// The list hangs on the target type; s_derived has none, so nothing converts to Derived.
vnt::lua::CastRecord const s_baseCasts[] = {{&s_derived, derivedToBase}, {nullptr, nullptr}};
vnt::lua::TypeRecord s_base = {"_p_Base", "Base *|Alias *", nullptr, s_baseCasts};

TEST_F(LuaConversionTest, ObjectsUpCastToTheirBase) {
  lua_State* L = lua.get();
  Derived derived;
  vnt::lua::pushObject(L, &derived, &s_derived, false);
  // When there is no metatable, lua_getmetatable pushes nothing, so the object is still on top for
  // the next line.
  EXPECT_EQ(lua_getmetatable(L, -1), 0) << "a classless object has no metatable";
  lua_setglobal(L, "d");
  EXPECT_EQ(lua.run("assert(swig_type(d) == 'Derived *')"), "");

  lua_getglobal(L, "d");
  void* out = nullptr;
  ASSERT_TRUE(vnt::lua::toObject(L, -1, &s_base, &out));
  EXPECT_EQ(out, static_cast<Base*>(&derived));
  // Confirms that the cast moved the pointer; otherwise the check above could pass without any
  // conversion.
  EXPECT_NE(out, static_cast<void*>(&derived));
  lua_pop(L, 1);

  Base base;
  vnt::lua::pushObject(L, &base, &s_base, false);
  EXPECT_FALSE(vnt::lua::toObject(L, -1, &s_derived, &out)) << "no down-cast";
  lua_pop(L, 1);

  // nil is accepted as a null pointer for any class, whereas light userdata carries no type to
  // check and is refused even though its address is a real Base.
  lua_pushnil(L);
  ASSERT_TRUE(vnt::lua::toObject(L, -1, &s_base, &out));
  EXPECT_EQ(out, nullptr);
  lua_pushlightuserdata(L, &base);
  EXPECT_FALSE(vnt::lua::toObject(L, -1, &s_base, &out)) << "light userdata";
  lua_pop(L, 2);

  vnt::lua::pushObject(L, nullptr, &s_base, false);
  EXPECT_TRUE(lua_isnil(L, -1)) << "a null pointer crosses as nil";
  lua_pop(L, 1);
}

// ---- The user model and lists from the native side ----

vnt::User userFromJson(std::string const& text) {
  util::JSON json;
  json.parse(text);
  return vnt::jsonToCirrantUser(json);
}

TEST_F(LuaBindingTest, BridgeHandsUsersAndBytesToScriptsAsTheirOwnLists) {
  // The first user's Facebook profile has an empty name, so its social name comes from the next
  // profile, "Wei". The second has no nickname and falls back to "Kakao" for the global name; the
  // third has no profiles and uses "Solo" for both.
  std::vector<vnt::User> users = {
      userFromJson(R"({"accountId":"A","nickName":"Own","socialNetworkProfiles":[)"
                   R"({"socialNetwork":1,"uid":"f1","name":""},)"
                   R"({"socialNetwork":2,"uid":"w1","name":"Wei","avatarUrl":"http://w"}]})"),
      userFromJson(R"({"accountId":"B","socialNetworkProfiles":[{"socialNetwork":4,"uid":"k","name":"Kakao"}]})"),
      userFromJson(R"({"accountId":"C","nickName":"Solo"})"),
  };
  std::vector<unsigned char> bytes{0, 7, 255};
  ASSERT_EQ(lua.run("function received(u, b) users, bytes = u, b end"), "");
  LuaCallbackFunction<void> received = callbackFromGlobal<void>("received");
  received(users, bytes);
  // Changes the native lists after the call. The script must still see the old values, which shows
  // that it received copies and may keep them after the native originals change.
  users[0] = vnt::User();
  bytes[0] = 9;

  // Names by type (0 global first, 1 social first, 5 none) and descriptions.
  EXPECT_EQ(lua.run(R"(
    assert(swig_type(users) == 'std::vector< vnt::User > *|vnt::Users *', swig_type(users))
    assert(swig_type(bytes) == 'std::vector< unsigned char > *', swig_type(bytes))
    assert(bytes:size() == 3 and bytes[0] == 0 and bytes[1] == 7 and bytes[2] == 255)
    local rows = {
      { 'A', 'Own', 'Wei', 'id: A, social profile: Facebook f1, name: , avatarUrl: ' ..
        ', social profile: Weibo w1, name: Wei, avatarUrl: http://w' },
      { 'B', 'Kakao', 'Kakao', 'id: B, social profile: KakaoTalk k, name: Kakao, avatarUrl: ' },
      { 'C', 'Solo', 'Solo', 'id: C' },
    }
    assert(users:size() == #rows)
    for i, row in ipairs(rows) do
      local u = users[i - 1]
      assert(u:getAccountId() == row[1], u:getAccountId())
      assert(u:getName(0) == row[2], u:getName(0))
      assert(u:getName(1) == row[3], u:getName(1))
      assert(u:getName(5) == '', u:getName(5))
      assert(u:getDescription() == row[4], u:getDescription())
    end
    local profiles = users[0]:getSocialNetworkProfiles()
    assert(profiles:size() == 2 and profiles[1].uid == 'w1' and profiles[1].socialNetwork == 2)
    assert(profiles[1]:getDescription() == 'Weibo w1')
    assert(users[0]:getAvatarUrl(plugin_vntsdk.User.TYPE_SOCIAL) == 'http://w')
  )", "@users.lua"),
            "");
}

TEST_F(LuaBindingTest, KeepAliveLinkHoldsTheOwnerWhileTheDependentLives) {
  lua_State* L = lua.get();
  // The weak table `probe` lets the script see whether the owner has been collected without
  // keeping it alive.
  ASSERT_EQ(lua.run("owner, dependent = plugin_vntsdk.Version(), plugin_vntsdk.Version()\n"
                    "probe = setmetatable({ owner }, { __mode = 'v' })"),
            "");
  lua_getglobal(L, "dependent");
  lua_getglobal(L, "owner");
  // The dependent is at -2 and the owner at -1; the order matters, because the link holds only the
  // second for as long as the first lives.
  vnt::lua::keepAlive(L, -2, -1);
  lua_pop(L, 2);
  EXPECT_EQ(lua_gettop(L), 0);
  // With the global cleared, the link alone holds the owner. Several collections run because
  // objects with finalizers may need more than one cycle to go, so surviving a single one would
  // prove less.
  EXPECT_EQ(lua.run("owner = nil\nfor i = 1, 4 do collectgarbage('collect') end\nassert(probe[1] ~= nil)"), "");
  // The owner can go only after the dependent and its link are gone, which may also take more than
  // one cycle.
  EXPECT_EQ(lua.run("dependent = nil\nfor i = 1, 4 do collectgarbage('collect') end\nassert(probe[1] == nil)"), "");
}

}  // namespace
