// A clock read from the processor's cycle counter: whole ticks (milliseconds
// unless the rate is changed) since a zero point, with a period in ticks that
// serves for tempo in beats per minute and for periodic expiry.
//
// All timers start at one process-wide zero point, fixed by the first timer
// constructed, and share one counter rate in cycles per second. The rate is
// held in 64 bits: current processors count faster than a 32-bit integer holds.
#ifndef TAMBLO_SIGTIMER_H
#define TAMBLO_SIGTIMER_H

#include <cstdint>

#include "tamblo_export.h"

class TAMBLO_API SigTimer {
 public:
  // Counter value at the first construction of any timer; 0 while unset.
  static std::int64_t globalOffset;
  // Counter cycles per second shared by all timers; 0 until the first
  // timer is built, which the library does while it loads.
  static std::int64_t cpuSpeed;

  // The current counter value.
  static std::int64_t clockCycles();
  // Measures the counter rate over a quarter of a second against the
  // monotonic clock. A nonzero quantize rounds slow rates to the nominal
  // speed of their band (rates above 424,999,999 are returned as measured).
  static std::int64_t measureCpuSpeed(int quantize);
  // Sets the rate of every timer, running ones included; speed must be > 0.
  static void setCpuSpeed(std::int64_t speed);
  static std::int64_t getCpuSpeed();

  // While the rate is unknown, measures it over about a millisecond against
  // the monotonic clock and rounds it as measureCpuSpeed(1) does. The
  // library's own timers are the first, built while it loads.
  SigTimer();
  // Sets the rate of every timer to speed (which must be > 0) without measuring.
  explicit SigTimer(std::int64_t speed);
  SigTimer(const SigTimer& other) = default;
  SigTimer& operator=(const SigTimer& other) = default;
  ~SigTimer() = default;

  // Whole ticks since this timer's zero point. Past 2,147,483,647 ticks the
  // value wraps around modulo 2^32, so differences of readings stay right.
  int getTime() const;
  int getTimeInTicks() const;
  double getTimeInSeconds() const;
  // Cycles per tick.
  double getFactor() const;
  int getTicksPerSecond() const;
  double getPeriod() const;
  // Beats per minute, one period being a beat.
  double getTempo() const;
  // Position in periods, from the whole-tick time.
  double getPeriodCount() const;
  // Whole periods elapsed since the zero point.
  int expired() const;

  // The timer reads 0 now (start is the same).
  void reset();
  void start();
  // Takes the zero point of other; rate and period stay.
  void sync(const SigTimer& other);
  // The time read jumps to the new scale; a period keeps its length in ticks.
  void setTicksPerSecond(int rate);
  void setPeriod(double ticks);
  // Changes the period for bpm beats per minute and keeps the position in periods.
  void setTempo(double bpm);
  // Moves the zero point so that the timer stands at count periods now.
  void setPeriodCount(double count);
  // Adds fraction of a period to the elapsed time (negative takes time back).
  void adjustPeriod(double fraction);
  // When at least one (or n) whole periods have elapsed, moves the zero point
  // exactly one (or n) periods later, so a caller that polls late keeps its phase.
  void update();
  void update(int n);

 private:
  std::int64_t offset;
  std::int32_t ticksPerSecond;
  double period;
};

#endif
