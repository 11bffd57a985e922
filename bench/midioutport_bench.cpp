// The cost of sending: one write of a 4-byte packet per byte to a MIDI port,
// one 8-byte write per message to a synthesizer, here against the virtual
// sequencer's socket (the kernel's device costs a system call per write the
// same way).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include "MidiOutPort_linux.h"
#include "Sequencer_linux.h"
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

// References: the note-on's three packets written bare on the same
// descriptor, in one write (what a send does) and in three.
void barePackets(benchmark::State& state, bool oneWrite) {
  device();
  MidiOutPort_linux out(0, 1);  // holds the device open
  const int fd = Sequencer_linux::getFd();
  const unsigned char packets[12] = {5, 0x90, 0, 0, 5, 60, 0, 0, 5, 100, 0, 0};
  int sent = 0;
  for (auto _ : state) {
    if (oneWrite) {
      benchmark::DoNotOptimize(::write(fd, packets, sizeof packets));
    } else {
      for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(::write(fd, packets + 4 * i, 4));
    }
    if (++sent % 8192 == 0) device().clearPackets();
  }
  device().clearPackets();
  state.SetItemsProcessed(state.iterations());
}

void BM_BareOneWriteOfThreePackets(benchmark::State& state) { barePackets(state, true); }
void BM_BareThreeWritesOfAPacket(benchmark::State& state) { barePackets(state, false); }

void BM_DecodeSynthesizerPacket(benchmark::State& state) {
  VirtualSequencer::Packet packet;
  packet.size = 8;
  const unsigned char bytes[8] = {0x92, 0, 0xE0, 2, 0, 0, 0x00, 0x20};
  for (int i = 0; i < 8; ++i) packet.bytes[i] = bytes[i];
  for (auto _ : state) benchmark::DoNotOptimize(device().decode(packet));
}

}  // namespace

BENCHMARK(BM_BareOneWriteOfThreePackets);
BENCHMARK(BM_BareThreeWritesOfAPacket);
BENCHMARK(BM_NoteOnToMidiPort);
BENCHMARK(BM_NoteOnToSynthesizer);
BENCHMARK(BM_DecodeSynthesizerPacket);
