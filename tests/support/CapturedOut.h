// Standard output written in this process while the object lives, for the
// tests of what the library writes there (traces, listings, reports).
#ifndef TAMBLO_TEST_CAPTURED_OUT_H
#define TAMBLO_TEST_CAPTURED_OUT_H

#include <iostream>
#include <sstream>
#include <string>

namespace tamblo::test {

class CapturedOut {
 public:
  CapturedOut() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CapturedOut() { std::cout.rdbuf(previous_); }
  CapturedOut(const CapturedOut&) = delete;
  CapturedOut& operator=(const CapturedOut&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

}  // namespace tamblo::test

#endif
