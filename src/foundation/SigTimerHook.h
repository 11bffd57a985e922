// Internal: lets tests drive SigTimer from a counter they set, so that tempo,
// period and expiry arithmetic can be checked exactly without sleeping.
#ifndef TAMBLO_SIGTIMER_HOOK_H
#define TAMBLO_SIGTIMER_HOOK_H

#include <cstdint>

namespace tamblo::detail {

// From now on SigTimer::clockCycles returns cycles instead of the hardware
// counter, until clearFakeClockCycles.
void setFakeClockCycles(std::int64_t cycles);
void clearFakeClockCycles();

// The nominal speed of the band a measured counter rate falls in; rates above
// the last band come back unchanged.
std::int64_t quantizeCpuSpeed(std::int64_t measured);

}  // namespace tamblo::detail

#endif
