// Pure-CPU micro-benchmarks of the driver's hot routines (Google Benchmark).
#ifndef VUREV_BENCH_MICRO_H
#define VUREV_BENCH_MICRO_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/settings.h"

namespace vurev::bench {

struct MicroResult {
  std::string name;
  double medianNs = 0;  // median over the repetitions, per call
  double goalNs = 0;    // upper bound we aim for
  bool ok = false;      // the routine returned what it should
};

// Runs every micro-benchmark; argc/argv may carry --benchmark_* flags.
std::vector<MicroResult> RunMicroBenchmarks(int argc, char** argv);

// Runs them with the Google Benchmark flags of the command line, prints the
// table and returns the figures.
nlohmann::json MicroSection(const Settings& settings);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_MICRO_H
