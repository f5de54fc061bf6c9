// An experiment, not part of the driver: a platform table that wraps the
// native one and lets received characters gather before a read blocks.
//
// When the caller's read would have to wait (nothing received and unread),
// the wrapper first sleeps for a window proportional to the time since the
// port last wrote (1% of it, at most 10 ms), so that a slow reply is taken in
// batches instead of one wake-up per character.  The last character of a
// reply is delivered at most one window late, which keeps the transfer within
// about 1% of its floor.  It shows what such a change in the OS layer would
// buy; the benchmark installs it only for its "coalesce" section.
#ifndef VUREV_BENCH_COALESCE_H
#define VUREV_BENCH_COALESCE_H

#include <nlohmann/json.hpp>

#include "bench/settings.h"
#include "platform/platform.h"

namespace vurev::bench {

// The wrapped table; valid for the life of the program.  The window is the
// time since the port's last write divided by `divisor`, at most `capMs`.
const platform::Ops& CoalescingOps(int divisor = 100, int capMs = 10);

// The experiment: the transfer rows at 9600 baud with the coalescing table
// installed.  Prints the table and returns the figures.
nlohmann::json CoalesceSection(const Settings& settings);

}  // namespace vurev::bench

#endif  // VUREV_BENCH_COALESCE_H
