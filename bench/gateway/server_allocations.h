// Counting the heap allocations that one thread makes: this program's
// malloc and its relatives wrap the C library's, and count a call while the
// calling thread is the one being watched and counting is on.
#ifndef VUREV_BENCH_GATEWAY_SERVER_ALLOCATIONS_H
#define VUREV_BENCH_GATEWAY_SERVER_ALLOCATIONS_H

#include <cstdint>

namespace vurev::bench {

// Watches the calling thread from now on.
void WatchThisThread();
// Counting on the watched thread, from zero.
void StartCounting();
std::uint64_t StopCounting();

}  // namespace vurev::bench

#endif  // VUREV_BENCH_GATEWAY_SERVER_ALLOCATIONS_H
