// The cost of reading a timer, paid in every pass of a real-time loop and for
// every message the input reader stamps.
#include <benchmark/benchmark.h>

#include "SigTimer.h"

namespace {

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
