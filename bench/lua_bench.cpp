// Calls of a Lua game into the module. Each row is set against two others called
// from the same Lua loop: the cheapest call a Lua script can make into native code (a
// bare C function taking the same arguments; the ratio is the cost of the wrapper in
// units of one Lua-to-C call) and the floor of its call shape, the least a call of
// that shape costs with bare C functions behind it:
//   lua/frame()             for Application.update(): a C function doing what update
//                           has to do, one plain queue pass and one monotonic clock read
//   lua/tablemethod:call()  a method of a class whose __index is a table: the
//                           interpreter finds a bare C function in it without a call
//   lua/indexed:size()      a list method: a class whose __index must be a C function
//                           (so that number keys reach it), finding a bare C function
//                           in a table, then the bare function, with no check of self
//   lua/attribute.value     an attribute read: a C __index finding a bare C getter in
//                           a table and calling it, which pushes a number
//   lua/newobject(sm)       an object result: a C function handing out a new full
//                           userdata with a finalizer and an environment table, as every
//                           handle object is, which the collector finalizes and frees
//                           in the loop as well
// Rows: the per-frame plugin_vntsdk.Application.update() with nothing queued (the
// native row shows the share of vnt::Application::update alone), a list method
// (list:size()), methods (user:getName(0), ads:getState("p"), id:isLoggedIn(),
// id:getStatus()), an attribute read (asset.dimension) and the get-service call that
// hands out a new handle object each time (sm:getServiceAds()). Allocations per call
// count both the C++ heap and the Lua allocator. Every row runs on one thread: CPU
// time. The ratios come from "side-by-side/" rows that run a row, its bare function
// and its floor in every iteration, each in its own loop of one Lua state.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_plugin_vntsdk(lua_State* L);
}

#include "PlainQueue.h"
#include "SideBySide.h"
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

// Upvalue 1: the getter table; calls the getter found with the object.
int getterIndexFunction(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

int numberGetter(lua_State* L) {
  lua_pushnumber(L, 1);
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
  Host(char const* setup, char const* body) : Host(std::vector<std::pair<char const*, char const*>>{{setup, body}}) {}

  // One loop per (setup, body), each in a block of its own: `run(k, n)` runs the k-th.
  explicit Host(std::vector<std::pair<char const*, char const*>> const& loops) : L(lua_newstate(countingAlloc, nullptr)) {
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
    lua_newuserdata(L, sizeof(void*));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, bareFunction);
    lua_setfield(L, -2, "call");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "tablemethod");
    lua_newuserdata(L, sizeof(void*));
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, numberGetter);
    lua_setfield(L, -2, "value");
    lua_pushcclosure(L, getterIndexFunction, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "attribute");
    std::string code = "require 'plugin_vntsdk'\nlocal m = plugin_vntsdk\n" + std::string(kManager);
    for (size_t k = 0; k < loops.size(); ++k) {
      code += "do\n" + std::string(loops[k].first) + "\nfunction run" + std::to_string(k) +
              "(n) for i = 1, n do " + loops[k].second + " end end\nend\n";
    }
    if (luaL_dostring(L, code.c_str()) != 0) std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
  }
  ~Host() { lua_close(L); }

  bool run(int n, int k = 0) {
    lua_getglobal(L, ("run" + std::to_string(k)).c_str());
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
  char const* bare;   // the bare C function with the same arguments
  char const* floor;  // the floor of its call shape
};

char const kFrameFloor[] = "lua/frame()";
char const kTableMethodFloor[] = "lua/tablemethod:call()";
char const kListFloor[] = "lua/indexed:size()";
char const kAttributeFloor[] = "lua/attribute.value";
char const kObjectFloor[] = "lua/newobject(sm)";

Row const kRows[] = {
    {"lua/bare()", "local f = bare", "f()", nullptr, nullptr},
    {"vnt/Application.update()", "local f = m.Application.update", "f()", "lua/bare()", kFrameFloor},
    {kFrameFloor, "local f = frame", "f()", "lua/bare()", nullptr},
    {"lua/bare(list)", "local f, list = bare, m.ByteList(3)", "f(list)", nullptr, nullptr},
    {"vnt/list:size()", "local list = m.ByteList(3)", "list:size()", "lua/bare(list)", kListFloor},
    {kListFloor, "local list = indexed", "list:size()", "lua/bare(list)", nullptr},
    {"lua/bare(obj)", "local f, obj = bare, tablemethod", "f(obj)", nullptr, nullptr},
    {kTableMethodFloor, "local obj = tablemethod", "obj:call()", "lua/bare(obj)", nullptr},
    {"lua/bare(user, 0)", "local f, user = bare, m.Users(1)[0]", "f(user, 0)", nullptr, nullptr},
    {"vnt/user:getName(0)", "local user = m.Users(1)[0]", "user:getName(0)", "lua/bare(user, 0)", kTableMethodFloor},
    {"lua/bare(asset)", "local f, asset = bare, m.AvatarAsset()", "f(asset)", nullptr, nullptr},
    {"vnt/asset.dimension", "local asset = m.AvatarAsset()", "local d = asset.dimension", "lua/bare(asset)",
     kAttributeFloor},
    {kAttributeFloor, "local obj = attribute", "local d = obj.value", "lua/bare(obj)", nullptr},
    {"lua/bare(ads, \"p\")", "local f, ads = bare, manager():getServiceAds()", "f(ads, 'p')", nullptr, nullptr},
    {"vnt/ads:getState(\"p\")", "local ads = manager():getServiceAds(); ads:addPlacement('p')", "ads:getState('p')",
     "lua/bare(ads, \"p\")", kTableMethodFloor},
    {"lua/bare(id)", "local f, id = bare, manager():getServiceIdentity()", "f(id)", nullptr, nullptr},
    {"vnt/id:isLoggedIn()", "local id = manager():getServiceIdentity()", "id:isLoggedIn()", "lua/bare(id)",
     kTableMethodFloor},
    {"vnt/id:getStatus()", "local id = manager():getServiceIdentity()", "id:getStatus()", "lua/bare(id)",
     kTableMethodFloor},
    {"lua/bare(sm)", "local f, sm = bare, manager()", "f(sm)", nullptr, nullptr},
    {"vnt/sm:getServiceAds()", "local sm = manager()", "sm:getServiceAds()", "lua/bare(sm)", kObjectFloor},
    {kObjectFloor, "local f, sm = newobject, manager()", "f(sm)", "lua/bare(sm)", nullptr},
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

Row const* findRow(char const* name) {
  for (Row const& row : kRows) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

// Per row, one figure per repetition: the median over its iterations of the row's
// time over its bare function's and over its floor's.
struct SideBySideFigures {
  benchsupport::RunFigures vsBare, vsFloor;
};
std::map<std::string, SideBySideFigures> g_sideBySide;

// The printed ratios: the row, its bare function and its floor as three loops of one
// Lua state, each iteration running all three in a rotating order, each timed in
// this thread's CPU time.
void sideBySide(benchmark::State& state, Row const* row) {
  lang::event::clearEvents();
  Row const* const bare = findRow(row->bare);
  Row const* const floor = row->floor ? findRow(row->floor) : nullptr;
  std::vector<std::pair<char const*, char const*>> loops{{row->setup, row->body}, {bare->setup, bare->body}};
  if (floor) loops.emplace_back(floor->setup, floor->body);
  Host host(loops);
  int const kinds = static_cast<int>(loops.size());
  std::vector<double> vsBare, vsFloor;
  int turn = 0;
  for (auto _ : state) {
    double seconds[3] = {0, 0, 0};
    for (int i = 0; i < kinds; ++i) {
      int const k = (turn + i) % kinds;
      double const start = benchsupport::threadSeconds();
      if (!host.run(kCallsPerIteration, k)) {
        state.SkipWithError("the Lua loop failed");
        return;
      }
      seconds[k] = benchsupport::threadSeconds() - start;
    }
    ++turn;
    if (seconds[1] > 0) vsBare.push_back(seconds[0] / seconds[1]);
    if (floor && seconds[2] > 0) vsFloor.push_back(seconds[0] / seconds[2]);
  }
  SideBySideFigures& figures = g_sideBySide[row->name];
  figures.vsBare.add(state.iterations(), benchsupport::spreadOf(vsBare).median);
  if (floor) figures.vsFloor.add(state.iterations(), benchsupport::spreadOf(vsFloor).median);
}

void nativeUpdate(benchmark::State& state) {
  lang::event::clearEvents();
  for (auto _ : state) {
    for (int i = 0; i < kCallsPerIteration; ++i) vnt::Application::update();
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/vnt-lua-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr || setenv("VNT_BENCH_DATA", folder, 1) != 0) return 1;
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 9);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  for (Row const& row : kRows) benchmark::RegisterBenchmark(row.name, loop, &row);
  for (Row const& row : kRows) {
    if (row.bare != nullptr) benchmark::RegisterBenchmark((std::string("side-by-side/") + row.name).c_str(), sideBySide, &row);
  }
  benchmark::RegisterBenchmark("native/vnt::Application::update", nativeUpdate);
  benchsupport::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nTime ratios per call against the bare C function with the same arguments (goal: at most 3x)\n"
              "and against the floor of the row's call shape, side by side in every iteration: median (range)\n"
              "of the repetitions' medians; allocations per call:\n");
  std::printf("  %-28s %-22s %-22s %-24s %s\n", "row", "vs bare", "vs floor", "floor", "allocations");
  for (Row const& row : kRows) {
    if (row.bare == nullptr) continue;
    auto const figures = g_sideBySide.find(row.name);
    if (figures == g_sideBySide.end()) continue;
    benchsupport::Spread const bare = benchsupport::spreadOf(figures->second.vsBare.figures());
    std::string floor = "(a floor)";
    std::string againstFloor = "-";
    if (row.floor != nullptr) {
      floor = row.floor;
      againstFloor = benchsupport::ratioText(benchsupport::spreadOf(figures->second.vsFloor.figures()));
    }
    std::printf("  %-28s %-22s %-22s %-24s %.1f\n", row.name, benchsupport::ratioText(bare).c_str(),
                againstFloor.c_str(), floor.c_str(), allocationsPerCall(row));
  }
  benchsupport::Spread const native = reporter.ratio("native/vnt::Application::update", "lua/bare()");
  if (native.count != 0)
    std::printf("  %-28s %-22s\n", "native/vnt::Application::update", benchsupport::ratioText(native).c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
