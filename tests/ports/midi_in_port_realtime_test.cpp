// The reader thread's per-byte path is real-time: once its collector and
// slots have grown to the sizes that arrive, receiving allocates nothing.
// This executable counts the allocations the reader thread itself makes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <vector>

#include "AllocationCounter.h"
#include "InputFixture.h"

using namespace tamblo::test;

namespace {

class RealTimeInputTest : public InputFixture {};

std::vector<unsigned char> traffic(int sysexLength) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 200; ++i) {
    bytes.insert(bytes.end(), {0x90, static_cast<unsigned char>(i % 128), 100, 0xF8,
                               static_cast<unsigned char>(i % 128), 0, 0xD3, 7, 0xFE});
  }
  bytes.push_back(0xF0);
  for (int i = 0; i < sysexLength; ++i) bytes.push_back(static_cast<unsigned char>(i % 128));
  bytes.push_back(0xF7);
  return bytes;
}

TEST_F(RealTimeInputTest, ReceivingAllocatesNothingOnceGrown) {
  MidiInPort_linux in(0, 1);
  in.setBufferSize(4096);
  // Every slot of the rotation grows once to the largest message.
  for (int round = 0; round < 128; ++round) inject(0, traffic(600));
  settle();
  while (in.getCount() > 0) in.extract();

  watchThread(MidiInPort_linux::midiInThread);
  for (int round = 0; round < 200; ++round) {
    inject(0, traffic(round % 2 ? 600 : 10));
    if (round % 10 == 9) {
      settle();
      while (in.getCount() > 0) in.extract();
    }
  }
  settle();
  stopWatching();
  EXPECT_EQ(watchedAllocations(), 0);
}

}  // namespace
