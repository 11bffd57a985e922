// The front-ends made and destroyed by sixteen threads at once while one
// input port lives (the fixture's): MidiOutput's parameter tables, like the
// port tables under it, are made and freed by one thread at a time, and a
// parameter sent afterwards is selected and sent as usual.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "InputFixture.h"
#include "MidiIO.h"
#include "MidiInput.h"
#include "MidiOutput.h"

using namespace tamblo::test;

namespace {

constexpr int kThreads = 16;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 50;
#else
constexpr int kRounds = 300;
#endif

class FrontendObjectThreadsTest : public InputFixture {};

TEST_F(FrontendObjectThreadsTest, SixteenThreadsMakeAndDestroyFrontEnds) {
  const int inputs = MidiInPort_linux::getNumPorts();
  const int outputs = MidiOutPort_linux::getNumPorts();
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ready, t, inputs, outputs] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        MidiOutput out(t % outputs, 0);
        MidiInput in(t % inputs, 0);
        MidiIO both((t + 1) % outputs, (t + 1) % inputs);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(MidiOutput::objectCount, 0);
  EXPECT_EQ(MidiOutput::rpn_msb_status, nullptr);
  EXPECT_EQ(MidiOutput::rpn_lsb_status, nullptr);
  EXPECT_EQ(MidiOutPort_linux::objectCount, 0);
  EXPECT_EQ(MidiInPort_linux::objectCount, 1) << "the fixture's";

  MidiOutput out(0, 1);
  device().clearPackets();
  EXPECT_EQ(out.RPN(0, 0, 0, 2), 1);
  // Selected (two controllers) and set (one): three messages of three bytes.
  EXPECT_EQ(device().packetCount(), 9);
  EXPECT_EQ(out.RPN(0, 0, 0, 3), 1);
  EXPECT_EQ(device().packetCount(), 12) << "selected already: the value alone";
}

}  // namespace
