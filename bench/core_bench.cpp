// Handing results from a worker back to the host's thread, 10,000 results each:
//   Spinning/*   the host calls update in a loop, draining while the worker posts
//                (both sides meet at the queue's lock all the time)
//   HandOff/*    the worker posts all of them during one frame, then the host drains
//                them in one update; post_ns and drain_ns give the cost per result
//                on each side, without contention
// Each runs with vnt::runOnMainThread + vnt::Application::update and with a
// std::mutex-protected std::vector<std::function> that the host swaps out and runs.
// Both carry the same std::function (a small capture) and run it on the host.
// The program prints the ratio of the mean (or only) times of each pair at the end.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PlainQueue.h"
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
  for (auto _ : state) {
    Sink sink;
    std::thread worker([&] {
      for (int i = 0; i < kResults; ++i)
        post([&sink, i] {
          sink.sum += i;
          ++sink.received;
        });
    });
    while (sink.received < kResults) drain();
    worker.join();
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetItemsProcessed(state.iterations() * kResults);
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
    drainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    postSeconds += std::chrono::duration<double>(posting).count();
    if (sink.received != kResults) state.SkipWithError("not drained in one update");
    benchmark::DoNotOptimize(sink.sum);
  }
  state.SetItemsProcessed(state.iterations() * kResults);
  // Per result, in nanoseconds: the worker's post and the host's run.
  double const results = static_cast<double>(state.iterations()) * kResults;
  state.counters["post_ns"] = postSeconds * 1e9 / results;
  state.counters["drain_ns"] = drainSeconds * 1e9 / results;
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

BENCHMARK(BM_HandOff_runOnMainThread)->Name("HandOff/runOnMainThread")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HandOff_plainQueue)->Name("HandOff/plainQueue")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Spinning_runOnMainThread)
    ->Name("Spinning/runOnMainThread")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_Spinning_plainQueue)->Name("Spinning/plainQueue")->Unit(benchmark::kMicrosecond)->UseRealTime();

// Collects the mean real time of each benchmark (the mean aggregate when repeated)
// and prints the ratio of each pair after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.run_type == Run::RT_Iteration && !m_repeated.count(run.run_name.function_name))
        m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        m_repeated.insert(run.run_name.function_name);
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (char const* pair : {"HandOff", "Spinning"}) {
      auto vnt = m_times.find(std::string(pair) + "/runOnMainThread");
      auto plain = m_times.find(std::string(pair) + "/plainQueue");
      if (vnt != m_times.end() && plain != m_times.end() && plain->second > 0)
        std::printf("%s: runOnMainThread / plainQueue = %.2fx\n", pair, vnt->second / plain->second);
    }
  }

 private:
  std::map<std::string, double> m_times;
  std::set<std::string> m_repeated;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
