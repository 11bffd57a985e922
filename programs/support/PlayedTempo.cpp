/*
 * Finds where the current beat falls in the file by counting beats at the opening tempo, then
 * scales the map's tempo there by the performance's own.
 */
#include "PlayedTempo.h"

#include <cstdint>

#include "TempoMap.h"

namespace tamblo::programs {

double playedTempo(MidiPerform& perform) {
  const TempoMap& map = perform.getTempoMap();
  if (!perform.getFollowTempo() || map.getChangeCount() == 0) return perform.getTempo();
  const double opening = map.getChangeTempo(0);
  const int beat = perform.getBeatLocation();
  const auto microseconds = static_cast<std::int64_t>(
      static_cast<double>(beat > 0 ? beat : 0) * static_cast<double>(map.getChangeMicroseconds(0)));
  const std::int64_t tick = map.tickAtMicroseconds(microseconds);
  const double here = 60e6 / map.microsecondsPerQuarterNoteAt(tick);
  // A map opening at 120 and now at 60, performed at 132, gives 66.
  return opening > 0 ? perform.getTempo() * here / opening : perform.getTempo();
}

}  // namespace tamblo::programs
