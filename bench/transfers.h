// Transfers through QenMain on a pty, one row per kind of transfer, unpaced
// and with the line paced at 1200, 9600 and 38400 baud.
#ifndef VUREV_BENCH_TRANSFERS_H
#define VUREV_BENCH_TRANSFERS_H

#include <nlohmann/json.hpp>
#include <vector>

#include "bench/record.h"
#include "bench/settings.h"

namespace vurev::bench {

// The kinds of transfer measured, each with its CPU goal.
const std::vector<RowPlan>& TransferRows();

// Runs the rows, prints their table and returns their figures.
nlohmann::json TransfersSection(const Settings& settings);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_TRANSFERS_H
