/*
 * Encodes the numbers a MIDI file needs, appending to or filling the caller's bytes.
 */
#include "SmfBytes.h"

namespace tamblo::programs {

void appendVlq(std::vector<unsigned char>& out, std::uint32_t value) {
  unsigned char groups[5];
  int count = 0;
  // Takes the lowest seven bits first, at least once, so that 0 gives one byte; 200 gives 48, then
  // 01, written as 81 48.
  do {
    groups[count++] = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<unsigned char>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

void bigEndian32(std::uint32_t value, unsigned char* out) {
  out[0] = static_cast<unsigned char>(value >> 24);
  out[1] = static_cast<unsigned char>(value >> 16);
  out[2] = static_cast<unsigned char>(value >> 8);
  out[3] = static_cast<unsigned char>(value);
}

void appendBigEndian32(std::vector<unsigned char>& out, std::uint32_t value) {
  unsigned char bytes[4];
  bigEndian32(value, bytes);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace tamblo::programs
