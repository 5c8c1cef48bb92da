#pragma once

// Side-by-side rows read as ratios a reader can trust on a shared machine.
//
// `interleaved` gives every row of a program several repetitions whose order is
// shuffled across all rows (Google Benchmark's random interleaving), so that a burst
// of other work on the machine falls on both sides of a pair alike; a command line
// that sets repetitions or interleaving itself wins.
//
// SideBySideRuns runs the sides of a comparison in every iteration instead, for the
// tightest pairing: each figure then compares times taken a moment apart.
//
// SideBySideReporter keeps the time of every repetition of every row: CPU time for a
// row timed on one thread (it excludes the time the thread waited for a core),
// wall-clock time for a row timed with UseRealTime or UseManualTime (work that waits
// for the disk, the network or another thread) or run on several threads. A ratio
// pairs the i-th repetition of one row with the i-th of the other and prints the
// median of those ratios with their range.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

// Median, least and greatest of a set of figures (all 0 when empty).
struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
  size_t count = 0;
};

inline Spread spreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  size_t const n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  s.count = n;
  return s;
}

// "1.23x (1.10-1.41)"
inline std::string ratioText(Spread const& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)", s.median, s.min, s.max);
  return text;
}

// The ratios a[i] / b[i] (b[i] / a[i] with `inverse`) over the pairs both have.
inline Spread pairedRatios(std::vector<double> const& a, std::vector<double> const& b, bool inverse = false) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] <= 0 || b[i] <= 0) continue;
    ratios.push_back(inverse ? b[i] / a[i] : a[i] / b[i]);
  }
  return spreadOf(ratios);
}

// argv with "--benchmark_repetitions=<repetitions>" and random interleaving added
// unless the command line sets them; the strings live as long as the program.
inline std::vector<char*> interleaved(int argc, char** argv, int repetitions) {
  static std::vector<std::string> s_added;
  std::vector<char*> args(argv, argv + argc);
  bool setsRepetitions = false, setsInterleaving = false;
  for (int i = 1; i < argc; ++i) {
    setsRepetitions = setsRepetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    setsInterleaving = setsInterleaving || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  s_added.reserve(2);
  if (!setsRepetitions) s_added.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
  if (!setsInterleaving) s_added.push_back("--benchmark_enable_random_interleaving=true");
  for (std::string& added : s_added) args.insert(args.begin() + 1, &added[0]);
  args.push_back(nullptr);
  return args;
}

// One figure per run of a benchmark. Before the first repetition the runner tries
// the benchmark with fewer iterations to find how many it needs; those trial runs
// are left out when the figures are read: only runs with at least half the most
// iterations count.
class RunFigures {
 public:
  void add(int64_t iterations, double figure) { m_runs.emplace_back(iterations, figure); }
  std::vector<double> figures() const {
    int64_t most = 0;
    for (auto const& run : m_runs) most = std::max(most, run.first);
    std::vector<double> out;
    for (auto const& run : m_runs) {
      if (2 * run.first >= most) out.push_back(run.second);
    }
    return out;
  }

 private:
  std::vector<std::pair<int64_t, double>> m_runs;
};

// Seconds of CPU time this thread has used.
inline double threadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Side by side in every iteration: the body of a benchmark that runs every one of
// `sides` once per iteration, the order rotating, each timed in this thread's CPU
// time. Per repetition it keeps, under `key`, the median over the iterations of the
// time of side 0 over that of each other side; `sideRatios` gives those figures.
class SideBySideRuns {
 public:
  static void run(benchmark::State& state, std::string const& key, std::vector<std::function<void()>> const& sides) {
    size_t const n = sides.size();
    std::vector<std::vector<double>> ratios(n);
    size_t turn = 0;
    for (auto _ : state) {
      std::vector<double> seconds(n, 0.0);
      for (size_t i = 0; i < n; ++i) {
        size_t const k = (turn + i) % n;
        double const start = threadSeconds();
        sides[k]();
        seconds[k] = threadSeconds() - start;
      }
      ++turn;
      for (size_t k = 1; k < n; ++k) {
        if (seconds[k] > 0) ratios[k].push_back(seconds[0] / seconds[k]);
      }
    }
    std::vector<RunFigures>& kept = figures()[key];
    kept.resize(n);
    for (size_t k = 1; k < n; ++k) kept[k].add(state.iterations(), spreadOf(ratios[k]).median);
  }

  // Side 0 over side `k` of `key`: one figure per repetition.
  static std::vector<double> sideRatios(std::string const& key, size_t k) {
    auto found = figures().find(key);
    if (found == figures().end() || k >= found->second.size()) return {};
    return found->second[k].figures();
  }

 private:
  static std::map<std::string, std::vector<RunFigures>>& figures() {
    static std::map<std::string, std::vector<RunFigures>> s_figures;
    return s_figures;
  }
};

class SideBySideReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      bool const wallClock = !run.run_name.time_type.empty() || run.threads > 1;
      m_times[run.run_name.str()].push_back(wallClock ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
    }
  }

  // The time of each repetition of `name`, in the order they ran (empty when it
  // did not run).
  std::vector<double> const& times(std::string const& name) const {
    static std::vector<double> const s_none;
    auto found = m_times.find(name);
    return found != m_times.end() ? found->second : s_none;
  }
  std::map<std::string, std::vector<double>> const& all() const { return m_times; }

  // ours / peer per repetition pair as a time ratio (below 1: ours is faster) or,
  // with `asRate`, peer / ours, a ratio of rates (above 1: ours is faster).
  Spread ratio(std::string const& ours, std::string const& peer, bool asRate = false) const {
    return pairedRatios(times(ours), times(peer), asRate);
  }

  // One line: `label`, the ratio's median (range), "time" or "rate", `goal`.
  void printRatio(char const* label, std::string const& ours, std::string const& peer, bool asRate,
                  char const* goal) const {
    Spread const s = ratio(ours, peer, asRate);
    if (s.count == 0) return;
    std::printf("  %-40s %-22s %s  %s\n", label, ratioText(s).c_str(), asRate ? "rate" : "time", goal);
  }

 private:
  std::map<std::string, std::vector<double>> m_times;
};

}  // namespace benchsupport
