// The per-frame call of a Lua game, plugin_vntsdk.Application.update() with nothing
// queued, against the cheapest call a Lua script can make into native code: a bare
// C function that does nothing. Both are called from the same Lua loop, so the ratio
// is the cost of the wrapper and of the update itself in units of one Lua-to-C call.
// The native row shows the share of vnt::Application::update alone.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_plugin_vntsdk(lua_State* L);
}

#include "lang/EventQueue.h"
#include "vnt/Application.h"

namespace {

constexpr int kCallsPerIteration = 1000;

int bareFunction(lua_State*) { return 0; }

// A state with the module loaded and the loop `run(n)` calling `expression` n times.
class Host {
 public:
  explicit Host(char const* expression) : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_plugin_vntsdk);
    lua_setfield(L, -2, "plugin_vntsdk");
    lua_settop(L, 0);
    lua_register(L, "bare", bareFunction);
    std::string code = "require 'plugin_vntsdk'\nlocal f = " + std::string(expression) +
                       "\nfunction run(n) for i = 1, n do f() end end";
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

void loop(benchmark::State& state, char const* expression) {
  lang::event::clearEvents();
  Host host(expression);
  for (auto _ : state) {
    if (!host.run(kCallsPerIteration)) {
      state.SkipWithError("the Lua loop failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void bareCFunction(benchmark::State& state) { loop(state, "bare"); }
void applicationUpdate(benchmark::State& state) { loop(state, "plugin_vntsdk.Application.update"); }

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
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("lua/bare_cfunction", bareCFunction);
  benchmark::RegisterBenchmark("vnt/Application.update", applicationUpdate);
  benchmark::RegisterBenchmark("native/vnt::Application::update", nativeUpdate);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto const& t = reporter.times();
  auto bare = t.find("lua/bare_cfunction");
  if (bare == t.end() || bare->second <= 0) return 0;
  std::printf("\nTime ratios per call (row / lua/bare_cfunction):\n");
  for (char const* row : {"vnt/Application.update", "native/vnt::Application::update"}) {
    auto found = t.find(row);
    if (found == t.end()) continue;
    std::printf("  %-34s %6.2fx%s\n", row, found->second / bare->second,
                std::string(row) == "vnt/Application.update" ? "   goal: at most 3x" : "");
  }
  return 0;
}
