// An empty vnt::Application::update headless, and with the desktop module loaded
// and idle, beside GLib's own non-blocking iteration of an idle main context.
// Headless runs first: the module, once loaded, stays for the process.

#include <benchmark/benchmark.h>
#include <glib.h>

#include "lang/EventQueue.h"
#include "source/pf/Desktop.h"
#include "vnt/Application.h"

namespace {

void BM_Update_headless(benchmark::State& state) {
  lang::event::clearEvents();
  for (auto _ : state) vnt::Application::update();
}

void BM_Update_desktop(benchmark::State& state) {
  pf::desktop::setModulePath(VNT_BENCH_DESKTOP_MODULE);
  if (!pf::desktop::module()) {
    state.SkipWithError("the desktop module did not load: run on a display (xvfb-run)");
    return;
  }
  lang::event::clearEvents();
  for (int i = 0; i < 1000; ++i) vnt::Application::update();  // let start-up work settle
  for (auto _ : state) vnt::Application::update();
}

void BM_GLibIteration(benchmark::State& state) {
  GMainContext* const context = g_main_context_new();
  for (auto _ : state) benchmark::DoNotOptimize(g_main_context_iteration(context, FALSE));
  g_main_context_unref(context);
}

BENCHMARK(BM_Update_headless)->Name("Update/headless")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Update_desktop)->Name("Update/desktop-idle")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GLibIteration)->Name("GLib/idle-iteration")->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
