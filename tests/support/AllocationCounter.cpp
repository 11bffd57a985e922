/*
 * Replaces the plain and nothrow operator new with malloc behind count(), and operator delete with
 * free. count() raises a total private to the calling thread and, while a watch is on, a shared
 * atomic if the caller is the watched thread.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local long ownAllocations = 0;
std::atomic<bool> watching{false};
std::atomic<long> watchedCount{0};
pthread_t watched;

void count() {
  ++ownAllocations;
  if (watching.load(std::memory_order_acquire) && pthread_equal(pthread_self(), watched)) {
    watchedCount.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  count();
  // A size of 0 asks for 1 byte, because malloc(0) may return null and that would be taken for
  // exhausted memory.
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  count();
  return std::malloc(size ? size : 1);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace tamblo::test {

long allocationsOnThisThread() { return ownAllocations; }

void watchThread(pthread_t thread) {
  watching.store(false, std::memory_order_release);
  watched = thread;
  watchedCount.store(0, std::memory_order_relaxed);
  // This release store comes last: an acquire load in count() that sees it also sees the new
  // thread and the zeroed count.
  watching.store(true, std::memory_order_release);
}

long watchedAllocations() { return watchedCount.load(std::memory_order_relaxed); }

void stopWatching() { watching.store(false, std::memory_order_release); }

}  // namespace tamblo::test
