// Loading the library does not wait for the counter rate: the zero point is
// fixed at load and the rate is measured while the program runs. Each case
// runs sig_timer_load_probe, a program linked with the shared library, as a
// fresh process, and checks what it printed.
#include <unistd.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace tamblo::test {
namespace {

struct ProbeRun {
  ChildResult result;
  std::map<std::string, double> values;
};

ProbeRun runProbe(const std::string& mode) {
  ProbeRun run;
  ChildOptions options;
  options.timeoutSeconds = 30;
  run.result = runInChild(
      [&] {
        const std::string path = std::string(TAMBLO_BINARY_DIR) + "/tests/sig_timer_load_probe";
        execl(path.c_str(), path.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      },
      options);
  std::istringstream lines(run.result.out);
  std::string name;
  double value;
  while (lines >> name >> value) run.values[name] = value;
  return run;
}

double valueOf(const ProbeRun& run, const std::string& name) {
  const auto found = run.values.find(name);
  EXPECT_NE(found, run.values.end()) << name << " missing in:\n" << run.result.out;
  return found == run.values.end() ? -1 : found->second;
}

// The load fixed the zero point and left the rate to be measured: nothing
// waited for it before main.
void expectLoadDidNotMeasure(const ProbeRun& run) {
  EXPECT_EQ(valueOf(run, "raw-speed"), 0) << run.result;
  EXPECT_EQ(valueOf(run, "offset-set"), 1) << run.result;
}

// What a program that began reading after a load that measured would see:
// at least the quarter of a second of the measurement since the zero point,
// and the library's timers agreeing with one of its own.
void expectReadingsAfterPause(const ProbeRun& run, const std::string& who) {
  const double libraryTime = valueOf(run, who + "-library-time");
  const double ownTime = valueOf(run, who + "-own-time");
  EXPECT_GE(libraryTime, 250) << run.result;
  EXPECT_GE(ownTime, libraryTime) << run.result;
  EXPECT_LT(ownTime - libraryTime, 1000) << run.result;
  EXPECT_GT(valueOf(run, who + "-speed"), 0) << run.result;
}

TEST(SigTimerLoad, FirstReadingWaitsForTheRestOfThePause) {
  const ProbeRun run = runProbe("read");
  ASSERT_TRUE(run.result.exitedWith(0)) << run.result;
  expectLoadDidNotMeasure(run);
  expectReadingsAfterPause(run, "main");
}

TEST(SigTimerLoad, RateMeasuredBesideTheProgramMatchesAFreshMeasurement) {
  const ProbeRun run = runProbe("measure");
  ASSERT_TRUE(run.result.exitedWith(0)) << run.result;
  const double measured = valueOf(run, "measured");
  const double speed = valueOf(run, "main-speed");
  EXPECT_GT(measured, 0);
  EXPECT_NEAR(speed / measured, 1.0, 0.02) << run.result;
}

TEST(SigTimerLoad, MeasureCpuSpeedOfTheApplicationPausesAndChangesNothing) {
  const ProbeRun run = runProbe("measure");
  ASSERT_TRUE(run.result.exitedWith(0)) << run.result;
  EXPECT_GE(valueOf(run, "measure-ms"), 249.0) << run.result;
  // Read again after the call: still unknown, since nothing needed it yet.
  EXPECT_EQ(valueOf(run, "raw-speed"), 0) << run.result;
  expectReadingsAfterPause(run, "main");
}

TEST(SigTimerLoad, RateSetBeforeTheMeasurementEndsIsKept) {
  for (const char* mode : {"set-speed", "construct-speed"}) {
    SCOPED_TRACE(mode);
    const ProbeRun run = runProbe(mode);
    ASSERT_TRUE(run.result.exitedWith(0)) << run.result;
    EXPECT_EQ(valueOf(run, "main-speed"), 123'456'789) << run.result;
    // 400 ms of sleep at the real rate reads as more at a slower one.
    EXPECT_GE(valueOf(run, "main-library-time"), 250) << run.result;
  }
}

TEST(SigTimerLoad, ChildForkedDuringThePauseGetsARate) {
  for (const char* mode : {"fork", "fork-while-waiting"}) {
    SCOPED_TRACE(mode);
    const ProbeRun run = runProbe(mode);
    ASSERT_TRUE(run.result.exitedWith(0)) << run.result;
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(valueOf(run, "child-exited"), 0) << run.result;
    expectReadingsAfterPause(run, "child");
  }
}

TEST(SigTimerLoad, ThreadsNeedingTheRateAtOnceBothGetIt) {
  const ProbeRun run = runProbe("threads");
  ASSERT_TRUE(run.result.exitedWith(0)) << run.result;
  expectLoadDidNotMeasure(run);
  expectReadingsAfterPause(run, "main");
  expectReadingsAfterPause(run, "thread");
  EXPECT_EQ(valueOf(run, "main-speed"), valueOf(run, "thread-speed"));
}

TEST(SigTimerLoad, ProcessEndingDuringThePauseEndsCleanly) {
  const ProbeRun run = runProbe("exit-while-waiting");
  EXPECT_TRUE(run.result.exitedWith(0)) << run.result;
  EXPECT_EQ(valueOf(run, "main-returns"), 1) << run.result;
  EXPECT_EQ(run.result.err, "");
}

}  // namespace
}  // namespace tamblo::test
