// A port that appears on a real kernel's ALSA sequencer while the reader
// thread runs: the kernel's own "Midi Through" client, loaded once input on
// a virtual MIDI port is under way. After ALSA announces it, the list is
// built again while input keeps coming on the first port, and an input port
// object set to the new port receives what aplaymidi plays into it. The
// thread sanitizer tree runs it too: the rebuild meets the reader and the
// ALSA device's own thread here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AlsaPeers.h"
#include "AlsaSequencer.h"
#include "MidiInPort_linux.h"
#include "Sequencer_linux.h"

using tamblo::test::Bytes;
using namespace tamblo::test::alsa_peers;

namespace {

TEST(AlsaNewPorts, AKernelPortThatAppearsWhileInputRunsIsReadFrom) {
  // Loaded at boot, out again before the library lists anything.
  runProgram({"rmmod", "snd_seq_dummy"});
  MidiInPort_linux first(0, 1);
  ASSERT_STREQ(first.getName(), "VirMIDI 0-0 (MIDI In)");
  const int listed = MidiInPort_linux::getNumPorts();
  ASSERT_EQ(portNamed("Midi Through Port-0"), -1);

  const long changes = AlsaSequencer::portChanges();
  runProgram({"insmod", "/vm/modules/snd-seq-dummy.ko"});
  ASSERT_TRUE(waitUntil([&] { return AlsaSequencer::portChanges() > changes; }));

  // Notes into the first port all the while the list is built again.
  constexpr int kFlood = 300;
  std::string flood;
  for (int i = 0; i < kFlood; ++i) flood += i % 2 ? "80 3C 00 " : "90 3C 40 ";
  Program sender({"amidi", "-p", "hw:0,0", "-S", flood}, "/tmp/amidi.out");
  Sequencer_linux::rebuildInfoDatabase();
  const int through = portNamed("Midi Through Port-0");
  ASSERT_EQ(through, listed) << "after every port listed before";
  MidiInPort_linux added(through, 1);
  EXPECT_EQ(AlsaSequencer::connectionFailure(), "");
  AlsaSequencer::Address address;
  ASSERT_TRUE(AlsaSequencer::address(through, true, address));

  writeFile("/tmp/new-port.mid", midiFile({0x00, 0x90, 67, 100, 0x30, 0x80, 67, 0, 0x00, 0x91, 69,
                                           90, 0x30, 0x81, 69, 0}));
  runProgram({"aplaymidi", "-p",
              std::to_string(address.client) + ":" + std::to_string(address.port),
              "/tmp/new-port.mid"});
  const std::vector<MidiMessage> got = receive(added, 4);
  ASSERT_EQ(got.size(), 4u);
  const int want[4][3] = {{0x90, 67, 100}, {0x80, 67, 0}, {0x91, 69, 90}, {0x81, 69, 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].data[0], want[i][0]) << i;
    EXPECT_EQ(got[i].data[1], want[i][1]) << i;
    EXPECT_EQ(got[i].data[2], want[i][2]) << i;
  }
  EXPECT_EQ(sender.wait(), 0) << sender.output();
  EXPECT_EQ(receive(first, kFlood).size(), static_cast<size_t>(kFlood));
  EXPECT_EQ(first.getLostCount(), 0);
  EXPECT_EQ(added.getCount(), 0) << "nothing of the first port's notes";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!alsaSequencerHere("alsa_new_ports_kernel_test")) return 1;
  AlsaSequencer::install();
  return RUN_ALL_TESTS();
}
