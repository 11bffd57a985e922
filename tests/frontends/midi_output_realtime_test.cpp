// The front-end's sends are a real-time path too: with recording off, a
// channel message, a raw send or a parameter message allocates nothing and
// makes no system call but the device write. The allocations counted are the
// calling thread's own (the virtual sequencer's thread records as it likes).
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "AllocationCounter.h"
#include "MidiOutput.h"
#include "SequencerFixture.h"
#include "SystemCallFilter.h"

using namespace tamblo::test;

namespace {

class MidiOutputRealTimeTest : public SequencerFixture {};

// Every kind of send once; returns how many were accepted.
int sendMix(MidiOutput& midi, MidiOutput& synth, int rounds) {
  unsigned char sysex[] = {0xF0, 0x43, 0x10, 0xF7};
  int accepted = 0;
  for (int i = 0; i < rounds; ++i) {
    accepted += midi.play(0, 60, 100);
    accepted += midi.off(1, 60, 0);
    accepted += midi.cont(2, 7, 100);
    accepted += midi.pc(3, 5);
    accepted += midi.pw(4, 8192);
    accepted += midi.pw(4, 0.25);
    accepted += midi.sustain(5, 1);
    accepted += midi.send(0xF8);
    accepted += midi.sysex(sysex, 4);
    accepted += midi.pbRange(6, 2 + i % 2);  // alternates the selection
    accepted += midi.NRPN_attack(6, 0.5);
    accepted += midi.NRPN_drumPan(38, i);
    accepted += synth.play(0, 60, 100);
    accepted += synth.RPN(1, 0, 0, 2, 0);
  }
  return accepted;
}

TEST_F(MidiOutputRealTimeTest, SendsAllocateNothing) {
  MidiOutput midi(0, 1);
  MidiOutput synth(1, 1);
  long before = allocationsOnThisThread();
  EXPECT_EQ(sendMix(midi, synth, 50), 50 * 14);
  EXPECT_EQ(allocationsOnThisThread() - before, 0);
}

TEST_F(MidiOutputRealTimeTest, SendsMakeNoSystemCallButTheDeviceWrite) {
  if (sanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  auto result = inChild([] {
    MidiOutput midi(0, 1);
    MidiOutput synth(1, 1);
    if (!allowOnlyWrites()) {
      std::cout << "no filter";
      return;
    }
    // Few enough packets for the socket to hold: a forked child has no
    // thread of the virtual sequencer emptying it.
    int accepted = sendMix(midi, synth, 3);
    ::syscall(SYS_getpid);  // shows that the filter works
    const std::string report = std::to_string(accepted) + " accepted, refused:" + refusedCalls();
    ssize_t ignored = ::write(1, report.data(), report.size());
    (void)ignored;
  });
  if (result.out == "no filter") GTEST_SKIP() << "system call filters are not available here";
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "42 accepted, refused: " + std::to_string(SYS_getpid));
}

}  // namespace
