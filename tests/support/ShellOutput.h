// The standard output of a shell command line, for the tests that compare
// with outside tools (midicsv, csvmidi) or look at a built file (readelf).
#ifndef TAMBLO_TEST_SHELL_OUTPUT_H
#define TAMBLO_TEST_SHELL_OUTPUT_H

#include <stdio.h>

#include <string>

namespace tamblo::test {

// Empty when the shell cannot be started.
inline std::string shellOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace tamblo::test

#endif
