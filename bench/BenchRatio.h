#pragma once

// What the benchmark programs share: a reporter that keeps each benchmark's
// CPU time per iteration (the median of the repetitions when there are
// several) for the ratios printed at the end, and the default of five
// repetitions reported as aggregates.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace rudo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        times[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> times;
};

// Initializes Google Benchmark with five repetitions and their aggregates
// unless the command line asks for repetitions itself.
inline void initializeWithRepetitions(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (int i = 1; i < argc; ++i)
    repetitions = repetitions || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  static char reps[] = "--benchmark_repetitions=5", aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!repetitions) {
    args.push_back(reps);
    args.push_back(aggregates);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
}

}  // namespace rudo::bench
