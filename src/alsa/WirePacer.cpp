#include "alsa/WirePacer.h"

#include <algorithm>

namespace tamblo::detail {

WirePacer::Clock::duration WirePacer::wireTime(size_t bytes) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::microseconds(static_cast<long long>(bytes) * 1000000 / kBytesPerSecond));
}

WirePacer::Clock::duration WirePacer::delayFor(size_t count, Clock::time_point now) {
  drained = std::max(drained, now);
  // The buffer takes count more bytes once no more than kBurstBytes - count
  // are still waiting in it.
  size_t room = kBurstBytes - std::min(count, kBurstBytes);
  Clock::time_point start = std::max(now, drained - wireTime(room));
  drained = std::max(drained, start) + wireTime(count);
  return start - now;
}

}  // namespace tamblo::detail
