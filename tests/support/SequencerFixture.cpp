/*
 * Surrounds each test with a reset of the library's static device state and a fresh virtual
 * sequencer. SetUp resets, then builds the device from config() and installs it; TearDown resets
 * first, which closes the library's side, and then destroys the device. runWithOwnSequencer
 * follows the same order inside a child process.
 */
#include "SequencerFixture.h"

#include <cstdlib>

#include "MidiOutPort_linux.h"
#include "Sequencer_linux.h"

namespace tamblo::test {

VirtualSequencer::Config oneMidiTwoSynths() {
  VirtualSequencer::Config config;
  config.midiPorts = {"Test MIDI"};
  config.synths = {{"Test OPL", 0, 1}, {"Test Wave", 1, 0}};
  return config;
}

std::vector<Bytes> packetBytes(const std::vector<VirtualSequencer::Packet>& packets) {
  std::vector<Bytes> result;
  for (const auto& packet : packets) result.emplace_back(packet.bytes, packet.bytes + packet.size);
  return result;
}

// With one MIDI port and two synthesizers, MIDI device 0 is port 0, and synthesizer 1 is port 1 +
// 1 = 2.
int outputPortOf(const VirtualSequencer& seq, const VirtualSequencer::Decoded& decoded) {
  switch (decoded.target) {
    case VirtualSequencer::Decoded::MidiPort:
      return decoded.device;
    case VirtualSequencer::Decoded::Synth:
      return static_cast<int>(seq.config().midiPorts.size()) + decoded.device;
    default:
      return -1;
  }
}

void resetSequencerState() {
  Sequencer_linux::close();
  // The database is dropped only when no port object is counted any more.
  if (Sequencer_linux::class_count == 0) Sequencer_linux::removeInfoDatabase();
  Sequencer_linux::sequencer = "/dev/sequencer";
  // Forgets a synthesizer message left half built, whose bytes would otherwise run into the next
  // test's first message.
  Sequencer_linux::synth_message_bytes_expected = 0;
  Sequencer_linux::synth_message_buffer_count = 0;
  MidiOutPort_linux::channelOffset = 0;
}

ChildResult runWithOwnSequencer(const VirtualSequencer::Config& config,
                                const std::function<void(VirtualSequencer&)>& body) {
  return runInChild([&] {
    unsetenv("TAMBLO_SEQUENCER");
    resetSequencerState();
    VirtualSequencer device(config);
    device.install();
    body(device);
  });
}

void SequencerFixture::SetUp() {
  unsetenv("TAMBLO_SEQUENCER");
  resetSequencerState();
  seq = std::make_unique<VirtualSequencer>(config());
  seq->install();
}

void SequencerFixture::TearDown() {
  // Checked before the reset, which keeps the database while objects remain.
  EXPECT_EQ(Sequencer_linux::class_count, 0) << "a test left port objects alive";
  resetSequencerState();
  seq.reset();
}

std::vector<Bytes> SequencerFixture::takePackets() {
  auto packets = seq->packets();
  seq->clearPackets();
  return packetBytes(packets);
}

ChildResult SequencerFixture::inChild(const std::function<void()>& body) {
  return runInChild(body);
}

}  // namespace tamblo::test
