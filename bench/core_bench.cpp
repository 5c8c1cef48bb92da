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

// Collects each row's nanoseconds per result (the median over repetitions, or the
// only run) and prints the ratio of each pair after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.error_occurred) continue;
      auto const counter = run.counters.find("result_ns");
      if (counter == run.counters.end()) continue;
      std::string const name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) {
        m_runs[name].push_back(counter->second.value);
      } else if (run.aggregate_name == "median") {
        m_median[name] = counter->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nPer result, ns (median, range over runs) and ratio runOnMainThread / plainQueue:\n");
    for (char const* pair : {"HandOff", "Spinning"}) {
      std::string const vnt = std::string(pair) + "/runOnMainThread";
      std::string const plain = std::string(pair) + "/plainQueue";
      if (!m_runs.count(vnt) || !m_runs.count(plain)) continue;
      double const a = median(vnt), b = median(plain);
      std::printf("  %-9s vnt %6.1f [%s]  plain %6.1f [%s]  ratio %.2fx\n", pair, a, range(vnt).c_str(), b,
                  range(plain).c_str(), b > 0 ? a / b : 0.0);
    }
  }

 private:
  double median(std::string const& name) const {
    auto found = m_median.find(name);
    return found != m_median.end() ? found->second : m_runs.at(name).front();
  }
  std::string range(std::string const& name) const {
    auto const& v = m_runs.at(name);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f-%.1f", *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return text;
  }

  std::map<std::string, std::vector<double>> m_runs;
  std::map<std::string, double> m_median;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
