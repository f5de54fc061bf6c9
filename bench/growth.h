// Growth: a WKW block read by its element count, paced and unpaced, with
// the least-squares line of the driver's CPU against the characters the PLC
// sends.
#ifndef VUREV_BENCH_GROWTH_H
#define VUREV_BENCH_GROWTH_H

#include <nlohmann/json.hpp>

#include "bench/settings.h"

namespace vurev::bench {

// Runs the counts, prints the table and the lines, and returns the figures.
nlohmann::json GrowthSection(const Settings& settings);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_GROWTH_H
