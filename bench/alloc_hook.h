// Counting the heap allocations of one thread.
//
// A benchmark program that links this replaces malloc and its relatives
// (operator new ends in malloc) with thin wrappers around the C library's own
// allocator.  A wrapper counts a call only while counting is switched on for
// the calling thread, so the simulator's thread and the harness's own
// bookkeeping stay out of the figure.  A second counter follows one other
// thread, chosen by that thread itself, for figures of a server thread that
// the measuring thread only talks to.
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

// Makes the calling thread the watched one, from now on.
void WatchThisThread();

// Starts counting the watched thread's allocations from zero; may be called
// from any thread.
void StartCountingWatched();

// Stops that count and returns it.
std::uint64_t StopCountingWatched();

}  // namespace vurev::bench

#endif  // VUREV_BENCH_ALLOC_HOOK_H
