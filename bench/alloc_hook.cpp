// Replacement allocation functions that count per thread.  The memory itself
// comes from the C library's allocator under its internal names, so blocks
// stay interchangeable with those that other code obtains.
#include "bench/alloc_hook.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

// Initial-exec TLS: reaching these never allocates, so the wrappers cannot
// recurse into themselves.
__attribute__((tls_model("initial-exec"))) thread_local bool counting = false;
__attribute__((tls_model("initial-exec"))) thread_local std::uint64_t allocations = 0;

// The watched thread's count, switched on and read from another thread.
std::atomic<bool> watching{false};
std::atomic<bool> countingWatched{false};
std::atomic<std::uint64_t> watchedAllocations{0};
pthread_t watched;

inline void Count() {
  if (counting) ++allocations;
  if (countingWatched.load(std::memory_order_relaxed) && watching.load(std::memory_order_acquire) &&
      pthread_equal(pthread_self(), watched)) {
    watchedAllocations.fetch_add(1, std::memory_order_relaxed);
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

void* realloc(void* block, std::size_t size) {
  Count();
  return __libc_realloc(block, size);
}

void free(void* block) { __libc_free(block); }

void* memalign(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  Count();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *result = block;
  return 0;
}

}  // extern "C"

namespace vurev::bench {

void StartCountingAllocations() {
  allocations = 0;
  counting = true;
}

std::uint64_t StopCountingAllocations() {
  counting = false;
  return allocations;
}

bool AllocationHookWorks() {
  StartCountingAllocations();
  int* viaNew = new int(1);
  void* viaMalloc = std::malloc(16);
  // Keep the compiler from pairing the allocations with their releases and
  // dropping both.
  asm volatile("" : : "r"(viaNew), "r"(viaMalloc) : "memory");
  const std::uint64_t seen = StopCountingAllocations();
  std::free(viaMalloc);
  delete viaNew;
  return seen == 2;
}

void WatchThisThread() {
  watched = pthread_self();
  watching.store(true, std::memory_order_release);
}

void StartCountingWatched() {
  watchedAllocations.store(0);
  countingWatched.store(true);
}

std::uint64_t StopCountingWatched() {
  countingWatched.store(false);
  return watchedAllocations.load();
}

}  // namespace vurev::bench
