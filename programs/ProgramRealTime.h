// Shared by the live programs (tamblo-play, tamblo-record, tamblo-dump): the
// --realtime option, which puts the program's loop and the MIDI input reader
// at a real-time priority with locked memory where the system allows it, and
// the sleep of one pass of their polling loops.
#ifndef TAMBLO_PROGRAM_REALTIME_H
#define TAMBLO_PROGRAM_REALTIME_H

#include "Idler.h"
#include "ProgramUsage.h"
#include "RealTime.h"

namespace tamblo::programs {

// The longest sleep of a pass of a loop that waits for input or for its next
// due event.
constexpr double kPassMs = 1.0;

inline void addRealTimeOption(CommandLine& line) {
  line.flag("realtime",
            "run at real-time priority with locked memory, where the system allows it (a "
            "warning says what it refuses, and the program goes on without it)");
}

// Turns the mode on when --realtime was given. Called once the device is
// open and the input ports are made (the reader thread is raised with the
// loop either way, but then the warning comes after any about the device).
// What the system refuses the library reports in one warning line on
// standard error; the program goes on. True when the mode was asked for.
inline bool startRealTime(const CommandLine& line) {
  if (!line.given("realtime")) return false;
  tamblo::enableRealTime();
  return true;
}

// One pass's sleep: kPassMs, and in the real-time mode only until dueInMs
// when that comes sooner (negative: nothing is due), so that an event due
// within the period goes out on time instead of up to a period late.
inline void sleepForNextPass(double dueInMs = -1.0) {
  double ms = kPassMs;
  if (tamblo::realTimeEnabled() && dueInMs >= 0.0 && dueInMs < ms) ms = dueInMs;
  Idler::millisleep(ms);
}

}  // namespace tamblo::programs

#endif
