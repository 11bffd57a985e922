// tamblo-play between events: the loop sleeps until the next event is due
// instead of waking every millisecond, and still ends on time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "MidiFileTesting.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// Two notes two seconds apart at 120 quarter notes a minute (480 ticks
// each): delta times of 960 are 87 40.
std::string sparseFile(TempDir& dir) {
  const std::string path = dir.file("sparse.mid");
  writeFile(path,
            header(0, 1, 480) + trackChunk(bytes({0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0,
                                                  0x87, 0x40, 0x90, 62, 100, 0x00, 0x80, 62, 0}) +
                                           endOfTrack()));
  return path;
}

}  // namespace

// Polling once a millisecond, two seconds cost about 2,000 wake-ups; asleep
// until the next due time (or a pass of at most a few tens of milliseconds
// for the keys and the status line) they cost about a hundred.
TEST(TambloPlaySleep, SleepsUntilTheNextEventIsDue) {
  TempDir dir;
  const std::string path = sparseFile(dir);
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  ChildResult r = runProgram("tamblo-play", {"--virtual", "--packets", path});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_NE(r.out.find(" ms  port 0  3E"), std::string::npos) << r.out;
  EXPECT_GE(seconds, 1.9) << "the second note is due two seconds in";
  const long wakeUps = after.ru_nvcsw - before.ru_nvcsw;
  EXPECT_LT(wakeUps, 600) << "voluntary context switches in " << seconds << " s";
}
