// What every program does before anything else.
//
// Descriptors 0, 1 and 2 are made open: one that is closed gets /dev/null,
// so that nothing the program opens later (a device, a file) takes its
// number and receives the program's messages or output. A closed standard
// output gets /dev/null for reading only, so that output written to it
// still fails, and the failure is told as "standard output is closed".
// SIGXFSZ is ignored: past a file size limit a write fails and is reported
// with the file's name, instead of the signal ending the process silently.
// Standard error is escaped (SafeText.h).
#ifndef TAMBLO_PROGRAMS_PROGRAM_START_H
#define TAMBLO_PROGRAMS_PROGRAM_START_H

#include <string>

namespace tamblo::programs {

void startProgram();

// Whether standard output was closed when the program started.
bool standardOutputClosed();

// The message of a failed write to standard output with the system's
// error: "standard output is closed" where it was, else "cannot write
// standard output: REASON".
std::string standardOutputFailure(int error);

}  // namespace tamblo::programs

#endif
