#pragma once

// What every benchmark program shares: it runs its registered benchmarks
// (five repetitions and their aggregates unless the command line says
// otherwise), keeps each one's CPU time per iteration (the median of the
// repetitions when there are several) and prints, for each pair named
// "<pair>/<ours>" and "<pair>/<reference>", the reference's time divided by
// ours (above 1.0: ours is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratios {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        times[r.run_name.str()] = r.GetAdjustedCPUTime();
        realTimes[r.run_name.str()] = r.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;      // CPU time
  std::map<std::string, double> realTimes;  // wall-clock time, for benchmarks that wait on a server
};

// Runs the registered benchmarks into the reporter.
inline void runBenchmarks(int argc, char** argv, RatioReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (int i = 1; i < argc; ++i)
    repetitions = repetitions || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  static char reps[] = "--benchmark_repetitions=5", aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!repetitions) {
    args.push_back(reps);
    args.push_back(aggregates);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

// For benchmarks that wait on a server: the reference's time over ours, on
// the wall clock (the one that counts) and in CPU time; 0 when one is missing.
inline void printWallAndCpuRatios(const RatioReporter& reporter, const std::string& ours,
                                  const std::string& reference, const char* oursLabel, const char* referenceLabel) {
  auto ratio = [&](const std::map<std::string, double>& times) {
    auto mine = times.find(ours), theirs = times.find(reference);
    return mine == times.end() || theirs == times.end() ? 0.0 : theirs->second / mine->second;
  };
  std::printf("\n%s time / %s time (above 1.0: %s is faster)\n", referenceLabel, oursLabel, oursLabel);
  std::printf("  wall clock %6.2fx\n  CPU        %6.2fx\n", ratio(reporter.realTimes), ratio(reporter.times));
}

// Runs the registered benchmarks and prints the ratio of each pair; returns
// every benchmark's time for further figures.
inline std::map<std::string, double> runAndPrintRatios(int argc, char** argv, const std::vector<std::string>& pairs,
                                                       const char* ours, const char* reference) {
  RatioReporter reporter;
  runBenchmarks(argc, argv, reporter);

  std::printf("\n%s time / %s time (above 1.0: %s is faster)\n", reference, ours, ours);
  for (const std::string& p : pairs) {
    auto mine = reporter.times.find(p + "/" + ours), theirs = reporter.times.find(p + "/" + reference);
    if (mine != reporter.times.end() && theirs != reporter.times.end())
      std::printf("  %-16s %6.2fx\n", p.c_str(), theirs->second / mine->second);
  }
  benchmark::Shutdown();
  return reporter.times;
}

}  // namespace benchratios
