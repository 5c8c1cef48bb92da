// The deferred-call queue against the plain alternative: a std::mutex guarding a
// std::vector of std::function that each pass swaps out and runs. Both run the same
// std::function objects. Compare the pairs within one run:
//   EmptyPass/vnt vs EmptyPass/plain  (the pass with 0 entries: a frame in which nothing was posted)
//   Pass/vnt/N vs Pass/plain/N  (posting N entries, then one frame pass running them)
//   Post/vnt vs Post/plain      (one posting thread per core the program may run on, at most
//                                4, thread 0 also running a pass every 256 posts; left out on
//                                one core, where the threads would only take turns)
//   Update/vnt vs Update/plain  (a frame with nothing queued: vnt::Application::update against
//                                what update has to do, a plain pass plus one monotonic clock read)
// The vnt rows also report the heap allocations made per pass. The program ends
// with the ratio of each pair (medians over repetitions).

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "PlainQueue.h"
#include "lang/Event.h"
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

using benchsupport::PlainQueue;

long g_counter = 0;
std::function<void()> const g_work = [] { benchmark::DoNotOptimize(++g_counter); };

using Clock = std::chrono::steady_clock;

template <class Post, class Pass>
void timePasses(benchmark::State& state, Post post, Pass pass) {
  int const n = static_cast<int>(state.range(0));
  long allocations = 0;
  for (auto _ : state) {
    long before = g_allocations.load(std::memory_order_relaxed);
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) post();
    pass();
    auto end = Clock::now();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // Posting copies g_work into the queue: allocations of the pass alone are those
  // beyond the n posts' own (none here, the function fits in std::function).
  state.counters["allocs_per_pass"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void BM_Pass_vnt(benchmark::State& state) {
  lang::event::clearEvents();
  timePasses(
      state, [] { lang::event::post(lang::event::RUN, g_work); }, [] { lang::event::process(0.016f); });
}

void BM_Pass_plain(benchmark::State& state) {
  PlainQueue queue;
  timePasses(
      state, [&queue] { queue.post(g_work); }, [&queue] { queue.process(); });
}

// The machine is shared: the minimum over repetitions is the least disturbed figure.
double minimum(std::vector<double> const& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Pass_vnt)->Name("Pass/vnt")->Arg(10)->Arg(1000)->UseManualTime()->ComputeStatistics("min", minimum);
BENCHMARK(BM_Pass_plain)->Name("Pass/plain")->Arg(10)->Arg(1000)->UseManualTime()->ComputeStatistics("min", minimum);

void BM_EmptyPass_vnt(benchmark::State& state) {
  lang::event::clearEvents();
  long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) lang::event::process(0.016f);
  state.counters["allocs_per_pass"] = benchmark::Counter(
      static_cast<double>(g_allocations.load(std::memory_order_relaxed) - before) /
      static_cast<double>(state.iterations()));
}

void BM_EmptyPass_plain(benchmark::State& state) {
  PlainQueue queue;
  for (auto _ : state) queue.process();
}

// The frame's fixed cost: what update must do with nothing queued is one pass and
// one read of the monotonic clock.
void BM_Update_vnt(benchmark::State& state) {
  lang::event::clearEvents();
  vnt::Application::update();
  long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) vnt::Application::update();
  state.counters["allocs_per_pass"] = benchmark::Counter(
      static_cast<double>(g_allocations.load(std::memory_order_relaxed) - before) /
      static_cast<double>(state.iterations()));
}

void BM_Update_plain(benchmark::State& state) {
  PlainQueue queue;
  for (auto _ : state) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
    queue.process();
  }
}

BENCHMARK(BM_Update_vnt)->Name("Update/vnt")->ComputeStatistics("min", minimum);
BENCHMARK(BM_Update_plain)->Name("Update/plain")->ComputeStatistics("min", minimum);

BENCHMARK(BM_EmptyPass_vnt)->Name("EmptyPass/vnt")->ComputeStatistics("min", minimum);
BENCHMARK(BM_EmptyPass_plain)->Name("EmptyPass/plain")->ComputeStatistics("min", minimum);

PlainQueue* g_plain = nullptr;

void BM_Post_vnt(benchmark::State& state) {
  if (state.thread_index() == 0) lang::event::clearEvents();
  long posted = 0;
  for (auto _ : state) {
    lang::event::post(lang::event::RUN, g_work);
    if (state.thread_index() == 0 && ++posted % 256 == 0) lang::event::process(0.016f);
  }
  if (state.thread_index() == 0) lang::event::clearEvents();
}

void BM_Post_plain(benchmark::State& state) {
  if (state.thread_index() == 0) g_plain = new PlainQueue;  // the loop starts behind a barrier
  long posted = 0;
  for (auto _ : state) {
    g_plain->post(g_work);
    if (state.thread_index() == 0 && ++posted % 256 == 0) g_plain->process();
  }
  if (state.thread_index() == 0) {  // every thread has left the loop
    delete g_plain;
    g_plain = nullptr;
  }
}

// More posting threads than cores measures the scheduler, not the queue.
void registerPostRows() {
  cpu_set_t allowed;
  int cores = 1;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) cores = CPU_COUNT(&allowed);
  int const threads = std::min(cores, 4);
  if (threads < 2) {
    std::printf("Post rows left out: the program may run on one core only\n");
    return;
  }
  benchmark::RegisterBenchmark("Post/vnt", BM_Post_vnt)->Threads(threads)->UseRealTime()->ComputeStatistics("min", minimum);
  benchmark::RegisterBenchmark("Post/plain", BM_Post_plain)
      ->Threads(threads)
      ->UseRealTime()
      ->ComputeStatistics("min", minimum);
}

// Per row the median time over repetitions (or the only run), then the ratio of
// each vnt row to its plain row. Rows timed on one thread count CPU time, which
// leaves out the time the thread waited for a core on a busy machine; manually
// timed and multi-threaded rows count real time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.error_occurred) continue;
      std::string const name = run.run_name.str();
      bool const real = name.find("manual_time") != std::string::npos || name.find("real_time") != std::string::npos;
      double const time = real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Iteration) {
        m_runs[name].push_back(time);
      } else if (run.aggregate_name == "median") {
        m_median[name] = time;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios vnt / plain (median; range of runs in brackets):\n");
    for (auto const& [name, times] : m_runs) {
      std::string plain = name;
      auto const at = plain.find("/vnt");
      if (at == std::string::npos) continue;
      plain.replace(at, 4, "/plain");
      auto other = m_runs.find(plain);
      if (other == m_runs.end()) continue;
      double const a = median(name, times), b = median(plain, other->second);
      std::printf("  %-32s %6.2fx   vnt %.4g [%.4g-%.4g]  plain %.4g [%.4g-%.4g]\n", name.c_str(), b > 0 ? a / b : 0.0,
                  a, *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()), b,
                  *std::min_element(other->second.begin(), other->second.end()),
                  *std::max_element(other->second.begin(), other->second.end()));
    }
  }

 private:
  double median(std::string const& name, std::vector<double> const& runs) const {
    auto found = m_median.find(name);
    return found != m_median.end() ? found->second : runs.front();
  }
  std::map<std::string, std::vector<double>> m_runs;
  std::map<std::string, double> m_median;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  registerPostRows();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
