// The numbers of a Standard MIDI File as the programs that make one write
// them: a variable-length quantity (seven bits a byte, the highest first, the
// top bit set on all but the last) and a chunk's 32-bit length, big-endian.
#ifndef TAMBLO_PROGRAMS_SMF_BYTES_H
#define TAMBLO_PROGRAMS_SMF_BYTES_H

#include <cstdint>
#include <vector>

namespace tamblo::programs {

void appendVlq(std::vector<unsigned char>& out, std::uint32_t value);

void bigEndian32(std::uint32_t value, unsigned char* out);
void appendBigEndian32(std::vector<unsigned char>& out, std::uint32_t value);

}  // namespace tamblo::programs

#endif
