// The cost of sending: one 4-byte write per byte to a MIDI port, one 8-byte
// write per message to a synthesizer, here against the virtual sequencer's
// socket (the kernel's device costs a system call per write the same way).
#include <benchmark/benchmark.h>

#include "MidiOutPort_linux.h"
#include "VirtualSequencer.h"

namespace {

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    auto* sequencer = new VirtualSequencer;  // 2 MIDI ports, then one synthesizer at port 2
    sequencer->install();
    return sequencer;
  }();
  return *made;
}

void sendNoteOns(benchmark::State& state, int port) {
  device();
  MidiOutPort_linux out(port, 1);
  int sent = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(out.rawsend(0x90, 60, 100));
    // Keep the recording small; amortised over many sends.
    if (++sent % 8192 == 0) device().clearPackets();
  }
  device().clearPackets();
  state.SetItemsProcessed(state.iterations());
}

void BM_NoteOnToMidiPort(benchmark::State& state) { sendNoteOns(state, 0); }
void BM_NoteOnToSynthesizer(benchmark::State& state) { sendNoteOns(state, 2); }

void BM_DecodeSynthesizerPacket(benchmark::State& state) {
  VirtualSequencer::Packet packet;
  packet.size = 8;
  const unsigned char bytes[8] = {0x92, 0, 0xE0, 2, 0, 0, 0x00, 0x20};
  for (int i = 0; i < 8; ++i) packet.bytes[i] = bytes[i];
  for (auto _ : state) benchmark::DoNotOptimize(device().decode(packet));
}

}  // namespace

BENCHMARK(BM_NoteOnToMidiPort);
BENCHMARK(BM_NoteOnToSynthesizer);
BENCHMARK(BM_DecodeSynthesizerPacket);
