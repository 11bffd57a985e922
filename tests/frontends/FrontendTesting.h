// Helpers of the front-end tests: the MIDI bytes that reached a port of the
// virtual sequencer, and a clock the tests set by hand.
#ifndef TAMBLO_TEST_FRONTEND_TESTING_H
#define TAMBLO_TEST_FRONTEND_TESTING_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ManualClock.h"
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"

namespace tamblo::test {

using Midi = std::vector<int>;

// The MIDI bytes written to one output port so far, in order, and forgets
// every packet written.
inline Midi takeMidi(VirtualSequencer& seq, int port = 0) {
  Midi bytes;
  for (const auto& packet : seq.packets()) {
    VirtualSequencer::Decoded d = seq.decode(packet);
    if (outputPortOf(seq, d) != port) continue;
    for (int i = 0; i < d.count; ++i) bytes.push_back(d.bytes[i]);
  }
  seq.clearPackets();
  return bytes;
}

// Messages laid end to end.
inline Midi concat(std::initializer_list<Midi> messages) {
  Midi all;
  for (const Midi& m : messages) all.insert(all.end(), m.begin(), m.end());
  return all;
}

// Two MIDI ports whose output comes back as their input, and a synthesizer.
inline VirtualSequencer::Config loopedPorts() {
  VirtualSequencer::Config config;
  config.midiPorts = {"Loop A", "Loop B"};
  config.synths = {{"Synth", 0, 1}};
  config.loopback = true;
  return config;
}

// The reader thread starts once in a process, so each test that makes
// input ports runs in a child process of its own, on a virtual sequencer of
// its own. Failures inside are printed by the child and fail the test here.
// The fixture below makes no virtual sequencer in the parent, which thus has
// no thread of its own when it forks (the thread sanitizer requires that).
inline void inOwnProcess(const VirtualSequencer::Config& config,
                         const std::function<void(VirtualSequencer&)>& body) {
  ChildResult result = runInChild([&] {
    VirtualSequencer own(config);
    own.install();
    body(own);
    std::cout << (::testing::Test::HasFailure() ? "\n[child failed]" : "\n[child passed]");
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_NE(result.out.find("[child passed]"), std::string::npos) << result;
}

class OwnProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TAMBLO_SEQUENCER");
    resetSequencerState();
  }
  void TearDown() override { resetSequencerState(); }
};

// Waits, within generous bounds, until count() reaches n; true if it did.
inline bool waitFor(const std::function<int()>& count, int n) {
  for (int i = 0; i < 20000 && count() < n; ++i) ::usleep(500);
  return count() >= n;
}

inline bool inject(VirtualSequencer& seq, int device, std::initializer_list<int> bytes) {
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  return seq.inject(device, data.data(), static_cast<int>(data.size()));
}

}  // namespace tamblo::test

#endif
