// The input tests' machine: one virtual sequencer with three MIDI ports for
// the whole test program, and one input port object kept alive throughout,
// so that the class tables and the reader thread (which starts once per
// process) outlive every test. Each test starts with the devices reset:
// queues empty with 1024 places, not paused, traces off, slots cleared and
// the next slot 0, the device open and loopback off.
//
// Device 2 is the fixture's own: settle() sends a message through it and
// waits for it, so everything injected before has been handled by then.
#ifndef TAMBLO_TEST_INPUT_FIXTURE_H
#define TAMBLO_TEST_INPUT_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "ChildProcess.h"
#include "MidiInPort_linux.h"
#include "VirtualSequencer.h"

namespace tamblo::test {

class InputFixture : public ::testing::Test {
 public:
  static constexpr int kSyncDevice = 2;

  static VirtualSequencer& device();

 protected:
  void SetUp() override;
  void TearDown() override;

  // One input event of the device, as the kernel would deliver it.
  static void inject(int device, const std::vector<unsigned char>& bytes);
  // Raw packets, without the time mark inject puts first.
  static void injectPackets(const std::vector<std::vector<unsigned char>>& packets);
  // Returns once the reader has handled everything injected before.
  static void settle();
  // Waits (within a generous limit) until the port counts at least count
  // messages, and returns what it counts then.
  static int waitForCount(MidiInPort_linux& port, int count);
  // Takes everything waiting on the port.
  static std::vector<MidiMessage> takeAll(MidiInPort_linux& port);
};

}  // namespace tamblo::test

#endif
