/*
 * Runs every transfer row at each pacing rate and reports the results. For each rate in Rates, one
 * Station is started with a fresh instance number. RunRow then measures each row whose name holds
 * the row filter on that station in turn. Print lays the rows out in a table with goal marks and
 * adds a note for each row that failed or logged; TransfersSection also returns the rows as JSON.
 */
#include "bench/transfers.h"

#include <cstdio>
#include <string>

#include "bench/report.h"

namespace vurev::bench {

namespace {

// The rates the line is paced at; 0: the simulator answers at full speed.
constexpr std::uint32_t Rates[] = {0, 1200, 9600, 38400};
constexpr std::uint32_t SlowBaud = 1200;

std::vector<RowResult> Run(const Settings& settings) {
  std::vector<RowResult> results;
  std::uint32_t instanceNumber = 1;
  for (const std::uint32_t baud : Rates) {
    Station station(baud);
    if (!station.Start(instanceNumber++)) {
      std::fprintf(stderr, "transfers: %s\n", station.Error().c_str());
      // A station that fails to start skips its whole rate; its instance number is still used up,
      // so the next rate gets a new one.
      continue;
    }
    // Only the 1200 baud rate runs slowReps transfers per row.
    const int reps = baud == SlowBaud ? settings.slowReps : settings.reps;
    for (const RowPlan& plan : TransferRows()) {
      // An empty rowFilter is found in every name, so by default all rows run.
      if (std::string(plan.name).find(settings.rowFilter) == std::string::npos) continue;
      std::fprintf(stderr, "  %-20s %-8s ...\n", plan.name, Pacing(baud).c_str());
      results.push_back(RunRow(station, plan, reps));
    }
  }
  return results;
}

void Print(const std::vector<RowResult>& rows) {
  Table table({"transfer", "pacing", "n", "wall ms", "floor ms", "ratio", "max", "goal", "cpu ms",
               "median", "goal", "wakeups", "allocs", "goal", "failed"});
  for (const RowResult& row : rows) {
    // The CPU goal compares the mean, not the median, with the row's cpuGoalMs, and the allocation
    // goal demands exactly zero per transfer.
    table.Add({row.name, Pacing(row.baud), std::to_string(row.transfers), Fixed(row.wallMs, 2),
               Fixed(row.floorMs, 2), Fixed(row.ratio, 4), Fixed(row.ratioMax, 4),
               Mark(row.RatioGoalsMet()), Fixed(row.cpuMs, 3), Fixed(row.cpuMedianMs, 3),
               Mark(row.cpuMs <= row.cpuGoalMs), Fixed(row.wakeups, 0), Fixed(row.allocations, 1),
               Mark(row.allocations == 0), std::to_string(row.failures)});
  }
  std::printf(
      "\n1-3. Transfers through QenMain on a pty, the port set to the simulator's pace.\n"
      "     wall, floor: medians; floor = per line sent, the later of its fixed Send waits\n"
      "     (100 ms) and the simulator's last character of its answer (K: two lines, the\n"
      "     second sent once the first part of the answer is in); ratio: median and max of\n"
      "     wall/floor per transfer, goals %.2f and %.2f.  cpu: the driver's thread only,\n"
      "     getrusage(RUSAGE_THREAD) user+system around each call, mean and median per\n"
      "     transfer.  wakeups: times the driver's thread blocked and woke, per transfer.\n"
      "     allocs: heap allocations on the driver's thread per transfer.\n\n%s",
      RatioGoal, RatioMaxGoal, table.Render().c_str());
  // Rows that failed or drew any driver log message get a line of their own showing the first
  // message.
  for (const RowResult& row : rows) {
    if (row.failures > 0 || row.logMessages > 0) {
      std::printf("  %s (%s): %d failed, %llu log messages, first: %s\n", row.name.c_str(),
                  Pacing(row.baud).c_str(), row.failures,
                  static_cast<unsigned long long>(row.logMessages), row.firstLog.c_str());
    }
  }
}

}  // namespace

const std::vector<RowPlan>& TransferRows() {
  // Each plan gives the name, the gate (address, format code, element count, block, write, lines
  // per transfer) and the CPU goal in ms; the K rows send two lines per transfer.
  static const std::vector<RowPlan> rows = {
      {"WKW single read", {"WKW00105", 1, 1, false, false, 1}, 1.0},
      {"KKD single read", {"KKD00002", 4, 1, false, false, 2}, 1.0},
      {"WKW block read 120", {"WKW00105", 1, 120, true, false, 1}, 3.0},
      {"WMD block read 120", {"WMD00105", 4, 120, true, false, 1}, 3.0},
      {"BE block read 120", {"BE00203", 6, 120, true, false, 1}, 3.0},
      {"WKW single write", {"WKW00105", 1, 1, false, true, 1}, 1.0},
      {"KKW write", {"KKW05001", 1, 1, false, true, 2}, 1.0},
      {"PSR read", {"PSR", 0, 1, false, false, 1}, 1.0},
  };
  return rows;
}

nlohmann::json TransfersSection(const Settings& settings) {
  std::fprintf(stderr, "transfers ...\n");
  const std::vector<RowResult> rows = Run(settings);
  Print(rows);
  nlohmann::json json = nlohmann::json::array();
  for (const RowResult& row : rows) json.push_back(RowJson(row));
  return json;
}

}  // namespace vurev::bench
