// The deferred-call queue against the plain alternative: a std::mutex guarding a
// std::vector of std::function that each pass swaps out and runs. Both run the same
// std::function objects. Compare the pairs within one run:
//   EmptyPass/vnt vs EmptyPass/plain  (the pass with 0 entries: a frame in which nothing was posted)
//   Pass/vnt/N vs Pass/plain/N  (one frame pass with N due entries, timing the pass only)
//   Post/vnt vs Post/plain      (4 threads posting, thread 0 also running a pass every 256 posts)
// The vnt pass also reports the heap allocations it made per pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "PlainQueue.h"
#include "lang/Event.h"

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
    for (int i = 0; i < n; ++i) post();
    long before = g_allocations.load(std::memory_order_relaxed);
    auto start = Clock::now();
    pass();
    auto end = Clock::now();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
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

BENCHMARK(BM_Post_vnt)->Name("Post/vnt")->Threads(4)->UseRealTime()->ComputeStatistics("min", minimum);
BENCHMARK(BM_Post_plain)->Name("Post/plain")->Threads(4)->UseRealTime()->ComputeStatistics("min", minimum);

}  // namespace
