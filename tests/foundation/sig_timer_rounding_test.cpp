// The timer's readings are defined by long double arithmetic (cycles per tick
// rounded to a 64-bit mantissa, the quotient rounded again, truncated toward
// zero, saturated). Its reads compute them a faster way; these tables check,
// for counter values at and around every kind of rounding edge, that they
// give exactly what that arithmetic gives, including where it differs from
// the exact quotient.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <vector>

#include "SigTimer.h"
#include "foundation/SigTimerHook.h"

namespace {

template <class Int>
Int truncated(long double value) {
  constexpr long double low = static_cast<long double>(std::numeric_limits<Int>::min());
  if (value != value) return 0;
  if (value <= low) return std::numeric_limits<Int>::min();
  if (value >= -low) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

int definedTime(std::int64_t elapsed, std::int64_t speed, int ticksPerSecond) {
  const long double cyclesPerTick = static_cast<long double>(speed) / ticksPerSecond;
  const auto ticks = truncated<std::int64_t>(elapsed / cyclesPerTick);
  return static_cast<int>(static_cast<std::uint32_t>(ticks));
}

int definedExpired(int ticks, double period) {
  return truncated<int>(ticks / static_cast<long double>(period));
}

std::int64_t definedPeriodCycles(std::int64_t speed, int ticksPerSecond, double period) {
  const long double cyclesPerTick = static_cast<long double>(speed) / ticksPerSecond;
  return truncated<std::int64_t>(cyclesPerTick * period);
}

class SigTimerRounding : public ::testing::Test {
 protected:
  void SetUp() override { savedSpeed = SigTimer::cpuSpeed; }
  void TearDown() override {
    tamblo::detail::clearFakeClockCycles();
    SigTimer::cpuSpeed = savedSpeed;
  }
  // The counter stands elapsed cycles past the shared zero point.
  static void setElapsed(std::int64_t elapsed) {
    tamblo::detail::setFakeClockCycles(static_cast<std::int64_t>(
        static_cast<std::uint64_t>(SigTimer::globalOffset) + static_cast<std::uint64_t>(elapsed)));
  }
  std::int64_t savedSpeed = 0;
};

using Wide = __int128;

}  // namespace

TEST_F(SigTimerRounding, TimeIsTheDefinedQuotientAtEveryEdge) {
  struct Rate {
    std::int64_t speed;
    int ticksPerSecond;
  };
  const Rate rates[] = {
      {1'000'000, 1000},
      {3'000'000'000, 1000},
      {2'994'371'234, 1000},
      {1'000'000'007, 44100},
      {999'999'999, 1'000'000},
      {6'000'000'000, 1},
      {1, 3},
      {1, 7},
      {1, 1000},
      {3, 10},
      {7, 48000},
      {100'000'000, INT_MAX},
      {(std::int64_t{1} << 40) + 1, 1000},
      {INT64_MAX, 1},
      {INT64_MAX, 1000},
  };
  std::vector<Wide> targets = {0,
                               1,
                               2,
                               999,
                               1000,
                               1001,
                               (1 << 20) + 1,
                               INT_MAX,
                               Wide{1} << 31,
                               (Wide{1} << 32) - 1,
                               Wide{1} << 32,
                               (Wide{1} << 32) + 1};
  for (int bits : {33, 40, 45, 46, 47, 50, 53, 60, 62, 63}) {
    targets.push_back(Wide{1} << bits);
    targets.push_back((Wide{1} << bits) - 1);
    targets.push_back((Wide{1} << bits) / 3);
  }
  long checked = 0;
  long differFromExact = 0;
  for (const Rate& rate : rates) {
    SigTimer::setCpuSpeed(rate.speed);
    SigTimer timer;
    timer.setTicksPerSecond(rate.ticksPerSecond);
    for (Wide target : targets) {
      const Wide atTarget = target * rate.speed / rate.ticksPerSecond;
      for (int step = -3; step <= 3; ++step) {
        const Wide wide = atTarget + step;
        if (wide < 0 || wide > INT64_MAX) continue;
        for (int sign : {1, -1}) {
          const std::int64_t elapsed = sign * static_cast<std::int64_t>(wide);
          setElapsed(elapsed);
          const int expected = definedTime(elapsed, rate.speed, rate.ticksPerSecond);
          ASSERT_EQ(timer.getTime(), expected) << "speed " << rate.speed << " rate "
                                               << rate.ticksPerSecond << " elapsed " << elapsed;
          ++checked;
          const Wide exact = Wide{elapsed} * rate.ticksPerSecond / rate.speed;  // toward zero
          if (exact < Wide{1} << 62 && exact > -(Wide{1} << 62) &&
              static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(exact))) !=
                  expected) {
            ++differFromExact;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 3000);
  // The table reaches the edges where the rounded arithmetic and the exact
  // quotient part, so the reads are shown to follow the former there.
  EXPECT_GT(differFromExact, 0);
}

TEST_F(SigTimerRounding, ExpiredIsTheDefinedQuotientOfTicksAndPeriod) {
  // One cycle per tick: the time read is the elapsed count itself.
  SigTimer::setCpuSpeed(1000);
  const double periods[] = {1.0,
                            2.0,
                            3.0,
                            7.0,
                            1000.0,
                            1e6,
                            2.5,
                            0.5,
                            1e-3,
                            618.5567010309278,
                            1.0000000000000002,
                            3.0000000000000004,
                            2147483647.0,
                            2147483648.0,
                            1e15,
                            1e-300};
  for (double period : periods) {
    setElapsed(0);  // a new tempo keeps the position, which is then 0
    SigTimer timer;
    if (period >= 1.0) {
      timer.setPeriod(period);
    } else {
      timer.setTempo(1000 * 60.0 / period);  // periods below one tick come from tempos
    }
    std::vector<long long> ticks = {0, 1, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    for (long long k : {1LL, 2LL, 3LL, 7LL, 1000LL, 1LL << 20, 1LL << 30}) {
      const long double product = static_cast<long double>(k) * timer.getPeriod();
      if (product > 1e12L) continue;  // no such time
      const long long at = static_cast<long long>(product);
      for (long long step = -2; step <= 2; ++step) ticks.push_back(at + step);
    }
    for (long long t : ticks) {
      for (long long value : {t, -t}) {
        if (value < INT_MIN || value > INT_MAX) continue;
        setElapsed(value);
        ASSERT_EQ(timer.getTime(), static_cast<int>(value));
        ASSERT_EQ(timer.expired(), definedExpired(static_cast<int>(value), timer.getPeriod()))
            << "period " << timer.getPeriod() << " ticks " << value;
      }
    }
  }
}

TEST_F(SigTimerRounding, UpdateMovesByTheDefinedCyclesOfAPeriod) {
  struct Case {
    std::int64_t speed;
    int ticksPerSecond;
    double period;
  };
  const Case cases[] = {
      {1'000'000, 1000, 1000.0},
      {1'000'000, 1000, 1.0},
      {999'999'937, 1000, 1.0},
      {999'999'937, 1000, 3.0},
      {2'000'000'000, 3, 1.0},
      {3, 1, 7.0},
      {308'700, 44100, 2.5},
      {1'000'000, 7, 618.5567010309278},
      {10, 3, 3.0},
      {999'999'999, 1000, 1.0000000000000002},
      {1'000'000'000, 1000, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    SigTimer::setCpuSpeed(c.speed);
    SigTimer timer;
    timer.setTicksPerSecond(c.ticksPerSecond);
    timer.setPeriod(c.period);
    const std::int64_t cycles = definedPeriodCycles(c.speed, c.ticksPerSecond, c.period);
    ASSERT_LT(3 * cycles + 10, INT_MAX);
    setElapsed(3 * cycles + 5);
    // Read the zero point back in cycles: at one tick per cycle the time is
    // the elapsed count itself.
    auto elapsedOf = [&c](const SigTimer& t) {
      SigTimer probe = t;
      probe.setTicksPerSecond(static_cast<int>(c.speed));
      return probe.getTime();
    };
    const int before = elapsedOf(timer);
    timer.update();
    EXPECT_EQ(before - elapsedOf(timer), cycles);
  }
}
