// Internal: the Radio Baton's calibration values and their text file, apart
// from the instrument, so that reading, writing and the validity rule can be
// used and checked on any stream.
//
// The file has one line per value in index order; the first ten lines and
// the last begin with a key padded to ten characters, the eleven lines of the
// z table (indexes 10..20) hold the value alone:
//   hit1      30
//   ...
//   zcalib    5
#ifndef TAMBLO_BATON_CALIBRATION_FILE_H
#define TAMBLO_BATON_CALIBRATION_FILE_H

#include <cstdint>
#include <iosfwd>

namespace tamblo::detail {

constexpr int kCalibrationCount = 22;
using Calibration = std::int16_t[kCalibrationCount];

// The z table (indexes 10..20) rises strictly, and its entries 11..20 fit
// the baton's eleven bits. Nothing is asked of the other values.
bool calibrationValid(const Calibration& calib);

enum class CalibrationRead {
  Complete,      // all 22 values read, the last key is "zcalib"
  OtherLastKey,  // all 22 values read, the last key is something else
  Incomplete     // the file ends early or holds something else where an item belongs
};

// Reads the file's items in order: ten times a key and a value, eleven
// values, a key and a value. The ten kKeys may be anything; the last one is
// compared with "zcalib", the case of its first six characters ignored.
// Each value goes into calib as soon as it is read, so after an incomplete
// file calib holds what came before the fault. A key longer than 255
// characters or a value outside 16 bits makes the file incomplete.
CalibrationRead readCalibration(std::istream& in, Calibration& calib);

// Writes the 22 lines, each ended by a newline, without checking the values.
void writeCalibration(std::ostream& out, const Calibration& calib);

}  // namespace tamblo::detail

#endif
