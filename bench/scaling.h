// Scaling: instances on their own threads, each with its own pty and
// simulated PLC, all transferring at once.
#ifndef VUREV_BENCH_SCALING_H
#define VUREV_BENCH_SCALING_H

#include <nlohmann/json.hpp>

#include "bench/settings.h"

namespace vurev::bench {

// Runs 1 to 64 instances, prints the table and returns the figures.
nlohmann::json ScalingSection(const Settings& settings);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_SCALING_H
