// Internal: the one rule that maps a 7-bit MIDI value onto a range of
// integers, shared by the console helper midiscale and MidiInput::scale.
#ifndef TAMBLO_MIDI_SCALE_H
#define TAMBLO_MIDI_SCALE_H

#include <cmath>
#include <limits>

namespace tamblo::detail {

// 0..127 split into max - min + 1 equal steps: 0 gives min, 127 and above
// give max, negative values fall below min. Truncated toward zero.
inline int scaleMidiValue(int value, int min, int max) {
  if (value > 126) return max;
  const long double range = static_cast<long double>(max) - min + 1;
  // Multiplying first keeps the product an exact integer, so a quotient that
  // is a whole number comes out as one; dividing first lets 85 onto 0..380
  // (exactly 255) fall just short and truncate to 254.
  const long double scaled = std::trunc(value * range / 127.0L + min);
  // Far negative values would leave the range of int.
  constexpr long double lowest = std::numeric_limits<int>::min();
  constexpr long double highest = std::numeric_limits<int>::max();
  if (scaled < lowest) return std::numeric_limits<int>::min();
  if (scaled > highest) return std::numeric_limits<int>::max();
  return static_cast<int>(scaled);
}

}  // namespace tamblo::detail

#endif
