// Port objects of every class, the pair and the device layer under them,
// made, copied, assigned and destroyed by sixteen threads at once while one
// input port lives (the fixture's): the class tables are made, grown and
// freed by one thread at a time, so no count is lost, nothing is freed
// twice, and afterwards the living port still receives and the device still
// takes what is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "InputFixture.h"
#include "MidiInPort_unsupported.h"
#include "MidiOutPort_linux.h"
#include "MidiOutPort_unsupported.h"
#include "MidiPort.h"

using namespace tamblo::test;

namespace {

constexpr int kThreads = 16;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kRounds = 100;
#else
constexpr int kRounds = 500;
#endif

// Runs body(thread) on kThreads threads that all start at once.
template <class Body>
void onThreads(Body body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ready, &body, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// What the threads below add to the object counts of an input port: perRound
// per round for each thread that uses it.
std::vector<int> expectedGain(int ports, int perRound) {
  std::vector<int> gain(static_cast<size_t>(ports), 0);
  for (int t = 0; t < kThreads; ++t) gain[static_cast<size_t>(t % ports)] += perRound * kRounds;
  return gain;
}

class PortObjectThreadsTest : public InputFixture {};

TEST_F(PortObjectThreadsTest, DeviceBackedPortsFromSixteenThreads) {
  const int inputs = MidiInPort_linux::getNumPorts();
  const int outputs = MidiOutPort_linux::getNumPorts();
  ASSERT_EQ(inputs, 3);
  ASSERT_EQ(outputs, 4);
  std::vector<int> before(MidiInPort_linux::portObjectCount,
                          MidiInPort_linux::portObjectCount + inputs);

  onThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      MidiOutPort_linux out(t % outputs, round % 2);
      MidiOutPort_linux outCopy(out);
      MidiOutPort_linux other((t + 1) % outputs, 0);
      other = outCopy;
      MidiInPort_linux in(t % inputs, round % 2);
      MidiInPort_linux inCopy(in);
      MidiInPort_linux otherIn((t + 1) % inputs, 0);
      otherIn = inCopy;  // the other port loses the object it gained
      MidiPort pair(t % outputs, t % inputs);
      Sequencer_linux plain;
      Sequencer_linux plainCopy(plain);
    }
  });

  EXPECT_EQ(MidiOutPort_linux::objectCount, 0);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount, nullptr) << "the last output object freed them";
  EXPECT_EQ(MidiInPort_linux::objectCount, 1) << "the fixture's";
  EXPECT_EQ(Sequencer_linux::class_count, 1);
  const std::vector<int> gain = expectedGain(inputs, 4);
  for (int p = 0; p < inputs; ++p) {
    EXPECT_EQ(MidiInPort_linux::portObjectCount[p] - before[static_cast<size_t>(p)],
              gain[static_cast<size_t>(p)])
        << "input port " << p;
  }

  // The living port and the device work on.
  MidiInPort_linux in(0, 1);
  inject(0, {0x90, 60, 100});
  ASSERT_EQ(waitForCount(in, 1), 1);
  EXPECT_EQ(in.extract().data[1], 60);
  MidiOutPort_linux out(0, 1);
  device().clearPackets();
  EXPECT_EQ(out.rawsend(0x80, 60, 0), 1);
  EXPECT_EQ(device().packetCount(), 3);
}

TEST(PortObjectThreads, InactivePortsFromSixteenThreads) {
  // One input object lives, so its tables stay and their counts can be
  // checked; the output tables come and go with the threads' objects.
  MidiInPort_unsupported living(0, 1);
  const int inputs = MidiInPort_unsupported::getNumPorts();
  const int outputs = MidiOutPort_unsupported(0, 0).getNumPorts();
  std::vector<int> before(MidiInPort_unsupported::portObjectCount,
                          MidiInPort_unsupported::portObjectCount + inputs);

  onThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      MidiOutPort_unsupported out(t % outputs, round % 2);
      MidiOutPort_unsupported outCopy(out);
      MidiOutPort_unsupported other((t + 1) % outputs, 0);
      other = outCopy;
      MidiInPort_unsupported in(t % inputs, round % 2);
      MidiInPort_unsupported inCopy(in);
      MidiInPort_unsupported otherIn((t + 1) % inputs, 0);
      otherIn = inCopy;
    }
  });

  EXPECT_EQ(MidiOutPort_unsupported::objectCount, 0);
  EXPECT_EQ(MidiOutPort_unsupported::openQ, nullptr);
  EXPECT_EQ(MidiInPort_unsupported::objectCount, 1);
  const std::vector<int> gain = expectedGain(inputs, 3);
  for (int p = 0; p < inputs; ++p) {
    EXPECT_EQ(MidiInPort_unsupported::portObjectCount[p] - before[static_cast<size_t>(p)],
              gain[static_cast<size_t>(p)])
        << "input port " << p;
  }
  EXPECT_EQ(living.getPortStatus(), 1);
}

}  // namespace
