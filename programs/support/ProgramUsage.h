// What a program says of itself (its name, synopsis, description and
// examples), the statuses it ends with, and how it says a failure or a usage
// error.
//
// Exit statuses: 0 success, 1 a failure while working, 2 a usage error (an
// unknown option, a bad value, a missing argument), 128 + N after signal N.
// Results go to standard output, every message to standard error.
#ifndef TAMBLO_PROGRAMS_PROGRAM_USAGE_H
#define TAMBLO_PROGRAMS_PROGRAM_USAGE_H

#include <string>

namespace tamblo::programs {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
// Returned where the program goes on (a command line read, a device open).
constexpr int kGoOn = -1;

struct Usage {
  const char* program;
  const char* synopsis;     // "tamblo-smf [options] FILE.mid"
  const char* description;  // a few lines
  const char* example;      // one or more command lines, one a line
};

// A failure while working: the message on standard error. Returns kFailure.
int failure(const Usage& usage, const std::string& message);

// A usage error: the message and the synopsis on standard error. Returns
// kUsageError.
int usageError(const Usage& usage, const std::string& message);

}  // namespace tamblo::programs

#endif
