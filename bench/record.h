// The record every transfer section shares: a row is one gate transferred a
// number of times on one station, and RowResult holds what was measured.
// The driver's log is watched: every message during a measured transfer
// counts against the row.
#ifndef VUREV_BENCH_RECORD_H
#define VUREV_BENCH_RECORD_H

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/station.h"

namespace vurev::bench {

// Goals of a transfer: wall time against the line's floor, median and worst.
constexpr double RatioGoal = 1.02;
constexpr double RatioMaxGoal = 1.05;

struct RowPlan {
  const char* name;
  GateSetup gate;
  double cpuGoalMs;
};

struct RowResult {
  std::string name;
  std::uint32_t baud = 0;
  int transfers = 0;
  int failures = 0;  // result not 0, no answer, or wrong values
  std::uint64_t logMessages = 0;
  std::string firstLog;
  double wallMs = 0;   // median
  double floorMs = 0;  // median
  double ratio = 0;    // median of wall / floor per transfer
  double ratioMax = 0;
  double replyEndMs = 0;    // median
  double cpuMs = 0;         // mean RUSAGE_THREAD user + system around each call
  double cpuMedianMs = 0;   // median of the same
  double cpuClockMs = 0;    // median of the thread's CPU clock around each call
  double wakeups = 0;       // mean voluntary context switches of the thread per call
  double processCpuMs = 0;  // RUSAGE_SELF per transfer: driver, simulator and harness
  double allocations = 0;   // per transfer
  double cpuGoalMs = 0;
  std::size_t wireChars = 0;  // characters the PLC sends per transfer (echo, reply)

  bool RatioGoalsMet() const { return ratio <= RatioGoal && ratioMax <= RatioMaxGoal; }
};

// Sends the driver's messages to the watch (once, before any transfer).
void WatchDriverLog();

// Defines the row's gate on the station, transfers it once to warm up and
// then reps times, measured.
RowResult RunRow(Station& station, const RowPlan& plan, int reps);

nlohmann::json RowJson(const RowResult& row);

double Median(std::vector<double> values);
// user + system time of getrusage(who), in ms.
double RusageMs(int who);
std::string Mark(bool ok);               // "ok" or "MISS"
std::string Pacing(std::uint32_t baud);  // "unpaced" or the rate

}  // namespace vurev::bench

#endif  // VUREV_BENCH_RECORD_H
