// How a program ends: the stop signals it catches so that its main loop ends
// it itself and leaves nothing half done (a recording closed, the channels
// silenced), the status after such a stop, and the final check of standard
// output. The programs end by returning from main, never from deep inside.
#ifndef TAMBLO_PROGRAMS_EXIT_STATUS_H
#define TAMBLO_PROGRAMS_EXIT_STATUS_H

#include "ProgramUsage.h"

namespace tamblo::programs {

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2 and
// SIGALRM: the first one caught is kept, and stopSignalled() is true from
// then on.
void catchStopSignals();

// The signal that asked the program to stop, 0 while none did.
int stopSignal();
bool stopSignalled();

// 128 + the stop signal's number, or status when no signal stopped it.
int statusAfterStop(int status);

// Keeps the reason of a failed write to standard output for finish() (the
// first one counts).
void noteOutputFailure(int error);

// The last thing main does: standard output is flushed and checked, since a
// result that did not reach it (a full disk, a closed pipe) is a failure.
// Returns the status for main to return.
int finish(const Usage& usage, int status);

}  // namespace tamblo::programs

#endif
