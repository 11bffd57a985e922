// Sending is a real-time path: once a port exists, no send allocates and
// none makes a system call other than the device write. This executable
// counts the allocations of the calling thread itself (the virtual
// sequencer's own thread records packets and allocates as it likes).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"
#include "Sequencer_linux.h"
#include "SystemCallFilter.h"

using namespace tamblo::test;

namespace {

class RealTimeSendTest : public SequencerFixture {};

// Returns how many of the sends were accepted.
int sendMix(MidiOutPort_linux& midi, MidiOutPort_linux& synth, int rounds) {
  const unsigned char sysex[] = {0xF0, 0x43, 0x10, 0xF7};
  const unsigned char control[] = {0xB0, 7, 100};
  int accepted = 0;
  for (int i = 0; i < rounds; ++i) {
    accepted += midi.rawsend(0x90, 60, 100);
    accepted += midi.rawsend(0xF8);
    accepted += midi.rawsend(0xC0, 1);
    accepted += midi.sysex(sysex, 4);
    accepted += synth.rawsend(0x90, 60, 100);
    accepted += synth.rawsend(0xE0, 0, 64);
    accepted += synth.rawsend(control, 3);
  }
  return accepted;
}

constexpr int kPacketsPerRound = 3 + 1 + 2 + 4 + 3;

TEST_F(RealTimeSendTest, SendsToMidiPortsAndSynthesizersAllocateNothing) {
  MidiOutPort_linux midi(0, 1);
  MidiOutPort_linux synth(1, 1);
  long before = allocationsOnThisThread();
  sendMix(midi, synth, 100);
  EXPECT_EQ(allocationsOnThisThread() - before, 0);
  EXPECT_EQ(seq->packetCount(), 100 * kPacketsPerRound);
}

// The sends run on a thread of this process, the path programs take: the
// virtual sequencer's own thread empties the socket meanwhile.
TEST_F(RealTimeSendTest, SendsMakeNoSystemCallButTheDeviceWrite) {
  if (sanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  MidiOutPort_linux midi(0, 1);
  MidiOutPort_linux synth(1, 1);
  const int fd = Sequencer_linux::getFd();
  bool filtered = false;
  int accepted = 0;
  int refusedInSends = 0;
  int refusedInAll = 0;
  refusedCount = 0;
  std::thread sender([&] {
    std::free(std::malloc(64));  // the thread's memory arena, before the filter
    if (!allowOnlyDeviceWrites(fd)) return;
    filtered = true;
    accepted = sendMix(midi, synth, 100);
    refusedInSends = refusedCount;
    ::syscall(SYS_getpid);  // shows that the filter works
    int other = 1;          // standard output: not the device
    ssize_t ignored = ::write(other, "", 0);
    (void)ignored;
    refusedInAll = refusedCount;  // the thread's end refuses more
  });
  sender.join();
  if (!filtered) GTEST_SKIP() << "system call filters are not available here";
  EXPECT_EQ(accepted, 100 * 7);
  EXPECT_EQ(refusedInSends, 0) << "first refused: " << refusedNumbers[0];
  ASSERT_EQ(refusedInAll, 2);
  EXPECT_EQ(refusedNumbers[0], SYS_getpid);
  EXPECT_EQ(refusedNumbers[1], SYS_write);
  EXPECT_EQ(seq->packetCount(), 100 * kPacketsPerRound);
}

// A message to a MIDI port is one write of all its packets (so the device
// never holds half a message between two calls); system exclusive messages
// of more than 256 bytes take a write per 256. Synthesizers get their one
// 8-byte packet per message as before.
TEST_F(RealTimeSendTest, EachMessageIsOneWrite) {
  if (sanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  MidiOutPort_linux midi(0, 1);
  MidiOutPort_linux synth(1, 1);
  unsigned char longSysex[600];
  longSysex[0] = 0xF0;
  for (int i = 1; i < 599; ++i) longSysex[i] = static_cast<unsigned char>(i & 0x7F);
  longSysex[599] = 0xF7;
  const unsigned char shortSysex[] = {0xF0, 0x43, 0x10, 0xF7};
  const unsigned char control[] = {0xB0, 7, 100};
  struct Case {
    const char* what;
    std::function<int()> send;
    std::vector<long> writes;
  };
  const Case cases[] = {
      {"note on", [&] { return midi.rawsend(0x90, 60, 100); }, {12}},
      {"program change", [&] { return midi.rawsend(0xC0, 1); }, {8}},
      {"clock", [&] { return midi.rawsend(0xF8); }, {4}},
      {"bytes", [&] { return midi.rawsend(control, 3); }, {12}},
      {"short sysex", [&] { return midi.sysex(shortSysex, 4); }, {16}},
      {"long sysex", [&] { return midi.sysex(longSysex, 600); }, {1024, 1024, 352}},
      {"one byte", [&] { return Sequencer_linux::write(0, 0xFE); }, {4}},
      {"synthesizer note", [&] { return synth.rawsend(0x90, 60, 100); }, {8}},
      {"synthesizer bytes", [&] { return synth.rawsend(control, 3); }, {8}},
  };
  const int fd = Sequencer_linux::getFd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool trapped = false;
    int accepted = 0;
    std::vector<long> writes;
    std::thread sender([&] {
      if (!trapDeviceWrites(fd)) return;
      trapped = true;
      trappedWriteCount = 0;
      accepted = c.send();
      for (int i = 0; i < trappedWriteCount && i < 64; ++i)
        writes.push_back(long{trappedWriteSizes[i]});
    });
    sender.join();
    if (!trapped) GTEST_SKIP() << "system call filters are not available here";
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(writes, c.writes);
  }
  EXPECT_EQ(seq->packetCount(), 0);  // nothing was really written
}

}  // namespace
