// What the front-end adds to a send: MidiOutput::play to a MIDI port of the
// virtual sequencer beside one bare device write of the same three packets
// on the same descriptor, which is how the library sends them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "MidiOutput.h"
#include "Sequencer_linux.h"
#include "VirtualSequencer.h"

namespace {

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    auto* sequencer = new VirtualSequencer;
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

// Keeps the virtual sequencer's record of packets small; amortised.
void drainNow(int& sent) {
  if (++sent % 8192 == 0) device().clearPackets();
}

void BM_MidiOutputPlay(benchmark::State& state) {
  device();
  MidiOutput out(0, 1);
  int sent = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(out.play(0, 60, 100));
    drainNow(sent);
  }
  device().clearPackets();
  state.SetItemsProcessed(state.iterations());
}

void BM_BareWriteOfThePackets(benchmark::State& state) {
  device();
  MidiOutput out(0, 1);  // holds the device open
  const int fd = Sequencer_linux::getFd();
  const unsigned char packets[12] = {5, 0x90, 0, 0, 5, 60, 0, 0, 5, 100, 0, 0};
  int sent = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(::write(fd, packets, sizeof packets));
    drainNow(sent);
  }
  device().clearPackets();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_MidiOutputPlay);
BENCHMARK(BM_BareWriteOfThePackets);
