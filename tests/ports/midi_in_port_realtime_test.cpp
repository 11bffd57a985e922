// The reader thread's per-byte path is real-time: once its collector and
// slots have grown to the sizes that arrive, receiving allocates nothing.
// This executable counts the allocations the reader thread itself makes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "InputFixture.h"

namespace {
std::atomic<long> readerAllocations{0};
std::atomic<bool> counting{false};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed) &&
      pthread_equal(pthread_self(), MidiInPort_linux::midiInThread)) {
    readerAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
// Out of line, so the compiler does not pair a free with a new it can see.
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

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

  counting = true;
  for (int round = 0; round < 200; ++round) {
    inject(0, traffic(round % 2 ? 600 : 10));
    if (round % 10 == 9) {
      settle();
      while (in.getCount() > 0) in.extract();
    }
  }
  settle();
  counting = false;
  EXPECT_EQ(readerAllocations.load(), 0);
}

}  // namespace
