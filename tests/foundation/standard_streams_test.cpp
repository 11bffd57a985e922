// The library sets the standard streams up when it first writes rather than
// when it is loaded. A program that never includes <iostream> still gets all
// it writes, on the stream it is meant for, in order with the program's own
// stdio output, and what is left unflushed is written at the exit.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace tamblo::test {
namespace {

ChildResult runProbe(const std::string& mode) {
  ChildOptions options;
  options.timeoutSeconds = 30;
  return runInChild(
      [&] {
        const std::string path = std::string(TAMBLO_BINARY_DIR) + "/tests/standard_streams_probe";
        execl(path.c_str(), path.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      },
      options);
}

TEST(StandardStreams, ProgramWithoutIostreamGetsWhatTheLibraryWrites) {
  struct Case {
    const char* mode;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"event", 0,
       "Event Type    = 10\nStatus Byte 1 = 00000000\nEvent Group   = 0\n"
       "Time 1        = -20\nTime 2        = 0\n"
       "byte[16]      = 0\nbyte[17]      = 0\nbyte[18]      = 0\nbyte[19]      = 0\n"
       "byte[20]      = 0\nbyte[21]      = 0\nbyte[22]      = 0\nbyte[23]      = 0\n",
       ""},
      {"display", 0, "before\nhi\nafter\n", ""},
      {"fatal", 1, "before\n", "Error: period too small: 0.5\n"},
  };
  for (const Case& c : cases) {
    const ChildResult r = runProbe(c.mode);
    EXPECT_TRUE(r.exitedWith(c.status)) << c.mode << "\n" << r;
    EXPECT_EQ(r.out, c.out) << c.mode;
    EXPECT_EQ(r.err, c.err) << c.mode;
  }
}

}  // namespace
}  // namespace tamblo::test
