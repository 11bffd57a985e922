// The counter rate is known when main begins: the library's first timer
// measures it while the library loads, in about a millisecond, and nothing
// waits for it afterwards. Each case runs sig_timer_load_probe, a program
// linked with the shared library, as a fresh process, and checks what it
// printed.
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

ProbeRun expectRun(const std::string& mode) {
  ProbeRun run = runProbe(mode);
  EXPECT_TRUE(run.result.exitedWith(0)) << run.result;
  return run;
}

// At the first line of main the zero point and the rate are set, and a
// program that divides by the rate there does not end with SIGFPE.
TEST(SigTimerLoad, RateIsKnownAtTheFirstLineOfMain) {
  const ProbeRun run = expectRun("start");
  EXPECT_GT(valueOf(run, "start-speed"), 0) << run.result;
  EXPECT_EQ(valueOf(run, "start-offset-set"), 1) << run.result;
  const ProbeRun dividing = expectRun("divide");
  EXPECT_GT(valueOf(dividing, "cycle-picoseconds"), 0) << dividing.result;
}

// A wait for the rate would block a quarter of a second; the bounds leave a
// loaded machine room to be slow without letting such a wait pass.
TEST(SigTimerLoad, ResetThenReadingAtOnceGivesZeroWithoutWaiting) {
  const ProbeRun run = expectRun("reset");
  EXPECT_EQ(valueOf(run, "reset-time"), 0) << run.result;
  EXPECT_LT(valueOf(run, "reset-ms"), 100) << run.result;
}

TEST(SigTimerLoad, NoPeriodHasExpiredRightAfterReset) {
  const ProbeRun run = expectRun("expired");
  EXPECT_EQ(valueOf(run, "expired"), 0) << run.result;
  // update finds no whole period and leaves the timer where it was.
  EXPECT_LT(valueOf(run, "after-update"), 50) << run.result;
  EXPECT_GE(valueOf(run, "after-update"), 0) << run.result;
}

TEST(SigTimerLoad, NewEventBufferHasNoPollPeriodBehindIt) {
  const ProbeRun run = expectRun("poll");
  EXPECT_EQ(valueOf(run, "first-poll"), 0) << run.result;
}

TEST(SigTimerLoad, FirstHardIdlerPassTakesItsPeriod) {
  const ProbeRun run = expectRun("idler");
  EXPECT_GE(valueOf(run, "first-pass-ms"), 15) << run.result;
  EXPECT_LT(valueOf(run, "first-pass-ms"), 200) << run.result;
  EXPECT_LT(valueOf(run, "second-pass-ms"), 200) << run.result;
}

TEST(SigTimerLoad, ChildForkedAtOnceSharesItsParentsRate) {
  const ProbeRun run = expectRun("fork");
  EXPECT_FALSE(run.result.timedOut);
  EXPECT_EQ(valueOf(run, "child-exited"), 0) << run.result;
  const double atFork = valueOf(run, "parent-speed-at-fork");
  EXPECT_GT(atFork, 0) << run.result;
  EXPECT_EQ(valueOf(run, "child-speed"), atFork) << run.result;
  EXPECT_EQ(valueOf(run, "parent-speed"), atFork) << run.result;
}

// The millisecond at load against the application's own quarter-second
// measurement, which still pauses and changes nothing.
TEST(SigTimerLoad, RateAtLoadAgreesWithAQuarterSecondMeasurement) {
  const ProbeRun run = expectRun("measure");
  const double measured = valueOf(run, "measured");
  const double atLoad = valueOf(run, "load-speed");
  ASSERT_GT(measured, 0) << run.result;
  EXPECT_NEAR(atLoad / measured, 1.0, 0.0005) << run.result;
  EXPECT_GE(valueOf(run, "measure-ms"), 249.0) << run.result;
  EXPECT_EQ(valueOf(run, "after-speed"), atLoad) << run.result;
}

TEST(SigTimerLoad, RateSetByTheApplicationReplacesTheMeasuredOne) {
  for (const char* mode : {"set-speed", "construct-speed"}) {
    SCOPED_TRACE(mode);
    const ProbeRun run = expectRun(mode);
    EXPECT_EQ(valueOf(run, "main-speed"), 123'456'789) << run.result;
    EXPECT_GE(valueOf(run, "main-own-time"), valueOf(run, "main-library-time")) << run.result;
  }
}

TEST(SigTimerLoad, ThreadsReadTheSameRateAtOnce) {
  const ProbeRun run = expectRun("threads");
  EXPECT_GT(valueOf(run, "main-speed"), 0) << run.result;
  EXPECT_EQ(valueOf(run, "main-speed"), valueOf(run, "thread-speed")) << run.result;
}

}  // namespace
}  // namespace tamblo::test
