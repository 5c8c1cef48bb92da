// Calls of a Lua game into the module, each against the cheapest call a Lua script can
// make into native code: a bare C function taking the same arguments. Both are called
// from the same Lua loop, so the ratio is the cost of the wrapper in units of one
// Lua-to-C call. Rows: the per-frame plugin_vntsdk.Application.update() with nothing
// queued (the native row shows the share of vnt::Application::update alone), a
// wrapped method call (list:size(), user:getName(0)) and an attribute read
// (asset.dimension), an ads call through a handle (ads:getState("p")), the identity's
// status calls through its handle (id:isLoggedIn(), id:getStatus()) and the
// get-service call that hands out a new handle object each time
// (sm:getServiceAds(), whose garbage the Lua collector takes back inside the loop).
// Allocations per call count both the C++ heap and the Lua allocator.
// Application.update() is also set against lua/frame(): a C function doing what
// update has to do, one plain queue pass and one monotonic clock read; and
// sm:getServiceAds() against lua/newobject(sm): a C function handing out a new full
// userdata with a finalizer and an environment table, as every handle object is, which
// the collector finalizes and frees in the loop as well. list:size() is also set against
// lua/indexed:size(): the least a method call costs on a class whose __index must be a C
// function (as a list's is, so that number keys reach it): that __index finding a bare C
// function in a table, then the bare function, with no check of self.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_plugin_vntsdk(lua_State* L);
}

#include "PlainQueue.h"
#include "lang/EventQueue.h"
#include "vnt/Application.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kCallsPerIteration = 1000;

int bareFunction(lua_State*) { return 0; }

benchsupport::PlainQueue g_frameQueue;

int frameFunction(lua_State*) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  benchmark::DoNotOptimize(now);
  g_frameQueue.process();
  return 0;
}

int finalizer(lua_State*) { return 0; }

// Upvalue 1: the method table.
int tableIndexFunction(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

// Upvalues: (1) the metatable with the finalizer, (2) the environment table.
int newObjectFunction(lua_State* L) {
  void** block = static_cast<void**>(lua_newuserdata(L, 3 * sizeof(void*)));
  block[0] = block[1] = block[2] = nullptr;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_setmetatable(L, -2);
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_setfenv(L, -2);
  return 1;
}

// The service manager of the ads rows, made on first use in a data folder of its own;
// its server is a closed loopback port, so nothing is sent.
char const kManager[] =
    "local sm\n"
    "local function manager()\n"
    "  if not sm then\n"
    "    m.Application.initializeWithPath(os.getenv('VNT_BENCH_DATA'))\n"
    "    local p = m.ServiceManager_Params()\n"
    "    p.serverUrl, p.clientId, p.clientSecret = 'http://127.0.0.1:9', 'bench', 'bench-secret'\n"
    "    sm = m.ServiceManager(p)\n"
    "  end\n"
    "  return sm\n"
    "end\n";

// The Lua allocator, counting every block it hands out or grows.
void* countingAlloc(void*, void* block, size_t, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(block, size);
}

// A state with the module loaded, `setup` run, and the loop `run(n)` running `body`
// n times.
class Host {
 public:
  Host(char const* setup, char const* body) : L(lua_newstate(countingAlloc, nullptr)) {
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_plugin_vntsdk);
    lua_setfield(L, -2, "plugin_vntsdk");
    lua_settop(L, 0);
    lua_register(L, "bare", bareFunction);
    lua_register(L, "frame", frameFunction);
    lua_newtable(L);
    lua_pushcfunction(L, finalizer);
    lua_setfield(L, -2, "__gc");
    lua_newtable(L);
    lua_pushcclosure(L, newObjectFunction, 2);
    lua_setglobal(L, "newobject");
    lua_newuserdata(L, sizeof(void*));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, bareFunction);
    lua_setfield(L, -2, "size");
    lua_pushcclosure(L, tableIndexFunction, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "indexed");
    std::string code = "require 'plugin_vntsdk'\nlocal m = plugin_vntsdk\n" + std::string(kManager) + setup +
                       "\nfunction run(n) for i = 1, n do " + body + " end end";
    if (luaL_dostring(L, code.c_str()) != 0) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
  }
  ~Host() { lua_close(L); }

  bool run(int n) {
    lua_getglobal(L, "run");
    lua_pushinteger(L, n);
    return lua_pcall(L, 1, 0, 0) == 0;
  }

 private:
  lua_State* L;
};

struct Row {
  char const* name;
  char const* setup;
  char const* body;
  char const* bare;  // the row it is compared with
};

Row const kRows[] = {
    {"lua/bare()", "local f = bare", "f()", nullptr},
    {"vnt/Application.update()", "local f = m.Application.update", "f()", "lua/bare()"},
    {"lua/frame()", "local f = frame", "f()", "lua/bare()"},
    {"lua/bare(list)", "local f, list = bare, m.ByteList(3)", "f(list)", nullptr},
    {"vnt/list:size()", "local list = m.ByteList(3)", "list:size()", "lua/bare(list)"},
    {"lua/indexed:size()", "local list = indexed", "list:size()", "lua/bare(list)"},
    {"lua/bare(user, 0)", "local f, user = bare, m.Users(1)[0]", "f(user, 0)", nullptr},
    {"vnt/user:getName(0)", "local user = m.Users(1)[0]", "user:getName(0)", "lua/bare(user, 0)"},
    {"lua/bare(asset)", "local f, asset = bare, m.AvatarAsset()", "f(asset)", nullptr},
    {"vnt/asset.dimension", "local asset = m.AvatarAsset()", "local d = asset.dimension", "lua/bare(asset)"},
    {"lua/bare(ads, \"p\")", "local f, ads = bare, manager():getServiceAds()", "f(ads, 'p')", nullptr},
    {"vnt/ads:getState(\"p\")", "local ads = manager():getServiceAds(); ads:addPlacement('p')", "ads:getState('p')",
     "lua/bare(ads, \"p\")"},
    {"lua/bare(id)", "local f, id = bare, manager():getServiceIdentity()", "f(id)", nullptr},
    {"vnt/id:isLoggedIn()", "local id = manager():getServiceIdentity()", "id:isLoggedIn()", "lua/bare(id)"},
    {"vnt/id:getStatus()", "local id = manager():getServiceIdentity()", "id:getStatus()", "lua/bare(id)"},
    {"lua/bare(sm)", "local f, sm = bare, manager()", "f(sm)", nullptr},
    {"vnt/sm:getServiceAds()", "local sm = manager()", "sm:getServiceAds()", "lua/bare(sm)"},
    {"lua/newobject(sm)", "local f, sm = newobject, manager()", "f(sm)", "lua/bare(sm)"},
};

// Allocations per call of a row, after a warm-up pass.
double allocationsPerCall(Row const& row) {
  lang::event::clearEvents();
  Host host(row.setup, row.body);
  host.run(kCallsPerIteration);
  long const before = g_allocations.load();
  host.run(kCallsPerIteration);
  return static_cast<double>(g_allocations.load() - before) / kCallsPerIteration;
}

void loop(benchmark::State& state, Row const* row) {
  lang::event::clearEvents();
  Host host(row->setup, row->body);
  for (auto _ : state) {
    if (!host.run(kCallsPerIteration)) {
      state.SkipWithError("the Lua loop failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void nativeUpdate(benchmark::State& state) {
  lang::event::clearEvents();
  for (auto _ : state) {
    for (int i = 0; i < kCallsPerIteration; ++i) vnt::Application::update();
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

// Console output as usual; per row the best CPU time of its repetitions (the one
// least disturbed by other work on the machine), or the median when only aggregates
// are reported.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto const& run : runs) {
      if (run.error_occurred) continue;
      std::string const name = run.run_name.str();
      double const time = run.GetAdjustedCPUTime();
      auto found = m_times.find(name);
      if (run.run_type == Run::RT_Iteration) {
        if (found == m_times.end() || time < found->second) m_times[name] = time;
      } else if (run.aggregate_name == "median" && found == m_times.end()) {
        m_times[name] = time;
      }
    }
  }
  std::map<std::string, double> const& times() const { return m_times; }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/vnt-lua-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr || setenv("VNT_BENCH_DATA", folder, 1) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  for (Row const& row : kRows) benchmark::RegisterBenchmark(row.name, loop, &row);
  benchmark::RegisterBenchmark("native/vnt::Application::update", nativeUpdate);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto const& t = reporter.times();
  std::printf("\nTime ratios per call (row / its bare C function; goal: at most 3x), allocations per call:\n");
  for (Row const& row : kRows) {
    if (row.bare == nullptr) continue;
    auto found = t.find(row.name);
    auto bare = t.find(row.bare);
    if (found == t.end() || bare == t.end() || bare->second <= 0) continue;
    std::printf("  %-28s %6.2fx   %.1f allocations\n", row.name, found->second / bare->second, allocationsPerCall(row));
  }
  auto update = t.find("vnt/Application.update()");
  auto frame = t.find("lua/frame()");
  if (update != t.end() && frame != t.end() && frame->second > 0) {
    std::printf("  %-28s %6.2fx   (against lua/frame(): a plain pass and a clock read)\n", update->first.c_str(),
                update->second / frame->second);
  }
  auto size = t.find("vnt/list:size()");
  auto indexed = t.find("lua/indexed:size()");
  if (size != t.end() && indexed != t.end() && indexed->second > 0) {
    std::printf("  %-28s %6.2fx   (against lua/indexed:size(): a C __index and a bare method)\n",
                size->first.c_str(), size->second / indexed->second);
  }
  auto ads = t.find("vnt/sm:getServiceAds()");
  auto object = t.find("lua/newobject(sm)");
  if (ads != t.end() && object != t.end() && object->second > 0) {
    std::printf("  %-28s %6.2fx   (against lua/newobject(sm): a new finalized userdata)\n", ads->first.c_str(),
                ads->second / object->second);
  }
  auto native = t.find("native/vnt::Application::update");
  auto bare = t.find("lua/bare()");
  if (native != t.end() && bare != t.end() && bare->second > 0) {
    std::printf("  %-28s %6.2fx\n", "native/vnt::Application::update", native->second / bare->second);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
