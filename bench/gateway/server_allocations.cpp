/*
 * Replaces malloc, calloc, realloc, memalign, posix_memalign and aligned_alloc with wrappers that
 * call Count and then forward to the C library's internal entry points, so allocations are tallied
 * without changing where memory comes from. A call is counted only when counting is on, a thread
 * has been watched, and the caller is that thread. WatchThisThread must run before any call can be
 * counted. StartCounting then zeroes the tally and StopCounting returns it.
 */
#include "server_allocations.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<bool> watching{false};
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> allocations{0};
// Set by WatchThisThread before the release store of watching; Count reads it only after an
// acquire load of watching returns true, so it sees the stored thread id.
pthread_t watched;

void Count() {
  // The flags are tested before pthread_equal, so calls made while counting is off cost two atomic
  // loads.
  if (counting.load(std::memory_order_relaxed) && watching.load(std::memory_order_acquire) &&
      pthread_equal(pthread_self(), watched)) {
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  Count();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  Count();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) {
  Count();
  *pointer = __libc_memalign(alignment, size);
  return *pointer == nullptr ? 12 : 0;  // ENOMEM
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

}  // extern "C"

namespace vurev::bench {

void WatchThisThread() {
  watched = pthread_self();
  watching.store(true, std::memory_order_release);
}

void StartCounting() {
  // The tally is zeroed before counting is switched on, so the count starts from zero.
  allocations.store(0);
  counting.store(true);
}

std::uint64_t StopCounting() {
  counting.store(false);
  return allocations.load();
}

}  // namespace vurev::bench
