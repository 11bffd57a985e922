// A program linked with the shared library, so that its timers are in the
// state a freshly loaded library leaves them in when main begins. Each mode
// does one thing with them at once and prints what it saw, one "name value"
// a line.
//   sig_timer_load_probe MODE
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "EventBuffer.h"
#include "Idler.h"
#include "MidiOutput.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"

namespace {

// Read before anything else of main runs.
struct AtStart {
  // Cycles per second as stored in the static field, copied directly and not through getCpuSpeed,
  // so the value shows what loading alone left there.
  std::int64_t speed;
  bool offsetSet;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Prints three lines prefixed with who. The library's timer is read before the local one is built:
// the load test expects own-time to be no smaller than library-time, which relies on this order.
void printReadings(const char* who) {
  const int libraryTime = MidiOutput::timer.getTime();
  SigTimer own;
  std::printf("%s-library-time %d\n", who, libraryTime);
  std::printf("%s-own-time %d\n", who, own.getTime());
  std::printf("%s-speed %lld\n", who, static_cast<long long>(SigTimer::getCpuSpeed()));
}

void* readInThread(void*) {
  printReadings("thread");
  std::fflush(stdout);
  return nullptr;
}

// The parent's rate when it forks, and what the child and then the parent
// read afterwards.
int forkAtOnce() {
  std::printf("parent-speed-at-fork %lld\n", static_cast<long long>(SigTimer::cpuSpeed));
  // Empties the buffer before the fork; otherwise the child would inherit the pending line and its
  // own flush would print it a second time.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::printf("child-speed %lld\n", static_cast<long long>(SigTimer::getCpuSpeed()));
    std::fflush(stdout);
    // _exit runs no exit handlers or static destructors and flushes no stdio, hence the explicit
    // flush just before it.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("parent-speed %lld\n", static_cast<long long>(SigTimer::getCpuSpeed()));
  // A child ended by a signal has no exit status and is reported as -1.
  std::printf("child-exited %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

int runMode(const char* mode) {
  if (std::strcmp(mode, "reset") == 0) {
    SigTimer timer;
    const auto start = std::chrono::steady_clock::now();
    timer.reset();
    // Stored before any printing, so the cost of output cannot add to the reading.
    const int time = timer.getTime();
    std::printf("reset-time %d\n", time);
    std::printf("reset-ms %.3f\n", millisecondsSince(start));
  } else if (std::strcmp(mode, "expired") == 0) {
    SigTimer timer;
    timer.setPeriod(100.0);
    timer.reset();
    std::printf("expired %d\n", timer.expired());
    timer.update();
    std::printf("after-update %d\n", timer.getTime());
  } else if (std::strcmp(mode, "poll") == 0) {
    VirtualSequencer sequencer;
    sequencer.install();
    EventBuffer buffer(4);
    std::printf("first-poll %d\n", buffer.checkPoll());
  } else if (std::strcmp(mode, "idler") == 0) {
    // Hard sleep with a 20 ms period: the first pass starts the grid and sleeps a whole period,
    // the second only what is left of the next interval, so the time spent in printf shortens it.
    Idler idler(20.0, 1);
    const auto start = std::chrono::steady_clock::now();
    idler.sleep();
    std::printf("first-pass-ms %.3f\n", millisecondsSince(start));
    const auto second = std::chrono::steady_clock::now();
    idler.sleep();
    std::printf("second-pass-ms %.3f\n", millisecondsSince(second));
  } else if (std::strcmp(mode, "fork") == 0) {
    return forkAtOnce();
  } else if (std::strcmp(mode, "measure") == 0) {
    // Copied before the measurement, so that load-speed and after-speed together show whether
    // measuring changed the stored rate.
    const std::int64_t atLoad = SigTimer::cpuSpeed;
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t measured = SigTimer::measureCpuSpeed(0);
    std::printf("measure-ms %.1f\n", millisecondsSince(start));
    std::printf("measured %lld\n", static_cast<long long>(measured));
    std::printf("load-speed %lld\n", static_cast<long long>(atLoad));
    std::printf("after-speed %lld\n", static_cast<long long>(SigTimer::cpuSpeed));
  } else if (std::strcmp(mode, "set-speed") == 0 || std::strcmp(mode, "construct-speed") == 0) {
    // The first letter tells the two modes apart: 's' for set-speed, 'c' for construct-speed.
    if (mode[0] == 's') {
      SigTimer::setCpuSpeed(123'456'789);
    } else {
      // The object dies at the end of this block, but the rate it was given is static and still
      // holds for printReadings.
      SigTimer fixed(123'456'789);
    }
    printReadings("main");
  } else if (std::strcmp(mode, "threads") == 0) {
    pthread_t reader;
    pthread_create(&reader, nullptr, readInThread, nullptr);
    // Runs alongside the reader, so lines may come out in either order; the main- and thread-
    // prefixes keep them apart.
    printReadings("main");
    std::fflush(stdout);
    pthread_join(reader, nullptr);
  } else if (std::strcmp(mode, "start") != 0) {
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must stay the first statement: a timer built or read earlier could set these values itself and
  // hide what loading did.
  const AtStart atStart{SigTimer::cpuSpeed, SigTimer::globalOffset != 0};
  if (argc != 2) {
    std::fprintf(stderr, "usage: sig_timer_load_probe MODE\n");
    return 2;
  }
  std::printf("start-speed %lld\n", static_cast<long long>(atStart.speed));
  std::printf("start-offset-set %d\n", atStart.offsetSet ? 1 : 0);
  if (std::strcmp(argv[1], "divide") == 0) {
    // An application that divides by the rate read at its first line.
    const long long picoseconds = 1'000'000'000'000LL / atStart.speed;
    // Integer division: at 3,000,000,000 cycles per second this prints 333.
    std::printf("cycle-picoseconds %lld\n", picoseconds);
    return 0;
  }
  return runMode(argv[1]);
}
