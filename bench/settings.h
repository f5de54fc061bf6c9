// What a run of vurev_bench measures, from its command line:
//
//   vurev_bench [--json=PATH] [--sections=micro,transfers,scaling,growth[,coalesce]]
//               [--reps=N] [--slow-reps=N] [--growth-reps=N] [--scaling-transfers=N]
//               [--rows=TEXT (only the transfer rows whose name holds TEXT)]
//               [--benchmark_* flags for the micro-benchmarks]
#ifndef VUREV_BENCH_SETTINGS_H
#define VUREV_BENCH_SETTINGS_H

#include <string>
#include <vector>

namespace vurev::bench {

struct Settings {
  std::string jsonPath = "results.json";
  bool micro = true;
  bool transfers = true;
  bool scaling = true;
  bool growth = true;
  bool coalesce = false;  // the experiment with the coalescing OS table
  int coalesceDivisor = 100;
  int coalesceCapMs = 10;
  int reps = 20;
  int slowReps = 5;  // transfers per row at 1200 baud, where a block read takes seconds
  int growthReps = 15;
  int scalingTransfers = 20;
  std::string rowFilter;  // only transfer rows whose name holds this text
  std::vector<char*> benchmarkArgs;
};

// Arguments it does not know go to Google Benchmark (benchmarkArgs, after
// argv[0]).  The experiment is off unless named in --sections.
Settings ParseSettings(int argc, char** argv);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_SETTINGS_H
