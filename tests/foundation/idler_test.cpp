// The idler and the sleep helpers: soft and hard sleeping, the grid of a hard
// loop and its count of late passes, first with the clock set by the test
// (exact decisions, real sleeps), then with real loops that are on time and
// late. Times are checked by lower bounds and generous upper ones.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Idler.h"
#include "SigTimer.h"
#include "foundation/SigTimerHook.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class Body>
double timed(Body body) {
  const auto start = Clock::now();
  body();
  return millisecondsSince(start);
}

double cpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Generous: a loaded machine may wake a sleeper late, never early.
constexpr double slack = 1000.0;

TEST(Idler, PeriodAndMode) {
  Idler idler;
  EXPECT_EQ(idler.getPeriod(), 1.0);
  idler.setPeriod(-5.0);
  EXPECT_EQ(idler.getPeriod(), 1.0);
  idler.setPeriod(std::nan(""));
  EXPECT_EQ(idler.getPeriod(), 1.0);
  idler.setPeriod(0.0);
  EXPECT_EQ(idler.getPeriod(), 0.0);
  idler.setSoftSleep(-1.0);
  EXPECT_EQ(idler.getPeriod(), 0.0);
  idler.setHardSleep(5.0);
  EXPECT_EQ(idler.getPeriod(), 5.0);
  EXPECT_EQ(Idler(-3.0, 1).getPeriod(), 1.0);
  EXPECT_EQ(Idler(7.5, 0).getPeriod(), 7.5);
}

TEST(Idler, SoftSleepAlwaysSleepsTheWholePeriod) {
  for (int hard : {0, 2, -1}) {
    Idler idler(20.0, hard);
    EXPECT_EQ(idler.sleep(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a late loop
    int result = 0;
    const double took = timed([&] { result = idler.sleep(); });
    EXPECT_EQ(result, 1) << hard;
    EXPECT_GE(took, 20.0) << hard;
    EXPECT_LT(took, 20.0 + slack) << hard;
    EXPECT_EQ(idler.getSaturation(), 0);
    EXPECT_EQ(idler.has_saturated(), 0);
  }
  Idler idler;
  EXPECT_GE(timed([&] { idler.sleep(); }), 1.0);
}

TEST(Idler, SleepHelpersTakeMilliseconds) {
  EXPECT_GE(timed([] { millisleep(30); }), 30.0);
  EXPECT_GE(timed([] { millisleep(1.5f); }), 1.5);
  EXPECT_GE(timed([] { Idler::millisleep(2.5); }), 2.5);
  // Negative times must not turn into huge unsigned ones.
  EXPECT_LT(timed([] {
              millisleep(-5);
              millisleep(-1.0f);
              Idler::millisleep(-2.0);
            }),
            slack);
}

// The idler's clock is driven by the test: every decision is exact, while the
// sleeps themselves are real.
class HardIdler : public ::testing::Test {
 protected:
  void SetUp() override {
    SigTimer measured;  // fixes the zero point and the rate before the clock is faked
    origin = SigTimer::globalOffset;
    speed = SigTimer::getCpuSpeed();
    at(0.0);
  }
  void TearDown() override { tamblo::detail::clearFakeClockCycles(); }

  void at(double ms) {
    tamblo::detail::setFakeClockCycles(
        origin + static_cast<std::int64_t>(std::llround(ms * speed / 1000.0)));
  }

  struct Pass {
    int result;
    double took;
  };
  Pass pass(Idler& idler, double ms) {
    at(ms);
    Pass p{};
    p.took = timed([&] { p.result = idler.sleep(); });
    return p;
  }

  std::int64_t origin = 0;
  std::int64_t speed = 0;
};

TEST_F(HardIdler, PassesFollowAGridAndLatePassesAreCounted) {
  Idler idler;
  idler.setHardSleep(100.0);  // the grid starts at the first pass, 1000
  EXPECT_EQ(idler.getSaturation(), 0);
  const struct {
    double now;
    int result;
    int saturation;
    double sleeps;  // milliseconds; 0 means it returns at once
  } passes[] = {
      {1000.0, 1, 0, 100.0},  // first pass: a whole period
      {1100.5, 1, 0, 99.5},   // on time: to the end of its interval
      {1260.0, 1, 0, 40.0},   // still in the next interval
      {1299.0, 1, 0, 1.0},    // woke a little early: the rest of the same interval
      {1350.0, 1, 0, 50.0},  {1520.0, 0, 1, 0.0},  // skipped the interval 1400 to 1500: late
      {1530.0, 0, 1, 70.0},                        // on the old grid again; reports the late pass
      {1601.0, 1, 1, 99.0},  {2000.0, 0, 2, 0.0},  {2300.0, 0, 3, 0.0},
      {2350.0, 0, 3, 50.0},  {2410.0, 1, 3, 90.0},
  };
  for (const auto& p : passes) {
    const Pass done = pass(idler, p.now);
    EXPECT_EQ(done.result, p.result) << "at " << p.now;
    EXPECT_EQ(idler.getSaturation(), p.saturation) << "at " << p.now;
    EXPECT_EQ(idler.has_saturated(), p.saturation) << "at " << p.now;
    EXPECT_GE(done.took, p.sleeps - 0.01) << "at " << p.now;
    if (p.sleeps == 0.0) {
      EXPECT_LT(done.took, 50.0) << "a late pass does not sleep, at " << p.now;
    } else {
      EXPECT_LT(done.took, p.sleeps + slack) << "at " << p.now;
    }
  }
  idler.reset();
  EXPECT_EQ(idler.getSaturation(), 0);
  const Pass restarted = pass(idler, 5000.0);
  EXPECT_EQ(restarted.result, 1);
  EXPECT_GE(restarted.took, 100.0);
  EXPECT_EQ(pass(idler, 5100.0).result, 1) << "the grid starts again at 5000";
}

TEST_F(HardIdler, ClockBehindTheFirstPassSleepsToItsGridPoint) {
  Idler idler(50.0, 1);
  pass(idler, 0.0);
  const Pass behind = pass(idler, -30.0);
  EXPECT_EQ(behind.result, 1);
  EXPECT_GE(behind.took, 30.0 - 0.01);
  EXPECT_LT(behind.took, 30.0 + slack);
  EXPECT_EQ(pass(idler, 20.0).result, 1);
}

TEST_F(HardIdler, ZeroPeriodNeverCountsLate) {
  Idler idler(0.0, 1);
  for (double now : {0.0, 10.0, 1000.0}) EXPECT_EQ(pass(idler, now).result, 1);
  EXPECT_EQ(idler.getSaturation(), 0);
}

TEST(IdlerLoop, FastEnoughLoopRunsOnePeriodApartAndSleeps) {
  constexpr double period = 30.0;
  constexpr int passes = 8;
  Idler idler;
  idler.setHardSleep(period);
  std::vector<int> results;
  const double cpuBefore = cpuMilliseconds();
  const auto start = Clock::now();
  for (int i = 0; i < passes; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the loop's own work
    results.push_back(idler.sleep());
  }
  const double wall = millisecondsSince(start);
  const double cpu = cpuMilliseconds() - cpuBefore;
  // Generous: on a loaded machine a wake-up may come a whole period late.
  EXPECT_LE(idler.getSaturation(), 2);
  int zeros = 0;
  for (int r : results) zeros += r == 0;
  EXPECT_LE(zeros, 2 * idler.getSaturation());
  EXPECT_GE(wall, passes * period);
  EXPECT_LT(wall, passes * period + slack);
  EXPECT_LT(cpu, wall / 2) << "the idler sleeps instead of spinning";
}

TEST(IdlerLoop, LateLoopIsCountedOnEveryPass) {
  constexpr double period = 10.0;
  Idler idler(period, 1);
  EXPECT_EQ(idler.sleep(), 1);
  for (int i = 1; i <= 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(35));  // more than two periods of work
    EXPECT_EQ(idler.sleep(), 0) << i;
    EXPECT_EQ(idler.getSaturation(), i);
  }
  EXPECT_EQ(idler.sleep(), 0) << "the first pass in time reports the late ones";
  EXPECT_EQ(idler.getSaturation(), 4);
  idler.setHardSleep(period);
  EXPECT_EQ(idler.getSaturation(), 0);
  EXPECT_EQ(idler.sleep(), 1);
}

}  // namespace
