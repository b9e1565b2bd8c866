// BenchLines: Google Benchmark's console table, then one "BENCH <name>
// <value> <unit>" line per benchmark: MB/s where the benchmark counts bytes,
// else nanoseconds per iteration. ByteRates: the console table, and each
// benchmark's bytes per second kept for a binary that prints its own lines
// (ratios between benchmarks, names of its own).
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

class ByteRates : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end() && !run.error_occurred) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  // The benchmark's MB/s, 0 when it did not run (a filter may leave it out).
  double mb_s(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second / 1e6;
  }

 private:
  std::map<std::string, double> rates_;
};
