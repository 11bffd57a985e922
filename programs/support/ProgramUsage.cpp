/*
 * Reports failures and usage errors on standard error under the program's name, and returns the
 * exit status for the caller to pass on.
 */
#include "ProgramUsage.h"

#include <iostream>

namespace tamblo::programs {

int failure(const Usage& usage, const std::string& message) {
  std::cerr << usage.program << ": " << message << '\n';
  return kFailure;
}

int usageError(const Usage& usage, const std::string& message) {
  std::cerr << usage.program << ": " << message << "\nusage: " << usage.synopsis
            << "\n(--help lists the options)\n";
  return kUsageError;
}

}  // namespace tamblo::programs
