// MIDI input on a real Linux kernel: runs inside the machine of
// tests/vm/run-in-vm, where snd-seq-oss provides /dev/sequencer and
// snd-virmidi the MIDI ports. Bytes written into the rawmidi device of a
// virtual port reach the kernel's sequencer as input from that port; they
// must come out of MidiInPort_linux as messages, stamped after the kernel's
// time marks, while the reader thread sleeps between them.
//
//   oss_input_kernel_test [gtest options]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MidiInPort_linux.h"
#include "MidiMessageText.h"
#include "RawMidiPort.h"
#include "ThreadTimes.h"

using tamblo::test::Bytes;
using tamblo::test::texts;

namespace {

// The rawmidi device behind each OSS MIDI device, from /proc/asound/seq/oss
// ("midi I: [VirMIDI C-D] ALSA port ...").
std::vector<std::string> rawMidiDevices() {
  std::vector<std::string> paths;
  std::ifstream in("/proc/asound/seq/oss");
  const std::regex device(R"(^midi (\d+): \[VirMIDI (\d+)-(\d+)\] ALSA port)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, device)) {
      paths.push_back("/dev/snd/midiC" + m[2].str() + "D" + m[3].str());
    }
  }
  return paths;
}

const std::vector<std::string>& rawmidi() {
  static const std::vector<std::string> paths = rawMidiDevices();
  return paths;
}

// One input object for the whole program: the reader thread starts once.
std::unique_ptr<MidiInPort_linux>& keeper() {
  static std::unique_ptr<MidiInPort_linux> port;
  return port;
}

// Waits (generously) until the port counts count messages, then takes them.
std::vector<MidiMessage> take(MidiInPort_linux& port, int count) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (port.getCount() < count && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<MidiMessage> all;
  while (port.getCount() > 0) all.push_back(port.extract());
  return all;
}

class KernelInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keeper()) << "no input port";
    ASSERT_EQ(keeper()->getPortStatus(), 1) << "the shared device is not open";
    ASSERT_GE(rawmidi().size(), 2u) << "fewer than two virtual MIDI ports";
    for (int p = 0; p < MidiInPort_linux::getNumPorts(); ++p) {
      MidiInPort_linux port(p, 0);
      while (port.getCount() > 0) port.extract();
    }
  }
};

// The first test run: the first input event after the open starts the
// kernel's queue timer with a time mark of 0, which fixes the stamps' origin.
TEST_F(KernelInput, ANoteArrivesStampedFromTheFirstTimeMark) {
  MidiInPort_linux in(0, 1);
  // Long enough after the library's zero point that a stamp counted from
  // there could not pass for one counted from the time mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sinceLoading = static_cast<std::uint32_t>(MidiInPort_linux::midiTimer.getTime());
  tamblo::test::writeRawMidi(rawmidi()[0], {0x90, 60, 100});
  std::vector<MidiMessage> got = take(in, 1);
  ASSERT_EQ(texts(got), std::vector<std::string>{"90 60 100 0"});
  EXPECT_LT(got[0].time, 200u) << "the first stamp counts from the first time mark, not from "
                               << sinceLoading << " ms after loading";
}

TEST_F(KernelInput, RunningStatusAndChannelMessages) {
  MidiInPort_linux in(1, 1);
  tamblo::test::writeRawMidi(rawmidi()[1],
                             {0x91, 62, 90, 64, 91, 0x81, 62, 0, 0xD1, 5, 6, 0xC1, 7, 0xE1, 0, 64});
  EXPECT_EQ(texts(take(in, 7)),
            (std::vector<std::string>{"91 62 90 0", "91 64 91 0", "81 62 0 0", "d1 5 0 0",
                                      "d1 6 0 0", "c1 7 0 0", "e1 0 64 0"}));
}

TEST_F(KernelInput, SystemExclusiveLandsInItsSlot) {
  MidiInPort_linux in(0, 1);
  Bytes sysex = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
  tamblo::test::writeRawMidi(rawmidi()[0], sysex);
  std::vector<MidiMessage> got = take(in, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data[0], 0xF0);
  int slot = got[0].data[1];
  ASSERT_EQ(in.getSysexSize(slot), static_cast<int>(sysex.size()));
  EXPECT_EQ(Bytes(in.getSysex(slot), in.getSysex(slot) + sysex.size()), sysex);
}

// A note-on inside a system exclusive, from a real device. The kernel hands
// on a long one in pieces of 256 bytes as they fill and drops the piece
// under way when the note-on comes: the library gets a system exclusive
// without its end. That is dropped and counted, the note arrives, the
// process goes on. Two pieces and the rest stay well within the 1024
// events the kernel queues for its reader.
TEST_F(KernelInput, AStatusByteInsideASystemExclusiveEndsIt) {
  MidiInPort_linux in(0, 1);
  const long lost = in.getLostCount();
  const long dropped = in.getDroppedSysexCount();
  Bytes bytes = {0xF0, 0x7E, 0x01};
  bytes.resize(600, 0x11);
  bytes.insert(bytes.end(), {0x90, 0x40, 0x40, 0xF7});
  tamblo::test::writeRawMidi(rawmidi()[0], bytes);
  tamblo::test::writeRawMidi(rawmidi()[0], {0x80, 0x40, 0});
  EXPECT_EQ(texts(take(in, 2)), (std::vector<std::string>{"90 64 64 0", "80 64 0 0"}));
  EXPECT_EQ(in.getLostCount(), lost + 1);
  EXPECT_EQ(in.getDroppedSysexCount(), dropped + 1);
}

TEST_F(KernelInput, StampsFollowTheTimeBetweenEvents) {
  MidiInPort_linux in(0, 1);
  tamblo::test::writeRawMidi(rawmidi()[0], {0x92, 60, 100});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tamblo::test::writeRawMidi(rawmidi()[0], {0x82, 60, 0});
  std::vector<MidiMessage> got = take(in, 2);
  ASSERT_EQ(texts(got), (std::vector<std::string>{"92 60 100 0", "82 60 0 0"}));
  std::uint32_t apart = got[1].time - got[0].time;
  EXPECT_GE(apart, 250u);
  EXPECT_LT(apart, 5000u);
}

TEST_F(KernelInput, EachPortDeliversToItsOwnQueue) {
  MidiInPort_linux first(0, 1);
  MidiInPort_linux second(1, 1);
  tamblo::test::writeRawMidi(rawmidi()[1], {0xB3, 7, 99});
  tamblo::test::writeRawMidi(rawmidi()[0], {0xB4, 10, 64});
  EXPECT_EQ(texts(take(second, 1)), std::vector<std::string>{"b3 7 99 0"});
  EXPECT_EQ(texts(take(first, 1)), std::vector<std::string>{"b4 10 64 0"});
}

// The kernel's read never blocks; the reader waits in poll, so an idle
// second costs it next to nothing.
TEST_F(KernelInput, TheReaderThreadSleepsWithoutInput) {
  long reader = tamblo::test::threadNamed("tamblo input");
  ASSERT_GT(reader, 0) << "no thread named tamblo input";
  auto before = tamblo::test::threadProcessorTime(reader);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto used = tamblo::test::threadProcessorTime(reader) - before;
  EXPECT_LT(used.count(), 20000) << "microseconds of processor time in one idle second";
  // and it still reads afterwards
  MidiInPort_linux in(0, 1);
  tamblo::test::writeRawMidi(rawmidi()[0], {0x95, 1, 2});
  EXPECT_EQ(texts(take(in, 1)), std::vector<std::string>{"95 1 2 0"});
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  keeper() = std::make_unique<MidiInPort_linux>(0, 1);
  const int status = RUN_ALL_TESTS();
  keeper().reset();
  return status;
}
