// Counting the heap allocations of one thread.
//
// The benchmark program replaces malloc and its relatives (operator new ends
// in malloc) with thin wrappers around the C library's own allocator.  A
// wrapper counts a call only while counting is switched on for the calling
// thread, so the simulator's thread and the harness's own bookkeeping stay out
// of the figure.
#ifndef VUREV_BENCH_ALLOC_HOOK_H
#define VUREV_BENCH_ALLOC_HOOK_H

#include <cstdint>

namespace vurev::bench {

// Starts counting on the calling thread from zero.
void StartCountingAllocations();

// Stops counting on the calling thread and returns the number of allocations
// made since the matching start.
std::uint64_t StopCountingAllocations();

// True when the hook sees an allocation made through operator new and one made
// through malloc on the calling thread; a broken hook would report 0 for
// everything.
bool AllocationHookWorks();

}  // namespace vurev::bench

#endif  // VUREV_BENCH_ALLOC_HOOK_H
