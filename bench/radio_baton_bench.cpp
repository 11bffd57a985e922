// What the Radio Baton's interpreter costs per report, on a virtual
// sequencer: a complete position report (three messages), a complete
// trigger, and a pass of processIncomingMessages over a full input queue.
#include <benchmark/benchmark.h>

#include "MidiMessage.h"
#include "RadioBaton.h"
#include "VirtualSequencer.h"

namespace {

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    VirtualSequencer::Config config;
    config.midiPorts = {"Bench Baton"};
    auto* sequencer = new VirtualSequencer(config);
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

// Kept for the whole program: the reader thread starts once per process.
RadioBaton& baton() {
  device();
  static RadioBaton* made = new RadioBaton(0, 0);
  return *made;
}

void positionReport(benchmark::State& state) {
  RadioBaton& b = baton();
  const MidiMessage x(0xA0, 8, 10, 1), y(0xA0, 9, 20, 1), z(0xA0, 10, 30, 1);
  for (auto _ : state) {
    b.interpretCommand(x);
    b.interpretCommand(y);
    b.interpretCommand(z);
  }
  benchmark::DoNotOptimize(b.x1pHistory[0]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(positionReport);

void triggerReport(benchmark::State& state) {
  RadioBaton& b = baton();
  const MidiMessage t(0xA0, 1, 90, 1), x(0xA0, 15, 10, 1), y(0xA0, 16, 20, 1);
  for (auto _ : state) {
    b.interpretCommand(t);
    b.interpretCommand(x);
    b.interpretCommand(y);
  }
  benchmark::DoNotOptimize(b.w1tHistory[0]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(triggerReport);

void processQueue(benchmark::State& state) {
  RadioBaton& b = baton();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) b.insert(MidiMessage(0xA0, 8 + i % 3, i & 0x7F, i));
    state.ResumeTiming();
    b.processIncomingMessages();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(processQueue)->Arg(1000);

}  // namespace
