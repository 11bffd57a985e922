/*
 * Ties stamps to program time: stamp 5000 seen at 12 ms makes 5030 42 ms.
 */
#include "StampClock.h"

namespace tamblo::programs {

double StampClock::msOf(std::int64_t stamp, double nowMs) {
  if (!tiedQ) {
    tiedQ = true;
    base = stamp;
    seenAtMs = nowMs;
  }
  const double ms = seenAtMs + static_cast<double>(stamp - base);
  return ms > 0 ? ms : 0;
}

}  // namespace tamblo::programs
