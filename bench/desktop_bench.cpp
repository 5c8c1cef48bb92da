// An empty vnt::Application::update headless, and with the desktop module loaded
// and idle, beside GLib's own non-blocking iteration of an idle main context; and
// update with an ad placeholder on screen: headless (a record only), on the
// desktop (a window), and on the desktop while it slides in and out.
// Headless runs first: the module, once loaded, stays for the process.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>

#include "ads/WebView.h"
#include "ads/linux/VntAdsUtils.h"
#include "lang/EventQueue.h"
#include "lang/Ptr.h"
#include "source/pf/Desktop.h"
#include "vnt/Application.h"

namespace {

// Updates for `seconds` of real time.
void updateFor(double seconds) {
  auto const end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) vnt::Application::update();
}

// A placeholder ad loaded and shown: full screen, or a 320 x 50 banner.
lang::Ptr<vnt::ads::WebView> showAd(bool banner, char const* properties = "") {
  lang::Ptr<vnt::ads::WebView> view(new vnt::ads::WebView);
  if (banner) view->setGeometry(100, 50, 320, 50);
  view->setUIProperties(properties);
  view->load("http://127.0.0.1/ad.html");
  view->show();
  return view;
}

bool loadDesktop(benchmark::State& state) {
  pf::desktop::setModulePath(VNT_BENCH_DESKTOP_MODULE);
  if (pf::desktop::module()) return true;
  state.SkipWithError("the desktop module did not load: run on a display (xvfb-run)");
  return false;
}

void BM_Update_headless(benchmark::State& state) {
  lang::event::clearEvents();
  for (auto _ : state) vnt::Application::update();
}

void BM_Update_headless_banner(benchmark::State& state) {
  lang::event::clearEvents();
  vnt::ads::VntAdsUtils::resetHeadlessWindow();
  lang::Ptr<vnt::ads::WebView> ad = showAd(true);
  updateFor(0.1);
  for (auto _ : state) vnt::Application::update();
  ad = nullptr;
  updateFor(0.1);
}

void BM_Update_desktop(benchmark::State& state) {
  if (!loadDesktop(state)) return;
  lang::event::clearEvents();
  for (int i = 0; i < 1000; ++i) vnt::Application::update();  // let start-up work settle
  for (auto _ : state) vnt::Application::update();
}

void BM_Update_desktop_interstitial(benchmark::State& state) {
  if (!loadDesktop(state)) return;
  lang::event::clearEvents();
  vnt::ads::VntAdsUtils::chooseMainWindowAgain();
  lang::Ptr<vnt::ads::WebView> ad = showAd(false);
  updateFor(2.5);  // drawn, and its "X" shown
  for (auto _ : state) vnt::Application::update();
  ad = nullptr;
  updateFor(0.1);
}

void BM_Update_desktop_sliding_banner(benchmark::State& state) {
  if (!loadDesktop(state)) return;
  lang::event::clearEvents();
  vnt::ads::VntAdsUtils::chooseMainWindowAgain();
  lang::Ptr<vnt::ads::WebView> ad = showAd(true, R"({"animation":"vertical-slide"})");
  bool shown = true;
  auto turn = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  for (auto _ : state) {
    vnt::Application::update();
    // A slide lasts a second: in or out all the time.
    if (std::chrono::steady_clock::now() < turn) continue;
    shown = !shown;
    if (shown)
      ad->show();
    else
      ad->hide(true);
    turn = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
  }
  ad = nullptr;
  updateFor(0.1);
}

void BM_GLibIteration(benchmark::State& state) {
  GMainContext* const context = g_main_context_new();
  for (auto _ : state) benchmark::DoNotOptimize(g_main_context_iteration(context, FALSE));
  g_main_context_unref(context);
}

BENCHMARK(BM_Update_headless)->Name("Update/headless")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Update_headless_banner)->Name("Update/headless-banner-shown")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Update_desktop)->Name("Update/desktop-idle")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Update_desktop_interstitial)
    ->Name("Update/desktop-interstitial-shown")
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Update_desktop_sliding_banner)
    ->Name("Update/desktop-banner-sliding")
    ->MinTime(3.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GLibIteration)->Name("GLib/idle-iteration")->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
