// The cost of EventBuffer::check over active events that are not yet due: the
// walk along the active list, each event's due time, nothing sent. It grows
// with the active events alone, whatever the size of the pool. Events
// scattered over a pool larger than the processor's caches cost what any walk
// of a list in that order costs: one memory access per event.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "EventBuffer.h"
#include "FunctionEvent.h"
#include "MidiEvent.h"
#include "NoteEvent.h"
#include "VirtualSequencer.h"

namespace {

constexpr int largestPool = 65536;
constexpr int later = 1'000'000'000;

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    auto* sequencer = new VirtualSequencer;
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

void nothing(FunctionEvent&, EventBuffer&) {}

// Frees the slots of a full pool in a scrambled order, so that the free list
// hands them out scattered over the pool, as a program's inserts and
// removals leave them.
void scramble(EventBuffer& buffer) {
  const int size = buffer.getBufferSize();
  MidiEvent placeholder;
  placeholder.setTime(later);
  placeholder.activate();
  while (buffer.getFreeCount() > 0) buffer.insert(placeholder);
  std::vector<int> order(size);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  for (int index : order) buffer.removeEvent(index);
}

// A mix of the three classes, each by its class.
void fill(EventBuffer& buffer, int active) {
  scramble(buffer);
  NoteEvent note;
  note.setOnDur(later, 100);
  note.activate();
  MidiEvent midi;
  midi.setTime(later);
  midi.activate();
  FunctionEvent function;
  function.setFunction(nothing);
  function.setTime1(later);
  function.activate();
  for (int i = 0; i < active; ++i) {
    switch (i % 3) {
      case 0:
        buffer.insert(note);
        break;
      case 1:
        buffer.insert(midi);
        break;
      default:
        buffer.insert(function);
    }
  }
}

void checkNotDue(benchmark::State& state, int poolSize) {
  device();
  const int active = static_cast<int>(state.range(0));
  EventBuffer buffer(poolSize);
  fill(buffer, active);
  for (auto _ : state) {
    buffer.check(0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * active);
  state.counters["ns_per_event"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * active,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every slot of the pool active.
void BM_CheckFullPool(benchmark::State& state) {
  checkNotDue(state, static_cast<int>(state.range(0)));
}
// The same active events in the largest pool: the free slots cost nothing.
void BM_CheckInLargestPool(benchmark::State& state) { checkNotDue(state, largestPool); }

}  // namespace

BENCHMARK(BM_CheckFullPool)->Arg(10)->Arg(100)->Arg(1000)->Arg(largestPool);
BENCHMARK(BM_CheckInLargestPool)->Arg(10)->Arg(100)->Arg(1000)->Arg(largestPool);
