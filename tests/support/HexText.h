// Bytes as text for test messages and comparisons: two upper-case hex
// digits per byte, separated by spaces ("90 3C 64"; empty for no bytes).
#ifndef TAMBLO_TEST_HEX_TEXT_H
#define TAMBLO_TEST_HEX_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace tamblo::test {

inline std::string hex(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (!text.empty()) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xF];
  }
  return text;
}

inline std::string hex(const std::vector<unsigned char>& bytes) {
  return hex(bytes.data(), bytes.size());
}

inline std::string hex(const std::string& bytes) {
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace tamblo::test

#endif
