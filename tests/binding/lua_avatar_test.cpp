// Avatar images fetched from a script: the download runs on the cache's worker beside
// a loopback test cloud, and the script's functions run inside Application.update.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lang/EventQueue.h"
#include "lua_test_state.h"
#include "support/TempFolder.h"
#include "support/cloud/ProfileService.h"
#include "support/cloud/TestCloud.h"

VNT_TEST_APPDATA_FOLDER();

namespace {

// Event calls live in a queue outside the fixture, so it is emptied on both sides of a test.
// TearDown runs before the members are destroyed, so queued calls go while the Lua state is still
// there; then `lua` is destroyed before `cloud`, in reverse order of declaration.
class LuaAvatarTest : public ::testing::Test {
 protected:
  void SetUp() override { lang::event::clearEvents(); }
  void TearDown() override { lang::event::clearEvents(); }

  // Runs Application.update from the script until it holds `count` results.
  bool updateUntil(size_t count) {
    // Results depend on a worker thread, so the loop polls. The deadline turns a lost answer into
    // `false` instead of a test that hangs.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (resultCount() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      EXPECT_EQ(lua.run("plugin_vntsdk.Application.update()"), "");
      std::this_thread::yield();
    }
    return true;
  }

  // The script must have created the global table `results` first. Its length crosses as text
  // through the global `count`, which std::stoul then parses.
  size_t resultCount() {
    EXPECT_EQ(lua.run("count = #results"), "");
    return static_cast<size_t>(std::stoul(lua.global("count")));
  }

  // The results in a fixed order: the two fetches of one address may finish in any
  // order against the third.
  std::vector<std::string> sortedResults() {
    std::vector<std::string> out;
    EXPECT_EQ(lua.run("joined = table.concat(results, '\\n')"), "");
    std::string const joined = lua.global("joined");
    size_t start = 0;
    // The `<=` yields the last piece too: "a\nb" gives "a" at 0 and "b" at 2, then start becomes 4
    // and ends the loop. An empty text yields one empty entry, so callers should wait for results
    // first.
    while (start <= joined.size()) {
      size_t end = joined.find('\n', start);
      if (end == std::string::npos) end = joined.size();
      out.push_back(joined.substr(start, end - start));
      start = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testcloud::TestCloud cloud;
  LuaState lua;
};

TEST_F(LuaAvatarTest, FetchesReachTheirLuaFunctionsInsideUpdate) {
  testcloud::profileService(cloud).putAvatar("a.png", "IMAGE");
  std::string const url = cloud.url("/avatars/a.png");
  std::string const missing = cloud.url("/avatars/missing.png");
  // The asset of dimension 50 carries the same address that getAvatarImage asks for, so the
  // request for size 40 and the image request share one download. The changed asset is written
  // back into the list before the list is handed to the user.
  ASSERT_EQ(lua.run("url, missing = '" + url + "', '" + missing + "'\n" + R"(
    results = {}
    local m = plugin_vntsdk
    local function ok(tag) return function(path) results[#results + 1] = tag .. ' ok ' .. path end end
    local function err(tag)
      return function(code, message) results[#results + 1] = tag .. ' error ' .. code .. ' ' .. message end
    end
    local user = m.Users(1)[0]
    local assets = m.AvatarAssets(1)
    local asset = assets[0]
    asset.dimension, asset.avatarUrl = 50, url
    assets[0] = asset
    user:setGlobalAvatarAssets(assets)
    user:getAvatar(m.User.TYPE_GLOBAL, 40, ok('avatar'), err('avatar'))
    user:getAvatarImage(url, ok('image'), err('image'))
    user:getAvatarImage(missing, ok('missing'), err('missing'))
    -- The pending fetches do not need the user.
    user = nil
    collectgarbage('collect')
  )"),
            "");
  // Nothing runs before the script's update.
  EXPECT_EQ(resultCount(), 0u);
  ASSERT_TRUE(updateUntil(3));

  // Sorting puts "avatar" before "image" before "missing", so the fixed indexes below hold
  // whatever order the fetches finished in.
  std::vector<std::string> const results = sortedResults();
  ASSERT_EQ(results.size(), 3u);

  std::string const prefix = "avatar ok ";
  ASSERT_EQ(results[0].compare(0, prefix.size(), prefix), 0) << results[0];
  std::string const path = results[0].substr(prefix.size());
  // Both fetches of the shared address must report the same file.
  EXPECT_EQ(results[1], "image ok " + path);
  EXPECT_EQ(results[2], "missing error -1 Could not fetch avatar");
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), "IMAGE");
  // Two successful answers but a single GET: the second fetch did not download again.
  EXPECT_EQ(cloud.requestsTo("GET", "/avatars/a.png").size(), 1u);
}

TEST_F(LuaAvatarTest, FailingFunctionLeavesTheOtherFetchesOfItsAddressAnswered) {
  testcloud::profileService(cloud).putAvatar("shared.png", "IMAGE");
  // The first function records its tag before it raises, so it still counts among the three
  // results. Level 0 keeps error from adding a position to the message.
  ASSERT_EQ(lua.run("url = '" + cloud.url("/avatars/shared.png") + "'\n" + R"(
    results = {}
    local user = plugin_vntsdk.Users(1)[0]
    for _, tag in ipairs { 'first', 'second', 'third' } do
      user:getAvatarImage(url, function()
        results[#results + 1] = tag
        if tag == 'first' then error('first fails', 0) end
      end, function() results[#results + 1] = tag .. ' error' end)
    end
  )"),
            "");
  std::vector<std::string> errors;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // updateUntil expects each update to return an empty error, so this test needs its own loop that
  // collects the one failure and carries on updating.
  while (resultCount() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::string const error = lua.run("plugin_vntsdk.Application.update()");
    if (!error.empty()) errors.push_back(error);
    std::this_thread::yield();
  }
  ASSERT_EQ(lua.run("joined = table.concat(results, ',')"), "");
  EXPECT_EQ(lua.global("joined"), "first,second,third");
  ASSERT_EQ(errors.size(), 1u);
  // A search backwards from position 0 can match only at the start, so this is a prefix test; the
  // call stack after the newline is left unchecked.
  EXPECT_EQ(errors[0].rfind("SWIG_RuntimeError:first fails\n", 0), 0u) << errors[0];
}

}  // namespace
