// Counts the allocations made through operator new, per thread. Linking this
// (using any function below) replaces the global operator new and delete of
// the test executable.
#ifndef TAMBLO_TEST_ALLOCATION_COUNTER_H
#define TAMBLO_TEST_ALLOCATION_COUNTER_H

#include <pthread.h>

namespace tamblo::test {

// Allocations the calling thread has made so far.
long allocationsOnThisThread();

// Counts, from now on, the allocations of one other thread (the input
// reader, say); watchedAllocations() reads the count, stopWatching() ends it.
void watchThread(pthread_t thread);
long watchedAllocations();
void stopWatching();

}  // namespace tamblo::test

#endif
