#include "RealTimeOption.h"

#include <poll.h>
#include <time.h>

#include <cstdint>

#include "RealTime.h"

namespace tamblo::programs {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

timespec timeOf(std::int64_t ns) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  at.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return at;
}

}  // namespace

void addRealTimeOption(CommandLine& line) {
  line.flag("realtime",
            "run at real-time priority with locked memory, where the system allows it (a "
            "warning says what it refuses, and the program goes on without it)");
}

bool startRealTime(const CommandLine& line) {
  if (!line.given("realtime")) return false;
  tamblo::enableRealTime();
  return true;
}

void sleepUntilDue(double dueInMs, double longestMs, int keyboardFd) {
  const double ms = dueInMs >= 0.0 && dueInMs < longestMs ? dueInMs : longestMs;
  if (!(ms > 0.0)) return;
  const std::int64_t until = monotonicNs() + static_cast<std::int64_t>(ms * 1e6);
  if (keyboardFd >= 0) {
    // A key or a signal ends the wait (poll is not restarted after a
    // signal's handler, whatever its flags say).
    pollfd key{keyboardFd, POLLIN, 0};
    const std::int64_t left = until - monotonicNs();
    if (left <= 0) return;
    const timespec timeout = timeOf(left);
    if (ppoll(&key, 1, &timeout, nullptr) != 0) return;
  }
  // What the wait left, to the due time itself; a signal ends it too (then
  // the call gives EINTR, and the loop's next pass sleeps again).
  const timespec at = timeOf(until);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

void sleepForNextPass(double dueInMs) { sleepUntilDue(dueInMs, kPassMs); }

}  // namespace tamblo::programs
