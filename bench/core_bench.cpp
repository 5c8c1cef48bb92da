// Handing results from a worker back to the host's thread, 10,000 results each:
//   Spinning/*   the host calls update in a loop, draining while the worker posts
//                (both sides meet at the queue's lock all the time); timed from the
//                worker's start signal to the last result run on the host
//   HandOff/*    the worker posts all of them during one frame, then the host drains
//                them in one update; post_ns and drain_ns give the cost per result
//                on each side, without contention
// Each runs with vnt::runOnMainThread + vnt::Application::update and with a
// std::mutex-protected std::vector<std::function> that the host swaps out and runs.
// Both carry the same std::function (a small capture) and run it on the host.
// Starting and joining the worker thread is never timed. The program ends with the
// ratio per result of each pair (the median over repetitions).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PlainQueue.h"
#include "SideBySide.h"
#include "lang/EventQueue.h"
#include "vnt/Application.h"
#include "vnt/MainThread.h"

namespace {

constexpr int kResults = 10000;

using benchsupport::PlainQueue;

// The result a worker hands back: a small value applied on the host.
struct Sink {
  long sum = 0;
  int received = 0;
};

template <class Post, class Drain>
void spinning(benchmark::State& state, Post post, Drain drain) {
  using Clock = std::chrono::steady_clock;
  double seconds = 0;
  for (auto _ : state) {
    Sink sink;
    std::atomic<bool> go{false};
    std::thread worker([&] {
      while (!go.load(std::memory_order_acquire)) {
      }
      for (int i = 0; i < kResults; ++i)
        post([&sink, i] {
          sink.sum += i;
          ++sink.received;
        });
    });
    auto const start = Clock::now();
    go.store(true, std::memory_order_release);
    while (sink.received < kResults) drain();
    double const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    worker.join();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetItemsProcessed(state.iterations() * kResults);
  state.counters["result_ns"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kResults);
}

template <class Post, class Drain>
void handOff(benchmark::State& state, Post post, Drain drain) {
  using Clock = std::chrono::steady_clock;
  double postSeconds = 0;
  double drainSeconds = 0;
  for (auto _ : state) {
    Sink sink;
    Clock::duration posting{};
    std::thread worker([&] {
      auto const start = Clock::now();
      for (int i = 0; i < kResults; ++i)
        post([&sink, i] {
          sink.sum += i;
          ++sink.received;
        });
      posting = Clock::now() - start;
    });
    worker.join();
    auto const start = Clock::now();
    drain();
    auto const draining = Clock::now() - start;
    drainSeconds += std::chrono::duration<double>(draining).count();
    postSeconds += std::chrono::duration<double>(posting).count();
    state.SetIterationTime(std::chrono::duration<double>(posting + draining).count());
    if (sink.received != kResults) state.SkipWithError("not drained in one update");
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetItemsProcessed(state.iterations() * kResults);
  // Per result, in nanoseconds: the worker's post and the host's run.
  double const results = static_cast<double>(state.iterations()) * kResults;
  state.counters["post_ns"] = postSeconds * 1e9 / results;
  state.counters["drain_ns"] = drainSeconds * 1e9 / results;
  state.counters["result_ns"] = (postSeconds + drainSeconds) * 1e9 / results;
}

int g_owner = 0;

void postVnt(std::function<void()> const& fn) { vnt::runOnMainThread(&g_owner, fn); }
void drainVnt() { vnt::Application::update(); }

void BM_HandOff_runOnMainThread(benchmark::State& state) {
  lang::event::clearEvents();
  handOff(state, postVnt, drainVnt);
}

void BM_HandOff_plainQueue(benchmark::State& state) {
  PlainQueue queue;
  handOff(
      state, [&queue](std::function<void()> const& fn) { queue.post(fn); }, [&queue] { queue.process(); });
}

void BM_Spinning_runOnMainThread(benchmark::State& state) {
  lang::event::clearEvents();
  spinning(state, postVnt, drainVnt);
}

void BM_Spinning_plainQueue(benchmark::State& state) {
  PlainQueue queue;
  spinning(
      state, [&queue](std::function<void()> const& fn) { queue.post(fn); }, [&queue] { queue.process(); });
}

BENCHMARK(BM_HandOff_runOnMainThread)->Name("HandOff/runOnMainThread")->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_HandOff_plainQueue)->Name("HandOff/plainQueue")->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Spinning_runOnMainThread)
    ->Name("Spinning/runOnMainThread")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_Spinning_plainQueue)->Name("Spinning/plainQueue")->Unit(benchmark::kMicrosecond)->UseManualTime();

// Collects each repetition's nanoseconds per result and prints, after the table,
// each row's median (range) and the ratio of each pair paired over the
// interleaved repetitions (bench/SideBySide.h).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      auto const counter = run.counters.find("result_ns");
      if (counter != run.counters.end()) m_runs[run.run_name.function_name].push_back(counter->second.value);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nPer result, ns, and ratio runOnMainThread / plainQueue (interleaved repetitions: median (range)):\n");
    for (char const* pair : {"HandOff", "Spinning"}) {
      std::string const vnt = std::string(pair) + "/runOnMainThread";
      std::string const plain = std::string(pair) + "/plainQueue";
      if (!m_runs.count(vnt) || !m_runs.count(plain)) continue;
      benchsupport::Spread const a = benchsupport::spreadOf(m_runs[vnt]), b = benchsupport::spreadOf(m_runs[plain]);
      std::printf("  %-9s vnt %6.1f [%.1f-%.1f]  plain %6.1f [%.1f-%.1f]  ratio %s\n", pair, a.median, a.min, a.max,
                  b.median, b.min, b.max,
                  benchsupport::ratioText(benchsupport::pairedRatios(m_runs[vnt], m_runs[plain])).c_str());
    }
  }

 private:
  std::map<std::string, std::vector<double>> m_runs;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 9);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
