// Internal: sums and differences of signed counters that wrap around like
// the counters themselves do (the clock's cycles, event times), computed in
// the unsigned type so that no overflow is undefined.
#ifndef TAMBLO_WRAPPING_H
#define TAMBLO_WRAPPING_H

#include <type_traits>

namespace tamblo::detail {

template <class Int>
constexpr Int wrappingSum(Int a, Int b) {
  static_assert(std::is_signed_v<Int> && sizeof(Int) >= sizeof(int), "a signed counter");
  using Unsigned = std::make_unsigned_t<Int>;
  return static_cast<Int>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b));
}

template <class Int>
constexpr Int wrappingDifference(Int a, Int b) {
  static_assert(std::is_signed_v<Int> && sizeof(Int) >= sizeof(int), "a signed counter");
  using Unsigned = std::make_unsigned_t<Int>;
  return static_cast<Int>(static_cast<Unsigned>(a) - static_cast<Unsigned>(b));
}

}  // namespace tamblo::detail

#endif
