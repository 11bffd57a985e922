// What a part of the program support library writes on std::cout or
// std::cerr while a test calls it in-process: the stream's buffer is swapped
// for a string's while the object lives.
#ifndef TAMBLO_TEST_CAPTURED_STREAM_H
#define TAMBLO_TEST_CAPTURED_STREAM_H

#include <iostream>
#include <sstream>
#include <string>

namespace tamblo::test {

class CapturedStream {
 public:
  explicit CapturedStream(std::ostream& stream)
      : stream(stream), saved(stream.rdbuf(text.rdbuf())) {}
  ~CapturedStream() { stream.rdbuf(saved); }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::string str() const { return text.str(); }

 private:
  std::ostream& stream;
  std::ostringstream text;
  std::streambuf* saved;
};

}  // namespace tamblo::test

#endif
