/*
 * Checks timers against a counter the test moves by hand, against bad settings that must end the
 * process, and against the real counter. The arithmetic fixture pins both the rate and the
 * counter, so most expected times are exact quotients of cycles and cycles per tick. Rate, zero
 * point and fake counter belong to the whole process, so the fixture puts the rate back and drops
 * the fake counter after each case. Cases that end the process or wipe that shared state run in a
 * child. The real-clock cases hold a reading between two others or allow 0.05 percent of drift.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "SigTimer.h"
#include "foundation/SigTimerHook.h"

using tamblo::test::endedFatally;
using tamblo::test::runInChild;
using tamblo::test::Stream;

namespace {

// Built while the test program is loaded, before main, like the library's own
// static timers.
SigTimer loadTimeTimer;

using Clock = std::chrono::steady_clock;

// Drives every timer from a counter the test sets. At 1,000,000 cycles per
// second a default timer's millisecond is 1000 cycles, so times and offsets
// come out as exact integers.
class SigTimerArithmetic : public ::testing::Test {
 protected:
  static constexpr std::int64_t speed = 1'000'000;
  static constexpr std::int64_t cyclesPerMs = speed / 1000;

  // Starting the fake counter at the shared zero point makes a default timer read 0 until the test
  // advances it.
  void SetUp() override {
    savedSpeed = SigTimer::cpuSpeed;
    SigTimer::setCpuSpeed(speed);
    now = SigTimer::globalOffset;
    tamblo::detail::setFakeClockCycles(now);
  }
  void TearDown() override {
    tamblo::detail::clearFakeClockCycles();
    // Assigned directly, because setCpuSpeed ends the process on 0, and 0 is what the saved value
    // holds while the rate has not been measured yet.
    SigTimer::cpuSpeed = savedSpeed;
  }

  // Accepts negative counts, which several cases use to step behind a zero point. Move the counter
  // only through here, since now and the fake counter must stay equal.
  void advanceCycles(std::int64_t cycles) {
    now += cycles;
    tamblo::detail::setFakeClockCycles(now);
  }
  void advanceMs(std::int64_t ms) { advanceCycles(ms * cyclesPerMs); }

  std::int64_t now = 0;
  std::int64_t savedSpeed = 0;
};

TEST_F(SigTimerArithmetic, DefaultTimersShareTheZeroPointUntilOneIsReset) {
  SigTimer first;
  advanceMs(5000);
  // Built 5000 ms after first, yet expected to read 5000 as well: a default timer counts from the
  // shared zero point, not from its own construction.
  SigTimer later;
  EXPECT_EQ(first.getTime(), 5000);
  EXPECT_EQ(later.getTime(), 5000);
  EXPECT_EQ(loadTimeTimer.getTime(), 5000);

  first.reset();
  EXPECT_EQ(first.getTime(), 0);
  EXPECT_EQ(later.getTime(), 5000);
  advanceMs(7);
  EXPECT_EQ(first.getTime(), 7);
  EXPECT_EQ(later.getTime(), 5007);

  later.start();
  EXPECT_EQ(later.getTime(), 0);
}

TEST_F(SigTimerArithmetic, TimeIsInWholeTicksTruncatedTowardZero) {
  SigTimer timer;
  advanceCycles(2'999'999);
  EXPECT_EQ(timer.getTime(), 2999);
  EXPECT_EQ(timer.getTimeInTicks(), 2999);
  EXPECT_DOUBLE_EQ(timer.getTimeInSeconds(), 2.999999);

  timer.reset();
  // 500 cycles before the zero point is -0.5 ticks, which truncates to 0 and not to -1. After 1000
  // more it is -1.5 ticks, which reads as -1. The seconds keep the fraction that the ticks lose.
  advanceCycles(-500);
  EXPECT_EQ(timer.getTime(), 0);
  EXPECT_DOUBLE_EQ(timer.getTimeInSeconds(), -0.0005);
  advanceCycles(-1000);
  EXPECT_EQ(timer.getTime(), -1);
}

TEST_F(SigTimerArithmetic, CountersFasterThanAThirtyTwoBitRateReadTrueMilliseconds) {
  // The first two rates sit on either side of the signed 32-bit limit and the last is past the
  // unsigned one, so a rate squeezed into 32 bits anywhere would show up as a wrong time.
  for (const std::int64_t rate : {std::int64_t{2'147'483'647}, std::int64_t{2'147'483'648},
                                  std::int64_t{3'600'000'000}, std::int64_t{5'000'000'000}}) {
    SCOPED_TRACE(rate);
    SigTimer::setCpuSpeed(rate);
    EXPECT_EQ(SigTimer::getCpuSpeed(), rate);
    SigTimer timer;
    // The counter keeps its advance from the previous rate, so each round needs a zero point of
    // its own.
    timer.reset();
    EXPECT_DOUBLE_EQ(timer.getFactor(), rate / 1000.0);
    advanceCycles(rate * 7);
    EXPECT_EQ(timer.getTime(), 7000);
    EXPECT_DOUBLE_EQ(timer.getTimeInSeconds(), 7.0);
    // One cycle short of seven seconds must already read 6999; rounding to nearest would give
    // 7000.
    advanceCycles(-1);
    EXPECT_EQ(timer.getTime(), 6999);
  }
}

TEST_F(SigTimerArithmetic, TickRateRescalesTheTimeButNotThePeriod) {
  SigTimer timer;
  advanceMs(2500);
  // A tick is now 100,000 cycles, so the 2,500,000 elapsed cycles read as 25. The period stays
  // 1000 ticks, which now last 100 seconds, hence 0.6 beats per minute.
  timer.setTicksPerSecond(10);
  EXPECT_EQ(timer.getTicksPerSecond(), 10);
  EXPECT_DOUBLE_EQ(timer.getFactor(), speed / 10.0);
  EXPECT_EQ(timer.getTime(), 25);
  EXPECT_DOUBLE_EQ(timer.getPeriod(), 1000.0);
  EXPECT_DOUBLE_EQ(timer.getTempo(), 0.6);

  // The tempo is converted with the current tick rate: one beat a second at 10 ticks a second is a
  // period of 10 ticks.
  timer.setTempo(60.0);
  EXPECT_DOUBLE_EQ(timer.getPeriod(), 10.0);
}

TEST_F(SigTimerArithmetic, TempoAndPeriodAreTwoViewsOfOneLength) {
  struct Row {
    double bpm;
    double period;
  };
  // At 1000 ticks a second the period is 60000 divided by the tempo, so 90 beats a minute gives
  // 666.67 ticks, a length that is not whole.
  for (const Row row :
       {Row{60.0, 1000.0}, Row{120.0, 500.0}, Row{1.0, 60000.0}, Row{90.0, 2000.0 / 3.0}}) {
    SCOPED_TRACE(row.bpm);
    SigTimer timer;
    timer.setTempo(row.bpm);
    EXPECT_DOUBLE_EQ(timer.getPeriod(), row.period);
    EXPECT_DOUBLE_EQ(timer.getTempo(), row.bpm);
  }
  SigTimer timer;
  timer.setPeriod(1.0);
  EXPECT_DOUBLE_EQ(timer.getPeriod(), 1.0);
  EXPECT_DOUBLE_EQ(timer.getTempo(), 60000.0);
  timer.setPeriod(250.0);
  EXPECT_DOUBLE_EQ(timer.getTempo(), 240.0);
}

TEST_F(SigTimerArithmetic, SetTempoKeepsThePositionInPeriods) {
  SigTimer timer;
  advanceMs(2500);
  EXPECT_DOUBLE_EQ(timer.getPeriodCount(), 2.5);
  // The position is held by moving the zero point: 2.5 periods of 500 ticks make the time 1250
  // where it was 2500. Another 250 ms then brings it to 1500, exactly three periods.
  timer.setTempo(120.0);
  EXPECT_DOUBLE_EQ(timer.getPeriodCount(), 2.5);
  EXPECT_EQ(timer.getTime(), 1250);
  advanceMs(250);
  EXPECT_DOUBLE_EQ(timer.getPeriodCount(), 3.0);
  EXPECT_EQ(timer.expired(), 3);

  // Within a beat that does not divide evenly the position is kept to the
  // whole-tick resolution of the time.
  timer.reset();
  advanceMs(1234);
  const double before = timer.getPeriodCount();
  timer.setTempo(90.0);
  // The allowance is one tick expressed in periods, about 0.0015 at a period of 666.67 ticks.
  EXPECT_NEAR(timer.getPeriodCount(), before, 1.0 / timer.getPeriod());
}

TEST_F(SigTimerArithmetic, SetPeriodCountPlacesTheTimerInPeriods) {
  SigTimer timer;
  timer.setPeriodCount(3.25);
  EXPECT_EQ(timer.getTime(), 3250);
  EXPECT_DOUBLE_EQ(timer.getPeriodCount(), 3.25);
  EXPECT_EQ(timer.expired(), 3);
  advanceMs(750);
  EXPECT_EQ(timer.expired(), 4);

  timer.setPeriod(400.0);
  // Half a period of 400 ticks before zero is -200. The count of whole periods truncates toward
  // zero, so it is 0 and not -1.
  timer.setPeriodCount(-0.5);
  EXPECT_EQ(timer.getTime(), -200);
  EXPECT_EQ(timer.expired(), 0);
}

TEST_F(SigTimerArithmetic, AdjustPeriodMovesTheTimeByAFractionOfAPeriod) {
  SigTimer timer;
  advanceMs(100);
  timer.adjustPeriod(0.25);
  EXPECT_EQ(timer.getTime(), 350);
  timer.adjustPeriod(-0.25);
  EXPECT_EQ(timer.getTime(), 100);
  timer.setPeriod(400.0);
  // The fraction is of the current period: 0.5 of 400 ticks takes the time from 100 to 300, and a
  // whole period back takes it to -100.
  timer.adjustPeriod(0.5);
  EXPECT_EQ(timer.getTime(), 300);
  timer.adjustPeriod(-1.0);
  EXPECT_EQ(timer.getTime(), -100);
}

TEST_F(SigTimerArithmetic, ExpiredCountsWholePeriods) {
  SigTimer timer;
  struct Row {
    std::int64_t ms;
    int periods;
  };
  for (const Row row : {Row{0, 0}, Row{999, 0}, Row{1000, 1}, Row{3700, 3}}) {
    timer.reset();
    advanceMs(row.ms);
    EXPECT_EQ(timer.expired(), row.periods) << row.ms << " ms";
  }
}

TEST_F(SigTimerArithmetic, UpdateMovesTheZeroPointByWholePeriodsAndKeepsThePhase) {
  SigTimer timer;
  advanceMs(999);
  timer.update();
  EXPECT_EQ(timer.getTime(), 999);

  timer.reset();
  advanceMs(2500);
  // One call removes at most one period, however many have passed: 2500 becomes 1500, then 500,
  // and then stays, because less than a whole period is left.
  timer.update();
  EXPECT_EQ(timer.getTime(), 1500);
  timer.update();
  EXPECT_EQ(timer.getTime(), 500);
  timer.update();
  EXPECT_EQ(timer.getTime(), 500);

  timer.reset();
  advanceMs(1900);
  // With a count the move is all or nothing. At 1900 two periods of 1000 have not passed, so not
  // even one is taken; at 2500 both go and 500 remains.
  timer.update(2);
  EXPECT_EQ(timer.getTime(), 1900);
  advanceMs(600);
  timer.update(2);
  EXPECT_EQ(timer.getTime(), 500);

  timer.setPeriod(250.0);
  // Four periods of 250 need 1000 ticks, so 500 is left alone. Reaching exactly 1000 is enough,
  // and the time becomes 0.
  timer.update(4);
  EXPECT_EQ(timer.getTime(), 500);
  advanceMs(500);
  timer.update(4);
  EXPECT_EQ(timer.getTime(), 0);
}

TEST_F(SigTimerArithmetic, SyncTakesTheZeroPointOnly) {
  SigTimer leader;
  advanceMs(300);
  SigTimer follower;
  follower.reset();
  follower.setTicksPerSecond(100);
  follower.setPeriod(25.0);
  advanceMs(200);
  // The leader's zero point is 500 ms back, which is 50 ticks at the follower's 100 a second. Its
  // own zero point, only 200 ms back, would have given 20.
  follower.sync(leader);
  EXPECT_EQ(follower.getTime(), 50);
  EXPECT_EQ(follower.getTicksPerSecond(), 100);
  EXPECT_DOUBLE_EQ(follower.getPeriod(), 25.0);
}

TEST_F(SigTimerArithmetic, CopiesKeepZeroPointRateAndPeriod) {
  SigTimer original;
  advanceMs(40);
  original.reset();
  original.setTicksPerSecond(2000);
  original.setPeriod(300.0);
  // Copying through a const reference requires a copy constructor that accepts a const timer.
  const SigTimer& constant = original;
  SigTimer copy(constant);
  advanceMs(10);
  EXPECT_EQ(copy.getTime(), 20);
  EXPECT_EQ(copy.getTicksPerSecond(), 2000);
  EXPECT_DOUBLE_EQ(copy.getPeriod(), 300.0);
  copy.reset();
  EXPECT_EQ(original.getTime(), 20);
}

TEST_F(SigTimerArithmetic, ChangingTheSpeedRescalesEveryRunningTimer) {
  SigTimer timer;
  advanceMs(2000);
  SigTimer::setCpuSpeed(2 * speed);
  EXPECT_EQ(timer.getTime(), 1000);

  // Constructing with a speed sets the shared rate, so the factor of the older timer changes too.
  // The new timer still counts from the shared zero point: 2,000,000 cycles at 200,000 a tick read
  // as 10.
  SigTimer fixed(200'000'000);
  EXPECT_EQ(SigTimer::getCpuSpeed(), 200'000'000);
  EXPECT_DOUBLE_EQ(timer.getFactor(), 200'000.0);
  EXPECT_DOUBLE_EQ(fixed.getFactor(), 200'000.0);
  EXPECT_EQ(fixed.getTime(), 10);
}

TEST_F(SigTimerArithmetic, TimeWrapsAroundPastTheLargestInt) {
  SigTimer timer;
  advanceMs(std::int64_t{INT_MAX});
  EXPECT_EQ(timer.getTime(), INT_MAX);
  const unsigned before = static_cast<unsigned>(timer.getTime());
  // Six ticks past INT_MAX wrap to INT_MIN + 5. Subtracting as unsigned still gives 6, so callers
  // can measure intervals across the wrap.
  advanceMs(6);
  EXPECT_EQ(timer.getTime(), INT_MIN + 5);
  EXPECT_EQ(static_cast<unsigned>(timer.getTime()) - before, 6u);
}

TEST_F(SigTimerArithmetic, AbsurdArgumentsSaturateInsteadOfOverflowing) {
  SigTimer timer;
  advanceMs(10'000);
  // The period shrinks to 6e-8 ticks while the position of 10 periods is kept, so the time drops
  // to about 0. The next 10,000 ticks then hold some 1.7e11 periods, far more than an int can
  // count.
  timer.setTempo(1e12);
  advanceMs(10'000);
  EXPECT_EQ(timer.expired(), INT_MAX);
  // No result is checked for these extreme moves; they only have to return.
  timer.update();
  timer.update(INT_MAX);
  timer.setPeriodCount(1e300);
  timer.adjustPeriod(-1e300);
  timer.setTempo(std::numeric_limits<double>::infinity());
  EXPECT_EQ(timer.getPeriod(), 0.0);
  // The period is now zero, so this and the two reads after it must cope with a length that cannot
  // be divided by.
  timer.update(1);
  (void)timer.getPeriodCount();
  (void)timer.expired();
}

TEST(SigTimerQuantize, SlowRatesBecomeTheNominalSpeedOfTheirBand) {
  struct Row {
    std::int64_t measured;
    std::int64_t nominal;
  };
  // Rows sit on the band edges: the upper limit of a band belongs to the next one, so 77,999,999
  // gives 75,000,000 but 78,000,000 gives 90,000,000. Zero and negative rates fall into the lowest
  // band, and rates from 425,000,000 up come back unchanged.
  const Row rows[] = {
      {-5, 75'000'000},
      {0, 75'000'000},
      {77'999'999, 75'000'000},
      {78'000'000, 90'000'000},
      {94'999'999, 90'000'000},
      {95'000'000, 100'000'000},
      {109'999'999, 100'000'000},
      {120'000'000, 133'000'000},
      {139'999'999, 133'000'000},
      {154'999'999, 150'000'000},
      {179'999'999, 166'000'000},
      {214'999'999, 200'000'000},
      {249'999'999, 233'000'000},
      {279'999'999, 266'000'000},
      {324'999'999, 300'000'000},
      {374'999'999, 350'000'000},
      {424'999'999, 400'000'000},
      {425'000'000, 425'000'000},
      {500'000'000, 500'000'000},
      {2'147'483'648, 2'147'483'648},
      {4'200'000'123, 4'200'000'123},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tamblo::detail::quantizeCpuSpeed(row.measured), row.nominal) << row.measured;
  }
}

TEST(SigTimerFailures, InvalidSettingsEndTheProcessWithTheirMessage) {
  struct Row {
    const char* what;
    std::function<void()> body;
    std::string message;
  };
  // The nan rows matter because every ordered comparison with nan is false, so a plain "less than
  // the minimum" test would let it through.
  const Row rows[] = {
      {"tempo 0.5", [] { SigTimer().setTempo(0.5); }, "Error: tempo is too slow: 0.5\n"},
      {"tempo 0", [] { SigTimer().setTempo(0.0); }, "Error: tempo is too slow: 0\n"},
      {"tempo nan", [] { SigTimer().setTempo(std::nan("")); }, "Error: tempo is too slow: nan\n"},
      {"period 0.999", [] { SigTimer().setPeriod(0.999); }, "Error: period too small: 0.999\n"},
      {"period -3", [] { SigTimer().setPeriod(-3.0); }, "Error: period too small: -3\n"},
      {"period nan", [] { SigTimer().setPeriod(std::nan("")); }, "Error: period too small: nan\n"},
      {"rate 0", [] { SigTimer().setTicksPerSecond(0); },
       "Error: Cannot set the tick rate to be negative: 0\n"},
      {"rate -7", [] { SigTimer().setTicksPerSecond(-7); },
       "Error: Cannot set the tick rate to be negative: -7\n"},
      {"speed 0", [] { SigTimer::setCpuSpeed(0); },
       "Error: Cannot set the cpu speed to be negative: 0\n"},
      {"speed -1", [] { SigTimer::setCpuSpeed(-1); },
       "Error: Cannot set the cpu speed to be negative: -1\n"},
      {"constructed speed 0", [] { SigTimer timer(0); },
       "Error: Cannot set the cpu speed to be negative: 0\n"},
  };
  for (const Row& row : rows) {
    // Each body runs in its own child, since a rejected setting ends the process that made it.
    const auto result = runInChild(row.body);
    EXPECT_TRUE(endedFatally(result, Stream::Err, row.message)) << row.what;
  }
}

// These are the smallest tempo, period and tick rate accepted, the other side of the limits that
// the failing rows fall below.
TEST(SigTimerFailures, BoundaryValuesAreAccepted) {
  SigTimer timer;
  timer.setTempo(1.0);
  EXPECT_DOUBLE_EQ(timer.getTempo(), 1.0);
  timer.setPeriod(1.0);
  EXPECT_DOUBLE_EQ(timer.getPeriod(), 1.0);
  timer.setTicksPerSecond(1);
  EXPECT_EQ(timer.getTicksPerSecond(), 1);
}

// Moment at which a timer stepped to a new tick, bracketed by the monotonic clock.
struct TickEdge {
  int ticks;
  // Taken before the last read that still showed the old tick, so the step cannot have come
  // earlier.
  Clock::time_point earliest;
  // Taken after the first read that showed the new tick, so the step cannot have come later.
  Clock::time_point latest;
};

TickEdge nextTickEdge(const SigTimer& timer) {
  // A bracket wider than this means the thread was preempted; wait for the
  // next step instead.
  constexpr auto widest = std::chrono::microseconds(50);
  Clock::time_point previousRead = Clock::now();
  int last = timer.getTime();
  for (;;) {
    const Clock::time_point beforeRead = Clock::now();
    const int ticks = timer.getTime();
    if (ticks != last) {
      const Clock::time_point afterRead = Clock::now();
      if (afterRead - previousRead < widest) return {ticks, previousRead, afterRead};
      // Take over the new tick even when its bracket is too wide. Otherwise the next pass would
      // see the same step again with a narrow bracket and report a moment that is too late.
      last = ticks;
    }
    // Keep the time from before the read, not after it, or the step could fall outside the
    // bracket.
    previousRead = beforeRead;
  }
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

TEST(SigTimerRealClock, DefaultTimerAgreesWithTheMonotonicClock) {
  SigTimer timer;
  const TickEdge start = nextTickEdge(timer);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const TickEdge end = nextTickEdge(timer);

  // Counting from step to step avoids the error of up to a tick at each end that truncated
  // readings would add.
  const double counted = end.ticks - start.ticks;
  // The true interval lies between these two lengths. The 0.05 percent allowed beyond them is
  // about 1.25 ms over the 2.5 second sleep.
  const double shortest = milliseconds(end.earliest - start.latest);
  const double longest = milliseconds(end.latest - start.earliest);
  ASSERT_GT(shortest, 2400.0);
  EXPECT_GE(counted, shortest * (1 - 0.0005))
      << "monotonic clock: " << shortest << " to " << longest << " ms";
  EXPECT_LE(counted, longest * (1 + 0.0005))
      << "monotonic clock: " << shortest << " to " << longest << " ms";
}

TEST(SigTimerRealClock, SecondsAreTheTicksWithAFraction) {
  SigTimer timer;
  const int before = timer.getTime();
  const double seconds = timer.getTimeInSeconds();
  const int after = timer.getTime();
  // Truncation puts the exact time at or above the earlier reading and less than one tick above
  // the later one.
  EXPECT_GE(seconds * 1000.0, before);
  EXPECT_LT(seconds * 1000.0, after + 1.0);
  EXPECT_EQ(timer.getTicksPerSecond(), 1000);
  EXPECT_DOUBLE_EQ(timer.getFactor(), SigTimer::getCpuSpeed() / 1000.0);
}

TEST(SigTimerRealClock, MeasuringAgainChangesNothingAndAgrees) {
  const std::int64_t known = SigTimer::getCpuSpeed();
  ASSERT_GT(known, 0);
  const std::int64_t measured = SigTimer::measureCpuSpeed(0);
  EXPECT_EQ(SigTimer::getCpuSpeed(), known);
  // A rate this low may be replaced by the nominal speed of its band, which can differ from the
  // measured one by far more than the tolerance below.
  if (measured <= 424'999'999) GTEST_SKIP() << "counter slow enough to be quantized: " << measured;
  EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(known), known * 0.0005);
  EXPECT_NEAR(static_cast<double>(SigTimer::measureCpuSpeed(1)), static_cast<double>(known),
              known * 0.0005);
}

TEST(SigTimerRealClock, TheLoadTimeTimerStartedTheSharedZeroPoint) {
  EXPECT_NE(SigTimer::globalOffset, 0);
  SigTimer now;
  // A reading of the new timer lies between two readings of the old one
  // however long the thread is kept from running in between.
  const int early = loadTimeTimer.getTime();
  const int middle = now.getTime();
  const int late = loadTimeTimer.getTime();
  EXPECT_LE(early, middle);
  EXPECT_LE(middle, late);
}

TEST(SigTimerRealClock, ConcurrentFirstConstructionsAgreeOnZeroPointAndSpeed) {
  // Runs in a child because it clears the rate and zero point that every other case in this
  // process relies on.
  const auto result = runInChild([] {
    constexpr int count = 4;
    std::vector<SigTimer> timers(count);
    // A fresh process state, as when the library is loaded.
    SigTimer::globalOffset = 0;
    SigTimer::cpuSpeed = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      // Each thread assigns only its own element of a vector that is never resized, so the threads
      // share nothing but the timer's static state.
      threads.emplace_back([&timers, i] { timers[i] = SigTimer(); });
    }
    for (std::thread& thread : threads) thread.join();
    // Freezing the counter once all threads have joined makes the readings comparable: with the
    // same count for each timer, they differ only if the zero points do.
    tamblo::detail::setFakeClockCycles(SigTimer::clockCycles());
    int agreeing = 0;
    for (const SigTimer& timer : timers) {
      agreeing += timer.getTimeInSeconds() == timers[0].getTimeInSeconds();
    }
    std::cout << agreeing << " " << (SigTimer::getCpuSpeed() > 1'000'000);
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  // The 4 includes the first timer compared with itself; the 1 says that the rate, cleared above,
  // was found again and is above 1,000,000.
  EXPECT_EQ(result.out, "4 1");
}

}  // namespace
