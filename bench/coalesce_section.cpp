// The paced rows again, with the coalescing OS table installed: what batching
// the wake-ups of a slowly arriving reply in a wrapper around the platform
// saves, and what it costs.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/coalesce.h"
#include "bench/record.h"
#include "bench/report.h"
#include "bench/transfers.h"

namespace vurev::bench {

namespace {

constexpr std::uint32_t Baud = 9600;

std::vector<RowResult> Run(const Settings& settings) {
  std::vector<RowResult> results;
  // The station lives in its own scope, so it is destroyed while the coalescing table is still
  // installed, and the table is cleared only after that.
  platform::Install(&CoalescingOps(settings.coalesceDivisor, settings.coalesceCapMs));
  {
    Station station(Baud);
    // When the station does not start, no row runs and an empty list is returned, which prints as
    // an empty table and becomes an empty JSON array.
    if (!station.Start(50)) {
      std::fprintf(stderr, "coalesce: %s\n", station.Error().c_str());
    } else {
      for (const RowPlan& plan : TransferRows()) {
        // An empty filter keeps every row, since every name contains the empty string.
        if (std::string(plan.name).find(settings.rowFilter) == std::string::npos) continue;
        std::fprintf(stderr, "  %-20s coalescing ...\n", plan.name);
        // Each row runs on the same station in the order TransferRows gives, so the printed and
        // JSON rows follow that order.
        results.push_back(RunRow(station, plan, settings.reps));
      }
    }
  }
  platform::Install(nullptr);
  return results;
}

void Print(const std::vector<RowResult>& rows, const Settings& settings) {
  Table table({"transfer", "pacing", "n", "wall ms", "floor ms", "ratio", "max", "cpu ms", "median",
               "wakeups", "allocs", "failed"});
  for (const RowResult& row : rows) {
    table.Add({row.name, Pacing(row.baud), std::to_string(row.transfers), Fixed(row.wallMs, 2),
               Fixed(row.floorMs, 2), Fixed(row.ratio, 4), Fixed(row.ratioMax, 4),
               Fixed(row.cpuMs, 3), Fixed(row.cpuMedianMs, 3), Fixed(row.wakeups, 0),
               Fixed(row.allocations, 1), std::to_string(row.failures)});
  }
  // The header shows the divisor and cap taken from the settings.
  std::printf(
      "\nExperiment: the paced rows with an OS table that lets a slow reply gather before a\n"
      "read blocks (sleep 1/%d of the time since the last write, at most %d ms)\n\n%s",
      settings.coalesceDivisor, settings.coalesceCapMs, table.Render().c_str());
}

}  // namespace

nlohmann::json CoalesceSection(const Settings& settings) {
  std::fprintf(stderr, "coalesce experiment ...\n");
  const std::vector<RowResult> rows = Run(settings);
  Print(rows, settings);
  nlohmann::json json = nlohmann::json::array();
  for (const RowResult& row : rows) json.push_back(RowJson(row));
  return json;
}

}  // namespace vurev::bench
