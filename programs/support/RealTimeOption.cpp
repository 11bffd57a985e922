#include "RealTimeOption.h"

#include "Idler.h"
#include "RealTime.h"

namespace tamblo::programs {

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

void sleepForNextPass(double dueInMs) {
  double ms = kPassMs;
  if (tamblo::realTimeEnabled() && dueInMs >= 0.0 && dueInMs < ms) ms = dueInMs;
  Idler::millisleep(ms);
}

}  // namespace tamblo::programs
