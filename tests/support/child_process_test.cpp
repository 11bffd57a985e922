// The child-process helper itself: the time-out is the parent's, a child the
// system reaped on its own is reported instead of waited for, and the fatal
// check accepts only status 1 with the exact text on the named stream.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "ChildProcess.h"

using namespace tamblo::test;

namespace {

TEST(ChildProcess, TheParentKillsAChildThatOutlivesItsTimeOut) {
  ChildOptions options;
  options.timeoutSeconds = 1;
  auto start = std::chrono::steady_clock::now();
  auto result = runInChild(
      [] {
        ::signal(SIGALRM, SIG_IGN);  // the child cannot end it for the parent
        std::cout << "started" << std::flush;
        for (;;) ::pause();
      },
      options);
  EXPECT_TRUE(result.timedOut) << result;
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.status, SIGKILL);
  EXPECT_EQ(result.out, "started");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(ChildProcess, AChildTheSystemReapedItselfIsReportedNotWaitedForForever) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  EXPECT_THROW(runInChild([] {}), std::runtime_error);
  ::sigaction(SIGCHLD, &saved, nullptr);
}

TEST(ChildProcess, EndedFatallyWantsStatusOneAndTheExactTextOnTheNamedStreamOnly) {
  auto fatal = [](Stream stream, const char* before) {
    return [stream, before] {
      std::ostream& named = stream == Stream::Out ? std::cout : std::cerr;
      named << before << "Error: x" << std::endl;
      std::exit(1);
    };
  };
  EXPECT_TRUE(endedFatally(fatal(Stream::Err, ""), Stream::Err, "Error: x\n"));
  EXPECT_TRUE(endedFatally(fatal(Stream::Out, "a trace "), Stream::Out, "a trace Error: x\n"));

  EXPECT_FALSE(endedFatally(fatal(Stream::Err, ""), Stream::Out, "Error: x\n")) << "wrong stream";
  EXPECT_FALSE(endedFatally(fatal(Stream::Err, ""), Stream::Err, "Error: x")) << "no end of line";
  EXPECT_FALSE(endedFatally([] { std::cerr << "Error: x\n"; }, Stream::Err, "Error: x\n"))
      << "status 0";
  EXPECT_FALSE(endedFatally(
      [] {
        std::cout << "more";
        std::cerr << "Error: x" << std::endl;
        std::exit(1);
      },
      Stream::Err, "Error: x\n"))
      << "something on the other stream";
}

}  // namespace
