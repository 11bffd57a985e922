// Sending is a real-time path: once a port exists, no send allocates. This
// executable counts the allocations of the calling thread itself (the virtual
// sequencer's own thread records packets and allocates as it likes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"

namespace {
thread_local long allocationsOnThisThread = 0;
}

void* operator new(std::size_t size) {
  ++allocationsOnThisThread;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

using namespace tamblo::test;

namespace {

class RealTimeSendTest : public SequencerFixture {};

TEST_F(RealTimeSendTest, SendsToMidiPortsAndSynthesizersAllocateNothing) {
  MidiOutPort_linux midi(0, 1);
  MidiOutPort_linux synth(1, 1);
  const unsigned char sysex[] = {0xF0, 0x43, 0x10, 0xF7};
  const unsigned char control[] = {0xB0, 7, 100};
  long before = allocationsOnThisThread;
  for (int i = 0; i < 100; ++i) {
    midi.rawsend(0x90, 60, 100);
    midi.rawsend(0xF8);
    midi.rawsend(0xC0, 1);
    midi.sysex(sysex, 4);
    synth.rawsend(0x90, 60, 100);
    synth.rawsend(0xE0, 0, 64);
    synth.rawsend(control, 3);
  }
  EXPECT_EQ(allocationsOnThisThread - before, 0);
  EXPECT_EQ(seq->packetCount(), 100 * (3 + 1 + 2 + 4 + 3));
}

}  // namespace
