// Helpers of the front-end tests: the MIDI bytes that reached a port of the
// virtual sequencer, and a clock the tests set by hand.
#ifndef TAMBLO_TEST_FRONTEND_TESTING_H
#define TAMBLO_TEST_FRONTEND_TESTING_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "SequencerFixture.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"
#include "foundation/SigTimerHook.h"

namespace tamblo::test {

using Midi = std::vector<int>;

// The MIDI bytes written to one output port so far, in order, and forgets
// every packet written.
inline Midi takeMidi(VirtualSequencer& seq, int port = 0) {
  Midi bytes;
  for (const auto& packet : seq.packets()) {
    VirtualSequencer::Decoded d = seq.decode(packet);
    if (d.port != port) continue;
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

// Every SigTimer reads a counter the test moves, at 1000 cycles a
// millisecond; the real counter and rate come back when the object goes.
class ManualClock {
 public:
  ManualClock() : savedSpeed(SigTimer::getCpuSpeed()) {
    detail::setFakeClockCycles(cycles);
    SigTimer::setCpuSpeed(1'000'000);
  }
  ~ManualClock() {
    detail::clearFakeClockCycles();
    if (savedSpeed > 0) SigTimer::setCpuSpeed(savedSpeed);
  }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  void advance(int milliseconds) {
    cycles += std::int64_t{milliseconds} * 1000;
    detail::setFakeClockCycles(cycles);
  }

 private:
  std::int64_t savedSpeed;
  std::int64_t cycles = 1'000'000'000;
};

}  // namespace tamblo::test

#endif
