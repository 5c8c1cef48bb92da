#pragma once

// A console reporter that also keeps each benchmark's time, so that a program can
// print its rows side by side with the peer a user would pick, as ratios. The time of
// a benchmark is the median of its repetitions when they are reported, else the least
// of its runs (the one least disturbed by other work on a shared machine).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class SideBySideReporter : public benchmark::ConsoleReporter {
 public:
  // `realTime`: wall-clock time (work that waits for the disk), else CPU time.
  explicit SideBySideReporter(bool realTime) : m_realTime(realTime) {}

  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
      if (run.error_occurred) continue;
      std::string const name = run.run_name.str();
      double const time = m_realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") m_medians[name] = time;
        continue;
      }
      auto found = m_least.find(name);
      if (found == m_least.end() || time < found->second) m_least[name] = time;
    }
  }

  // 0 when the benchmark did not run.
  double time(std::string const& name) const {
    auto median = m_medians.find(name);
    if (median != m_medians.end()) return median->second;
    auto least = m_least.find(name);
    return least != m_least.end() ? least->second : 0;
  }

  // One line: `label`, then ours / peer as a time ratio (below 1: ours is faster)
  // or, with `asRate`, as a ratio of rates (above 1: ours is faster), then `goal`.
  void printRatio(char const* label, std::string const& ours, std::string const& peer, bool asRate,
                  char const* goal) const {
    double const a = time(ours);
    double const b = time(peer);
    if (a <= 0 || b <= 0) return;
    std::printf("  %-36s %6.2fx %s  %s\n", label, asRate ? b / a : a / b, asRate ? "rate" : "time", goal);
  }

 private:
  bool const m_realTime;
  std::map<std::string, double> m_least;
  std::map<std::string, double> m_medians;
};

}  // namespace benchsupport
