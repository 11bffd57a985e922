// The cost of EventBuffer::check over active events that are not yet due: the
// walk along the active list, each event's due time, nothing sent. It grows
// with the active events alone, whatever the size of the pool. Events
// scattered over a pool larger than the processor's caches cost what any walk
// of a list in that order costs: one memory access per event.
//
// Beside each figure, measured in the same run on the same machine: a bare
// walk of the same list (the same slot indexes in the same order, linked the
// same way) that reads each event's 32-byte record and compares its time,
// and check's time as a multiple of it.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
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

// The reference: the active list as bare links over bare records.
class BareList {
 public:
  BareList(int poolSize, const std::vector<int>& order)
      : links(static_cast<std::size_t>(poolSize) + 1, Link{poolSize, poolSize}),
        records(static_cast<std::size_t>(poolSize)),
        anchor(poolSize) {
    int last = anchor;
    for (int index : order) {
      links[last].next = index;
      links[index] = {last, anchor};
      records[index].time1 = later;
      last = index;
    }
    links[anchor].previous = last;
  }

  int dueCount(long now) const {
    int due = 0;
    for (int i = links[anchor].next; i != anchor; i = links[i].next) {
      if (records[i].time1 <= now) ++due;
    }
    return due;
  }

 private:
  struct Link {
    int previous;
    int next;
  };
  struct Record {
    std::uint8_t type = 10, status = 2;
    std::uint16_t group = 0;
    std::int32_t time1 = 0;
    std::uint8_t p[4] = {};
    std::int32_t time2 = 100;
    unsigned char data[16] = {};
  };
  static_assert(sizeof(Record) == 32, "the record of an event");

  std::vector<Link> links;
  std::vector<Record> records;
  int anchor;
};

// A mix of the three classes, each by its class; the indexes in list order.
std::vector<int> fill(EventBuffer& buffer, int active) {
  std::vector<int> order;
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
        order.push_back(buffer.insert(note));
        break;
      case 1:
        order.push_back(buffer.insert(midi));
        break;
      default:
        order.push_back(buffer.insert(function));
    }
  }
  return order;
}

// The processor time of this thread: on a shared machine the time another
// process holds the processor would count against whichever of the two ran
// then.
double threadNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Nanoseconds per event of the bare walk, over as many walks as check made.
double bareWalk(const BareList& list, benchmark::IterationCount walks, int active) {
  const double start = threadNanoseconds();
  for (benchmark::IterationCount k = 0; k < walks; ++k) {
    benchmark::DoNotOptimize(list.dueCount(0));
    benchmark::ClobberMemory();
  }
  return (threadNanoseconds() - start) / (static_cast<double>(walks) * active);
}

void checkNotDue(benchmark::State& state, int poolSize) {
  device();
  const int active = static_cast<int>(state.range(0));
  EventBuffer buffer(poolSize);
  const BareList bare(poolSize, fill(buffer, active));
  const double start = threadNanoseconds();
  for (auto _ : state) {
    buffer.check(0);
    benchmark::ClobberMemory();
  }
  const double perEvent =
      (threadNanoseconds() - start) / (static_cast<double>(state.iterations()) * active);
  const double barePerEvent = bareWalk(bare, state.iterations(), active);
  state.SetItemsProcessed(state.iterations() * active);
  state.counters["ns_per_event"] = perEvent;
  state.counters["bare_walk_ns"] = barePerEvent;
  state.counters["x_bare_walk"] = perEvent / barePerEvent;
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
