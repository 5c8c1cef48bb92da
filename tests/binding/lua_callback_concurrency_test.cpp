// Callback objects copied and dropped on worker threads: the Lua registry reference
// is released only on the host's thread, inside the next update.

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "binding/lua/LuaCallback.h"
#include "lang/EventQueue.h"
#include "lua_test_state.h"
#include "vnt/Application.h"

namespace {

using vnt::lua::LuaCallbackFunction;

// Each test keeps one Lua function alive through nothing but the callback's registry reference,
// then drops or queues that callback on worker threads. `weak[1]` shows whether the reference is
// still held, and `calls` whether the function ever ran.
class LuaCallbackThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lang::event::clearEvents();
    // A weak-valued table does not keep its values alive, so `weak[1]` watches the function
    // without holding it.
    ASSERT_EQ(lua.run("weak = setmetatable({}, { __mode = 'v' })\n"
                      "held = function() calls = (calls or 0) + 1 end\nweak[1] = held"),
              "");
  }
  // Runs before the member `lua` is destroyed, so leftover events go while the state is still
  // open, unless the test closed it itself.
  void TearDown() override { lang::event::clearEvents(); }

  // Clearing the global leaves the registry reference as the function's last strong one. The
  // script's `held` can be taken only once per test.
  LuaCallbackFunction<void> takeHeld() {
    lua_State* L = lua.get();
    lua_getglobal(L, "held");
    LuaCallbackFunction<void> callback = vnt::lua::makeCallback<void>(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(lua.run("held = nil"), "");
    return callback;
  }

  // The full collection empties `weak[1]` if nothing else refers to the function, so the answer
  // does not depend on when Lua would next collect.
  bool heldAlive() {
    EXPECT_EQ(lua.run("collectgarbage('collect'); alive = tostring(weak[1] ~= nil)"), "");
    return lua.global("alive") == "true";
  }

  LuaState lua;
};

TEST_F(LuaCallbackThreadTest, LastCopyDroppedOnAWorkerIsReleasedInTheNextUpdate) {
  std::function<void()> slot = takeHeld();
  // Workers copy and drop the callback concurrently; the last copy dies on a worker.
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    // Each thread owns its own copy, so 4 workers make and drop 4000 further copies while `last`
    // gives up the original.
    workers.emplace_back([copy = slot]() mutable {
      for (int n = 0; n < 1000; ++n) {
        std::function<void()> another = copy;
        another = nullptr;
      }
    });
  }
  std::thread last([moved = std::move(slot)]() mutable { moved = nullptr; });
  for (std::thread& w : workers) w.join();
  last.join();

  // All threads are joined, so no copy is left, yet no update has run and the reference must still
  // be there.
  EXPECT_TRUE(heldAlive()) << "released off the host's thread";
  vnt::Application::update();
  EXPECT_FALSE(heldAlive());
  // Dropping copies must never call the function.
  EXPECT_EQ(lua.global("calls"), "nil");
}

TEST_F(LuaCallbackThreadTest, ResultQueuedByAWorkerRunsInUpdate) {
  LuaCallbackFunction<void> callback = takeHeld();
  // The queued event carries its own copy of the callback, so it outlives the worker's lambda.
  std::thread worker([callback] { lang::event::detail::addQueue(0, [callback] { callback(); }); });
  worker.join();
  EXPECT_EQ(lua.global("calls"), "nil");
  vnt::Application::update();
  EXPECT_EQ(lua.global("calls"), "1");
}

TEST_F(LuaCallbackThreadTest, ReleaseQueuedAfterTheStateClosedTouchesNothing) {
  std::function<void()> slot = takeHeld();
  lua.close();
  std::thread worker([moved = std::move(slot)]() mutable { moved = nullptr; });
  worker.join();
  vnt::Application::update();  // runs the queued release; ASan checks it left the state alone
}

TEST_F(LuaCallbackThreadTest, ReleaseQueuedBeforeTheStateClosedTouchesNothing) {
  std::function<void()> slot = takeHeld();
  std::thread worker([moved = std::move(slot)]() mutable { moved = nullptr; });
  worker.join();
  lua.close();
  vnt::Application::update();
}

}  // namespace
