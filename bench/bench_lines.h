// BenchLines: Google Benchmark's console table, then one "BENCH <name>
// <value> <unit>" line per benchmark: MB/s where the benchmark counts bytes,
// else nanoseconds per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class BenchLines : public benchmark::ConsoleReporter {
 public:
  // No colour codes: the BENCH lines must start their line for the scripts.
  BenchLines() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      std::string name = run.benchmark_name();
      auto bps = run.counters.find("bytes_per_second");
      if (bps != run.counters.end()) {
        lines_[name] = "BENCH " + name + " " + format(bps->second.value / 1e6) + " MB/s";
      } else {
        lines_[name] = "BENCH " + name + " " + format(run.GetAdjustedRealTime()) + " ns/op";
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, line] : lines_) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  static std::string format(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
  }
  std::map<std::string, std::string> lines_;
};
