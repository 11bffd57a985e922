// A clock the test moves by hand: while the object lives, every SigTimer
// reads a counter that only advance changes, at kCyclesPerMs cycles a
// millisecond; the real counter and rate come back when the object goes.
#ifndef TAMBLO_TEST_MANUAL_CLOCK_H
#define TAMBLO_TEST_MANUAL_CLOCK_H

#include <cmath>
#include <cstdint>

#include "SigTimer.h"
#include "foundation/SigTimerHook.h"

namespace tamblo::test {

class ManualClock {
 public:
  static constexpr std::int64_t kCyclesPerMs = 1000;

  // The counter starts at start cycles.
  explicit ManualClock(std::int64_t start = 1'000'000'000)
      : savedSpeed(SigTimer::getCpuSpeed()), cycles(start) {
    detail::setFakeClockCycles(cycles);
    SigTimer::setCpuSpeed(kCyclesPerMs * 1000);
  }
  ~ManualClock() {
    detail::clearFakeClockCycles();
    if (savedSpeed > 0) SigTimer::setCpuSpeed(savedSpeed);
  }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Allocates nothing and makes no system call, for the real-time tests.
  void advance(double milliseconds) {
    cycles += static_cast<std::int64_t>(std::llround(milliseconds * kCyclesPerMs));
    detail::setFakeClockCycles(cycles);
  }

 private:
  std::int64_t savedSpeed;
  std::int64_t cycles;
};

}  // namespace tamblo::test

#endif
