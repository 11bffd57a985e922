#include "ExitStatus.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "ProgramStart.h"

namespace tamblo::programs {

namespace {

// Set by the signal handler, read by the main loop.
std::atomic<int> caughtSignal{0};

// The reason of the first failed write to standard output, where the
// program saw it as it happened.
int outputError = 0;

void keepFirstSignal(int signal) {
  int none = 0;
  caughtSignal.compare_exchange_strong(none, signal);
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = keepFirstSignal;
  sigemptyset(&action.sa_mask);
  // A write under way when the signal comes goes on: without SA_RESTART it
  // would fail with EINTR, and the output it was writing would be reported
  // as not written. Sleeps and polls still end early, as the loops want.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaction(signal, &action, nullptr);
  }
}

int stopSignal() { return caughtSignal.load(); }

bool stopSignalled() { return caughtSignal.load() != 0; }

int statusAfterStop(int status) {
  const int signal = caughtSignal.load();
  return signal != 0 ? 128 + signal : status;
}

void noteOutputFailure(int error) {
  if (outputError == 0) outputError = error;
}

int finish(const Usage& usage, int status) {
  errno = 0;
  std::cout.flush();
  const bool streamFailedQ = std::cout.fail();
  const bool flushFailedQ = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (streamFailedQ || flushFailedQ) {
    // A reader that went away while the program was stopping by its own
    // SIGPIPE is no news.
    if (caughtSignal.load() == SIGPIPE) return 128 + SIGPIPE;
    const int error = outputError != 0 ? outputError : errno;
    std::cerr << usage.program << ": " << standardOutputFailure(error) << '\n';
    return kFailure;
  }
  return status;
}

}  // namespace tamblo::programs
