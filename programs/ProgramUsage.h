// Shared by the command-line programs: the usage text, --help and usage errors.
// The programs end by returning from main, never from deep inside.
#ifndef TAMBLO_PROGRAM_USAGE_H
#define TAMBLO_PROGRAM_USAGE_H

#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>

#include "Options.h"

namespace tamblo::programs {

struct Usage {
  const char* program;
  const char* synopsis;
  const char* description;
};

// Defines -h/--help; call before the program's own definitions so that the
// listing starts with it.
inline void defineHelp(Options& options) { options.define("h|help=b", "print this help"); }

// The synopsis, the description and the option definitions
// ("name|alias=type:default") on standard output.
inline void printUsage(Options& options, const Usage& usage) {
  std::cout << "usage: " << usage.synopsis << '\n' << usage.description << "\noptions:\n";
  options.print();
}

// Processes the command line; true when --help was given, after printing the
// usage (main then returns 0).
inline bool processCommandLine(Options& options, int argc, char** argv, const Usage& usage) {
  options.process(argc, argv);
  if (!options.getBoolean("help")) return false;
  printUsage(options, usage);
  return true;
}

// Set by SIGINT (Ctrl-C), SIGTERM and SIGHUP once catchStopSignals() ran, so
// that the main loop ends the program itself and leaves nothing half done.
inline std::atomic<bool> stopSignalled{false};

inline void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = [](int) { stopSignalled.store(true); };
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// A usage error: the message and the synopsis on standard error. Returns the
// exit status for main to return.
inline int usageError(const Usage& usage, const std::string& message) {
  std::cerr << usage.program << ": " << message << "\nusage: " << usage.synopsis
            << "\n(--help lists the options)\n";
  return 2;
}

// A failure while working: the message on standard error. Returns the status.
inline int failure(const Usage& usage, const std::string& message) {
  std::cerr << usage.program << ": " << message << '\n';
  return 1;
}

}  // namespace tamblo::programs

#endif
