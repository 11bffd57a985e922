#include <benchmark/benchmark.h>

#include "Array.h"
#include "CircularBuffer.h"
#include "MidiMessage.h"

// The input reader's pattern: one insertion per received message, drained by
// the application's loop.
static void BM_QueueInsertExtract(benchmark::State& state) {
  CircularBuffer<MidiMessage> queue(1024);
  MidiMessage message(0x90, 60, 100, 0);
  for (auto _ : state) {
    queue.insert(message);
    benchmark::DoNotOptimize(queue.extract());
  }
}
BENCHMARK(BM_QueueInsertExtract);

// Insertion into a queue nobody drains (overwriting the oldest).
static void BM_QueueOverflowInsert(benchmark::State& state) {
  CircularBuffer<MidiMessage> queue(1024);
  MidiMessage message(0x90, 60, 100, 0);
  for (auto _ : state) {
    queue.insert(message);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QueueOverflowInsert);

static void BM_HistoryRead(benchmark::State& state) {
  CircularBuffer<long> history(64);
  for (long i = 0; i < 64; ++i) history.insert(i);
  int index = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(history[index]);
    index = (index + 1) & 63;
  }
}
BENCHMARK(BM_HistoryRead);

// Filling an array of bytes with the given growth step: fixed steps copy the
// whole array on every growth, so the step decides the cost.
static void BM_ArrayAppend(benchmark::State& state) {
  const long step = state.range(0);
  for (auto _ : state) {
    Array<unsigned char> bytes;
    bytes.setSize(0);
    bytes.setGrowth(step);
    for (int i = 0; i < 4096; ++i) {
      unsigned char byte = static_cast<unsigned char>(i);
      bytes.append(byte);
    }
    benchmark::DoNotOptimize(bytes.getBase());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_ArrayAppend)->Arg(32)->Arg(512)->Arg(4096);
