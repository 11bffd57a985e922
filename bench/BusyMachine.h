// What the benchmarks of lateness share: every processor kept busy by
// stress-ng while a measurement runs, the real-time mode switched on and off
// again around one, and the percentiles of a set of delays.
#ifndef TAMBLO_BENCH_BUSY_MACHINE_H
#define TAMBLO_BENCH_BUSY_MACHINE_H

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RealTime.h"

extern char** environ;

namespace tamblo::bench {

// stress-ng with one processor worker per processor, for as long as the
// object lives; on = false leaves the machine as it is.
class BusyMachine {
 public:
  explicit BusyMachine(bool on) {
    if (!on) return;
    const char* argv[] = {"stress-ng", "--cpu", "0", "--quiet", "--timeout", "3600", nullptr};
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      child = -1;
      return;
    }
    // Its workers start within a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~BusyMachine() {
    if (child <= 0) return;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

  // False when it was asked for and stress-ng could not start.
  bool ready(bool asked) const { return !asked || child > 0; }

 private:
  pid_t child = 0;
};

// The library's real-time mode for one measurement; afterwards this thread
// and the memory go back to normal (the reader thread, when there is one,
// stays raised: measurements with the mode off make their own reader).
class RealTimeMode {
 public:
  explicit RealTimeMode(bool on) : on(on) {
    if (on) granted = tamblo::enableRealTime();
  }
  ~RealTimeMode() {
    if (!on) return;
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    munlockall();
  }
  RealTimeMode(const RealTimeMode&) = delete;
  RealTimeMode& operator=(const RealTimeMode&) = delete;

  bool grantedQ() const { return granted; }

 private:
  bool on;
  bool granted = false;
};

inline double percentile(const std::vector<double>& sorted, double p) {
  const size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

// p50, p99, p99.9 and the largest delay, in milliseconds, as counters.
inline void reportDelays(benchmark::State& state, std::vector<double> delays, const char* name) {
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  const std::string prefix(name);
  state.counters["n"] = static_cast<double>(delays.size());
  state.counters[prefix + "_p50_ms"] = percentile(delays, 0.50);
  state.counters[prefix + "_p99_ms"] = percentile(delays, 0.99);
  state.counters[prefix + "_p999_ms"] = percentile(delays, 0.999);
  state.counters[prefix + "_max_ms"] = delays.back();
}

}  // namespace tamblo::bench

#endif
