#include "baton/CalibrationFile.h"

#include <cctype>
#include <cstddef>
#include <iomanip>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

namespace tamblo::detail {
namespace {

constexpr int kZTableFirst = 10;
constexpr int kZTableLast = 20;
constexpr int kZTableMaximum = 0x7FF;
constexpr int kKeyedLines = 10;
constexpr int kLastIndex = 21;
constexpr int kMaxKeyLength = 255;

// The keys of the indexes 0..9 and 21, each padded to ten characters.
constexpr const char* kKeys[kCalibrationCount] = {
    "hit1      ", "set1      ", "hit2      ", "set2      ", "zero1x    ", "zero1y    ",
    "zero2x    ", "zero2y    ", "range     ", "restpoint ", "",           "",
    "",           "",           "",           "",           "",           "",
    "",           "",           "",           "zcalib    "};

// A key of at most kMaxKeyLength characters; the stream fails on a longer one,
// so that none is ever cut into a key and a stray remainder. A key is a whole
// word, NUL bytes and all.
bool readKey(std::istream& in, std::string& key) {
  in >> std::setw(kMaxKeyLength) >> key;
  if (!in) return false;
  const int next = in.peek();
  if (next != std::char_traits<char>::eof() && !std::isspace(next)) {
    in.setstate(std::ios::failbit);
    return false;
  }
  return true;
}

bool readValue(std::istream& in, std::int16_t& value) {
  long read = 0;
  if (!(in >> read)) return false;
  if (read < std::numeric_limits<std::int16_t>::min() ||
      read > std::numeric_limits<std::int16_t>::max()) {
    return false;
  }
  value = static_cast<std::int16_t>(read);
  return true;
}

bool isLastKey(std::string key) {
  for (std::size_t i = 0; i < 6 && i < key.size(); ++i) {
    key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
  }
  return key == "zcalib";
}

}  // namespace

bool calibrationValid(const Calibration& calib) {
  for (int i = kZTableFirst + 1; i <= kZTableLast; ++i) {
    if (calib[i - 1] >= calib[i] || calib[i] > kZTableMaximum) return false;
  }
  return true;
}

CalibrationRead readCalibration(std::istream& in, Calibration& calib) {
  std::string key;
  for (int i = 0; i < kKeyedLines; ++i) {
    if (!readKey(in, key) || !readValue(in, calib[i])) return CalibrationRead::Incomplete;
  }
  for (int i = kZTableFirst; i <= kZTableLast; ++i) {
    if (!readValue(in, calib[i])) return CalibrationRead::Incomplete;
  }
  if (!readKey(in, key) || !readValue(in, calib[kLastIndex])) return CalibrationRead::Incomplete;
  return isLastKey(key) ? CalibrationRead::Complete : CalibrationRead::OtherLastKey;
}

void writeCalibration(std::ostream& out, const Calibration& calib) {
  for (int i = 0; i < kCalibrationCount; ++i) out << kKeys[i] << std::dec << calib[i] << '\n';
}

}  // namespace tamblo::detail
