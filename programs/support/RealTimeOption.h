// The live programs' --realtime option (tamblo-play, tamblo-record,
// tamblo-dump), which puts the program's loop and the MIDI input reader at a
// real-time priority with locked memory where the system allows it, and the
// sleep of one pass of their polling loops.
#ifndef TAMBLO_PROGRAMS_REAL_TIME_OPTION_H
#define TAMBLO_PROGRAMS_REAL_TIME_OPTION_H

#include "CommandLine.h"

namespace tamblo::programs {

// The longest sleep of a pass of a loop that waits for input or for its next
// due event.
constexpr double kPassMs = 1.0;
// The longest sleep of tamblo-play's pass while no event is due sooner: its
// keys end the sleep themselves, and its status line is rewritten ten times
// a second.
constexpr double kPlayPassMs = 20.0;

void addRealTimeOption(CommandLine& line);

// Turns the mode on when --realtime was given. Called once the device is
// open and the input ports are made (the reader thread is raised with the
// loop either way, but then the warning comes after any about the device).
// What the system refuses the library reports in one warning line on
// standard error; the program goes on. True when the mode was asked for.
bool startRealTime(const CommandLine& line);

// Sleeps until the due time, dueInMs from now, when that comes within
// longestMs (negative: nothing is due), else for longestMs. The sleep ends at
// an absolute time of the monotonic clock (clock_nanosleep), so its own
// setting up does not make it later. A key on the terminal keyboardFd (-1:
// none) or a caught signal ends it early.
void sleepUntilDue(double dueInMs, double longestMs, int keyboardFd = -1);

// One pass's sleep of a loop that watches its input: kPassMs, or only until
// dueInMs when that comes sooner (negative: nothing is due), so that an event
// due within the pass goes out on time instead of up to a pass late.
void sleepForNextPass(double dueInMs = -1.0);

}  // namespace tamblo::programs

#endif
