// The cost of reading a timer, paid in every pass of a real-time loop and for
// every message the input reader stamps.
#include <benchmark/benchmark.h>

#include <time.h>
#include <x86intrin.h>

#include "SigTimer.h"

namespace {

// References measured in the same run: the counter read bare, and the
// system's monotonic clock.
void BM_ReferenceRdtsc(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(__rdtsc());
}
BENCHMARK(BM_ReferenceRdtsc);

void BM_ReferenceClockGettime(benchmark::State& state) {
  timespec now;
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_ReferenceClockGettime);

void BM_ClockCycles(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SigTimer::clockCycles());
}
BENCHMARK(BM_ClockCycles);

void BM_GetTime(benchmark::State& state) {
  const SigTimer timer;
  for (auto _ : state) benchmark::DoNotOptimize(timer.getTime());
}
BENCHMARK(BM_GetTime);

void BM_GetTimeInSeconds(benchmark::State& state) {
  const SigTimer timer;
  for (auto _ : state) benchmark::DoNotOptimize(timer.getTimeInSeconds());
}
BENCHMARK(BM_GetTimeInSeconds);

void BM_ExpiredAndUpdate(benchmark::State& state) {
  SigTimer timer;
  timer.setPeriod(1.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(timer.expired());
    timer.update();
  }
}
BENCHMARK(BM_ExpiredAndUpdate);

}  // namespace
