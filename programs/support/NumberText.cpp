/*
 * Prints doubles with a fixed number of decimals, and checks or reads plain decimal text by its
 * characters, so that only the stated forms pass.
 */
#include "NumberText.h"

#include <cstdio>

namespace tamblo::programs {

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

bool plainDecimal(const std::string& text, bool wholeQ) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  size_t digits = 0;
  bool pointQ = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !wholeQ && !pointQ) {
      pointQ = true;
    } else {
      return false;
    }
  }
  // Digits may stand on either side of the point alone: "5." and ".5" pass, "-" and "." do not.
  return digits > 0;
}

bool digitPair(const std::string& text, char separator, std::size_t maxDigits, int& first,
               int& second) {
  const size_t at = text.find(separator);
  if (at == std::string::npos) return false;
  const auto digits = [maxDigits](const std::string& part, int& value) {
    // Nine digits at most keep std::stoi within a 32-bit int.
    if (part.empty() || part.size() > maxDigits || maxDigits > 9 ||
        part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    value = std::stoi(part);
    return true;
  };
  // When only the second part fails, first has already been set.
  return digits(text.substr(0, at), first) && digits(text.substr(at + 1), second);
}

}  // namespace tamblo::programs
