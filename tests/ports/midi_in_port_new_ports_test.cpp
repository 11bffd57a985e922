// Input ports a rebuilt database lists after the reader started: the
// reader's tables take them up in the room they were made with, while input
// on the ports there before goes on. The virtual sequencer lists a fixed set
// of ports, so a second one with more ports takes its place, as a device
// with a port plugged in would answer the next build of the database.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MidiInPort_linux.h"
#include "Sequencer_linux.h"
#include "VirtualSequencer.h"

namespace {

using Clock = std::chrono::steady_clock;

VirtualSequencer::Config portsNamed(int count) {
  VirtualSequencer::Config config;
  for (int i = 0; i < count; ++i) config.midiPorts.push_back("Port " + std::to_string(i));
  return config;
}

// Waits, within a generous limit, for the port to count at least count.
int waitForCount(MidiInPort_linux& port, int count) {
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (port.getCount() < count && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return port.getCount();
}

// The database built again on the device that is installed now, the shared
// descriptor opened on it, as a program does when the device's ports change.
void rebuildOn(MidiInPort_linux& open) {
  open.closeAll();
  Sequencer_linux::rebuildInfoDatabase();
  ASSERT_TRUE(open.open());
}

TEST(MidiInPortNewPorts, APortListedWhileInputRunsDeliversWhatItReceives) {
  VirtualSequencer before(portsNamed(2));
  before.install();
  MidiInPort_linux first(0, 1);
  ASSERT_EQ(MidiInPort_linux::getNumPorts(), 2);

  VirtualSequencer after(portsNamed(4));
  after.install();
  rebuildOn(first);
  // A flood on the first port while the tables grow under the reader.
  constexpr int kFlood = 300;
  std::thread sender([&] {
    const unsigned char key[] = {0x90, 60, 1};
    for (int i = 0; i < kFlood; ++i) {
      EXPECT_TRUE(after.inject(0, key, 3));
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(MidiInPort_linux::getNumPorts(), 4);
  EXPECT_STREQ(MidiInPort_linux::getName(3), "Port 3 (MIDI In)");
  MidiInPort_linux added(3, 1);
  EXPECT_EQ(added.setTrace(0), 0) << "the new port has its switches";
  EXPECT_EQ(added.getBufferSize(), 1024);
  const unsigned char note[] = {0x93, 64, 99};
  EXPECT_TRUE(after.inject(3, note, 3));
  const int arrived = waitForCount(added, 1);
  sender.join();
  ASSERT_EQ(arrived, 1);
  const MidiMessage got = added.extract();
  EXPECT_EQ(got.data[0], 0x93);
  EXPECT_EQ(got.data[1], 64);
  EXPECT_EQ(got.data[2], 99);
  EXPECT_EQ(waitForCount(first, kFlood), kFlood);
  EXPECT_EQ(first.getLostCount(), 0);
  EXPECT_EQ(added.getCount(), 0) << "nothing of the first port's flood";
}

// The tables hold room for 32 devices (the most the ALSA sequencer lists):
// a port past that stays without input, as a port beyond the tables always
// was, and the ports within it work.
TEST(MidiInPortNewPorts, PortsPastTheTablesRoomStayWithoutInput) {
  VirtualSequencer before(portsNamed(1));
  before.install();
  MidiInPort_linux first(0, 1);
  VirtualSequencer after(portsNamed(40));
  after.install();
  rebuildOn(first);
  ASSERT_EQ(MidiInPort_linux::getNumPorts(), 40);
  MidiInPort_linux last(31, 1);
  MidiInPort_linux beyond(35, 1);
  const unsigned char note[] = {0x91, 50, 60};
  ASSERT_TRUE(after.inject(35, note, 3));
  ASSERT_TRUE(after.inject(31, note, 3));
  ASSERT_EQ(waitForCount(last, 1), 1);
  EXPECT_EQ(beyond.getCount(), 0);
  EXPECT_EQ(beyond.getBufferSize(), 0);
  EXPECT_EQ(beyond.setTrace(1), -1);
}

}  // namespace
