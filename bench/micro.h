// Pure-CPU micro-benchmarks of the driver's hot routines (Google Benchmark).
#ifndef VUREV_BENCH_MICRO_H
#define VUREV_BENCH_MICRO_H

#include <string>
#include <vector>

namespace vurev::bench {

struct MicroResult {
  std::string name;
  double medianNs = 0;  // median over the repetitions, per call
  double goalNs = 0;    // upper bound we aim for
  bool ok = false;      // the routine returned what it should
};

// Runs every micro-benchmark; argc/argv may carry --benchmark_* flags.
std::vector<MicroResult> RunMicroBenchmarks(int argc, char** argv);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_MICRO_H
