// A clock the test moves by hand: while the object lives, every SigTimer
// reads a counter that only advance changes, at cyclesPerMs cycles a
// millisecond (1000 unless given); the real counter and rate come back when
// the object goes.
#ifndef TAMBLO_TEST_MANUAL_CLOCK_H
#define TAMBLO_TEST_MANUAL_CLOCK_H

#include <cmath>
#include <cstdint>

#include "SigTimer.h"
#include "foundation/SigTimerHook.h"

namespace tamblo::test {

class ManualClock {
 public:
  // The counter starts at start cycles.
  explicit ManualClock(std::int64_t start = 1'000'000'000, std::int64_t cyclesPerMs = 1000)
      : savedSpeed(SigTimer::getCpuSpeed()), perMs(cyclesPerMs), cycles(start) {
    detail::setFakeClockCycles(cycles);
    SigTimer::setCpuSpeed(perMs * 1000);
  }
  ~ManualClock() {
    detail::clearFakeClockCycles();
    if (savedSpeed > 0) SigTimer::setCpuSpeed(savedSpeed);
  }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Both allocate nothing and make no system call, for the real-time tests.
  void advance(double milliseconds) {
    advanceCycles(static_cast<std::int64_t>(std::llround(milliseconds * perMs)));
  }
  void advanceCycles(std::int64_t count) {
    cycles += count;
    detail::setFakeClockCycles(cycles);
  }

 private:
  std::int64_t savedSpeed;
  std::int64_t perMs;
  std::int64_t cycles;
};

}  // namespace tamblo::test

#endif
