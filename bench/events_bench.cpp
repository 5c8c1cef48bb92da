// The deferred-call queue against the plain alternative: a std::mutex guarding a
// std::vector of std::function that each pass swaps out and runs. Both run the same
// std::function objects. Compare the pairs within one run:
//   EmptyPass/vnt vs EmptyPass/plain  (the pass with 0 entries: a frame in which nothing was posted)
//   Pass/vnt/N vs Pass/plain/N  (posting N entries, then one frame pass running them; the
//                                ratio comes from PassPair, which runs both in every iteration)
//   Post/vnt vs Post/plain      (one posting thread per core the program may run on, at most
//                                4, thread 0 also running a pass every 256 posts; left out on
//                                one core, where the threads would only take turns)
//   Update/vnt vs Update/plain  (a frame with nothing queued: vnt::Application::update against
//                                what update has to do, a plain pass plus one monotonic clock read)
// The vnt rows also report the heap allocations made per pass. The program ends
// with the ratio of each pair, paired over interleaved repetitions.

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
#include "SideBySide.h"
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

// Timed as a whole on one thread: CPU time.
template <class Post, class Pass>
void timePasses(benchmark::State& state, Post post, Pass pass) {
  int const n = static_cast<int>(state.range(0));
  long allocations = 0;
  for (auto _ : state) {
    long before = g_allocations.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) post();
    pass();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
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

BENCHMARK(BM_Pass_vnt)->Name("Pass/vnt")->Arg(10)->Arg(1000);
BENCHMARK(BM_Pass_plain)->Name("Pass/plain")->Arg(10)->Arg(1000);

// Per N, one figure per repetition: the median over its iterations of vnt / plain.
std::map<int64_t, benchsupport::RunFigures> s_passRatios;

// The ratio of the Pass rows, measured side by side: every iteration runs about
// 10,000 posts and their passes on each queue, the order flipping every iteration,
// each side timed in this thread's CPU time.
void BM_PassPair(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  int const rounds = std::max(1, 10000 / n);
  lang::event::clearEvents();
  PlainQueue plain;
  std::vector<double> ratios;
  bool vntFirst = true;
  for (auto _ : state) {
    double seconds[2] = {0, 0};  // vnt, plain
    for (int turn = 0; turn < 2; ++turn) {
      bool const vnt = (turn == 0) == vntFirst;
      double const start = benchsupport::threadSeconds();
      for (int r = 0; r < rounds; ++r) {
        if (vnt) {
          for (int i = 0; i < n; ++i) lang::event::post(lang::event::RUN, g_work);
          lang::event::process(0.016f);
        } else {
          for (int i = 0; i < n; ++i) plain.post(g_work);
          plain.process();
        }
      }
      seconds[vnt ? 0 : 1] = benchsupport::threadSeconds() - start;
    }
    vntFirst = !vntFirst;
    if (seconds[1] > 0) ratios.push_back(seconds[0] / seconds[1]);
  }
  double const median = benchsupport::spreadOf(ratios).median;
  s_passRatios[n].add(state.iterations(), median);
  state.counters["ratio"] = median;
}

BENCHMARK(BM_PassPair)->Name("PassPair/vnt_and_plain")->Arg(10)->Arg(1000);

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

BENCHMARK(BM_Update_vnt)->Name("Update/vnt");
BENCHMARK(BM_Update_plain)->Name("Update/plain");

BENCHMARK(BM_EmptyPass_vnt)->Name("EmptyPass/vnt");
BENCHMARK(BM_EmptyPass_plain)->Name("EmptyPass/plain");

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
  benchmark::RegisterBenchmark("Post/vnt", BM_Post_vnt)->Threads(threads)->UseRealTime();
  benchmark::RegisterBenchmark("Post/plain", BM_Post_plain)
      ->Threads(threads)
      ->UseRealTime()
      ;
}

// After the table, the ratio of each vnt row to its plain row, paired over the
// interleaved repetitions: median (range). Rows timed on one thread count CPU time,
// which leaves out the time the thread waited for a core on a busy machine;
// manually timed and multi-threaded rows count real time (bench/SideBySide.h).
class RatioReporter : public benchsupport::SideBySideReporter {
 public:
  void Finalize() override {
    SideBySideReporter::Finalize();
    std::printf("\nRatios vnt / plain, interleaved repetitions: median (range):\n");
    for (auto const& [n, ratios] : s_passRatios) {
      std::string const name = "Pass/vnt/" + std::to_string(n);
      std::printf("  %-32s %s   (side by side in every iteration; median of each repetition)\n", name.c_str(),
                  benchsupport::ratioText(benchsupport::spreadOf(ratios.figures())).c_str());
    }
    for (auto const& entry : all()) {
      std::string const& name = entry.first;
      if (name.compare(0, 5, "Pass/") == 0) continue;  // above
      std::string plain = name;
      auto const at = plain.find("/vnt");
      if (at == std::string::npos) continue;
      plain.replace(at, 4, "/plain");
      if (times(plain).empty()) continue;
      std::printf("  %-32s %s\n", name.c_str(), benchsupport::ratioText(ratio(name, plain)).c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = benchsupport::interleaved(argc, argv, 9);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  registerPostRows();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
