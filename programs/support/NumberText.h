// Numbers as the programs print them.
#ifndef TAMBLO_PROGRAMS_NUMBER_TEXT_H
#define TAMBLO_PROGRAMS_NUMBER_TEXT_H

#include <cstddef>
#include <string>

namespace tamblo::programs {

// Seconds to the microsecond: "1.500000".
std::string seconds(double value);

// The value with that many decimals: fixed(2.5, 2) is "2.50".
std::string fixed(double value, int decimals);

// Whether text is a plain decimal number: an optional sign, digits, and for
// a real number (wholeQ false) a point and more digits. No blanks, no
// hexadecimal, no exponent, no "inf" or "nan".
bool plainDecimal(const std::string& text, bool wholeQ);

// Two whole numbers in plain digits, no sign, with the separator between
// them ("3/4", "1,2", "128:0"), each of 1 to maxDigits digits (at most 9).
bool digitPair(const std::string& text, char separator, std::size_t maxDigits, int& first,
               int& second);

}  // namespace tamblo::programs

#endif
