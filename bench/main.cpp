// vurev_bench: how close each transfer comes to the line's limit, what it
// costs in CPU and heap, how it scales over instances, and how fast the pure
// routines are.  Prints tables and writes the same figures as JSON.  The
// command line is described in bench/settings.h.
//
// Transfers run through QenMain on a pseudo-terminal, each instance against
// its own simulated PLC, whose serving thread lives in this process.  The
// CPU and heap figures of a transfer are those of the calling thread alone
// (RUSAGE_THREAD and a per-thread allocation count), so the simulator's work
// is not charged to the driver.  Each section lives in a file of its own:
// transfers, scaling, micro, growth and the coalescing experiment.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/alloc_hook.h"
#include "bench/coalesce.h"
#include "bench/growth.h"
#include "bench/micro.h"
#include "bench/record.h"
#include "bench/scaling.h"
#include "bench/settings.h"
#include "bench/transfers.h"

namespace vurev::bench {

namespace {

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return {};
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int Main(int argc, char** argv) {
  Settings settings = ParseSettings(argc, argv);
  WatchDriverLog();

  const bool hookWorks = AllocationHookWorks();
  const std::string loadBefore = LoadAverage();
  std::printf("vurev_bench: %s, %ld cpus online, load average %s\n", Machine().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), loadBefore.c_str());
  std::printf("allocation hook %s\n", hookWorks ? "verified (counts new and malloc)" : "BROKEN");
  std::fflush(stdout);

  // The JSON path is taken relative to where the program was started.
  if (!settings.jsonPath.empty() && settings.jsonPath[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      settings.jsonPath = std::string(cwd) + "/" + settings.jsonPath;
    }
  }
  // The driver looks for its initialisation file in the current directory;
  // run where there is none, so that every instance has the defaults.
  char scratch[] = "/tmp/vurev-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
    std::fprintf(stderr, "cannot make a scratch directory\n");
    return 1;
  }

  nlohmann::json json = {
      {"machine", Machine()},
      {"cpus", sysconf(_SC_NPROCESSORS_ONLN)},
      {"load_average_before", loadBefore},
      {"allocation_hook_verified", hookWorks},
      {"cpu_measure", "driver thread only: getrusage(RUSAGE_THREAD) user+system"},
      {"ratio_goal_median", RatioGoal},
      {"ratio_goal_max", RatioMaxGoal},
  };
  if (settings.micro) json["micro"] = MicroSection(settings);
  if (settings.transfers) json["transfers"] = TransfersSection(settings);
  if (settings.scaling) json["scaling"] = ScalingSection(settings);
  if (settings.growth) json["growth"] = GrowthSection(settings);
  if (settings.coalesce) json["coalesce_experiment"] = CoalesceSection(settings);
  rmdir(scratch);

  const std::string loadAfter = LoadAverage();
  json["load_average_after"] = loadAfter;
  std::printf("\nload average before %s, after %s\n", loadBefore.c_str(), loadAfter.c_str());

  std::ofstream out(settings.jsonPath);
  out << json.dump(2) << "\n";
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", settings.jsonPath.c_str());
    return 1;
  }
  std::printf("figures written to %s\n", settings.jsonPath.c_str());
  return 0;
}

}  // namespace vurev::bench

int main(int argc, char** argv) { return vurev::bench::Main(argc, argv); }
