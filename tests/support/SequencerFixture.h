// A real virtual sequencer installed for each test, and the helpers the
// device tests share. The library's process-wide device state is reset
// around every test, so tests may run in one process in any order.
#ifndef TAMBLO_TEST_SEQUENCER_FIXTURE_H
#define TAMBLO_TEST_SEQUENCER_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HexText.h"
#include "VirtualSequencer.h"

namespace tamblo::test {

using Bytes = std::vector<unsigned char>;

// One MIDI port and two synthesizers: the machine the device layer's own
// examples talk about.
VirtualSequencer::Config oneMidiTwoSynths();

// Packet bytes as written, one vector per packet.
std::vector<Bytes> packetBytes(const std::vector<VirtualSequencer::Packet>& packets);

// The library's output port a decoded packet of seq went to, by the
// library's numbering (MIDI ports first, then synthesizers); -1 for none.
int outputPortOf(const VirtualSequencer& seq, const VirtualSequencer::Decoded& decoded);

// Clears what earlier tests left in the library's shared device state.
void resetSequencerState();

// Runs body in a child process that makes its own virtual sequencer of the
// configuration and installs it. A process that makes no thread of its own
// forks its children as single-threaded processes, which may start threads
// (the input reader) even under the thread sanitizer.
ChildResult runWithOwnSequencer(const VirtualSequencer::Config& config,
                                const std::function<void(VirtualSequencer&)>& body);

class SequencerFixture : public ::testing::Test {
 protected:
  virtual VirtualSequencer::Config config() { return oneMidiTwoSynths(); }

  void SetUp() override;
  void TearDown() override;

  // Packets written since the last call.
  std::vector<Bytes> takePackets();

  // Runs body in a child process that uses this fixture's virtual sequencer.
  ChildResult inChild(const std::function<void()>& body);

  std::unique_ptr<VirtualSequencer> seq;
};

}  // namespace tamblo::test

#endif
