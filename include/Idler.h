// A place for a polling main loop to give the processor away: one sleep call
// per pass, for a period in milliseconds.
//
// Soft sleeping sleeps the whole period every time. Hard sleeping keeps the
// passes of a loop on a grid one period apart, counted from the first pass
// after a reset: each pass sleeps only until the next grid point, and a pass
// that comes so late that it skipped a whole grid interval is counted as a
// saturation and returns at once. sleep() returns 0 when the loop ran late
// (in this pass, or since the previous pass that slept), else 1.
//
// Every sleep is a real sleep of the system: no busy waiting.
#ifndef TAMBLO_IDLER_H
#define TAMBLO_IDLER_H

#include "SigTimer.h"
#include "tamblo_export.h"

class TAMBLO_API Idler {
 public:
  // Soft sleeping for 1 ms.
  Idler();
  // Hard sleeping when hard is exactly 1; a negative period leaves 1 ms.
  Idler(double period, int hard);
  ~Idler();

  // A negative (or not-a-number) period is ignored.
  void setPeriod(double ms);
  double getPeriod() const;
  void setSoftSleep(double ms);
  void setHardSleep(double ms);
  // Starts counting late passes afresh with the next sleep.
  void reset();

  int sleep();
  // Late passes since the last reset (0 before the first hard-mode pass).
  int getSaturation() const;
  int has_saturated() const;

  static void millisleep(double ms);

 private:
  void restartCounting();
  int hardPass();
  int settle();
  double now() const;

  SigTimer clock;
  int saturationCount;
  int lastSaturationCount;
  double period;
  int hardQ;
  // Milliseconds of clock, with their fraction. lateness is how far a pass
  // came after the end of the grid interval it was due in (negative: early).
  double lateness;
  double startTime;
  double passTime;
};

// Negative times sleep 0 microseconds.
TAMBLO_API void millisleep(int ms);
TAMBLO_API void millisleep(float ms);

#endif
