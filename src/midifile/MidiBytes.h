// Internal: byte handling shared by the MIDI file classes.
#ifndef TAMBLO_MIDI_BYTES_H
#define TAMBLO_MIDI_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Array.h"

namespace tamblo::detail {

// The header chunk of a file the default way reads: its tag, length and six bytes.
constexpr std::size_t kHeaderBytes = 14;

// Appends count bytes, growing the storage geometrically: the array's own
// fixed growth step would make long meta events cost quadratic copying.
inline void appendBytes(Array<unsigned char>& bytes, const unsigned char* from, std::size_t count) {
  if (count == 0) return;
  const long used = bytes.getSize();
  const long needed = used + static_cast<long>(count);
  if (needed > bytes.getAllocSize()) {
    long room = bytes.getAllocSize() * 2;
    bytes.setAllocSize(room > needed ? room : needed);
  }
  bytes.setSize(needed);
  std::memcpy(bytes.getBase() + used, from, count);
}

inline void assignBytes(Array<unsigned char>& bytes, const unsigned char* from, std::size_t count) {
  bytes.setSize(0);
  appendBytes(bytes, from, count);
}

// A variable-length quantity from its five 7-bit groups: the top group (bits
// 28 and up, already masked) and the 28 bits below it. Leading zero groups
// are left out; at least one byte is written. Returns the number of bytes.
inline int encodeVlv(unsigned top, std::uint32_t low28, unsigned char (&out)[5]) {
  const unsigned groups[5] = {top & 0x7F, (low28 >> 21) & 0x7F, (low28 >> 14) & 0x7F,
                              (low28 >> 7) & 0x7F, low28 & 0x7F};
  int first = 0;
  while (first < 4 && groups[first] == 0) ++first;
  int count = 0;
  for (int i = first; i < 4; ++i) out[count++] = static_cast<unsigned char>(groups[i] | 0x80);
  out[count++] = static_cast<unsigned char>(groups[4]);
  return count;
}

}  // namespace tamblo::detail

#endif
