// --realtime in the live programs: offered by each, taken as root, and when
// the system refuses it (a user without RLIMIT_RTPRIO) said in one warning
// line while the program does its work as without it. Real processes on the
// virtual sequencer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"

using tamblo::test::ChildResult;
using tamblo::test::fileMessages;
using tamblo::test::midiFixture;
using tamblo::test::runProgram;
using tamblo::test::runProgramAfter;

namespace {

const char* const kLivePrograms[] = {"tamblo-record", "tamblo-dump"};

// The words that make each do a short piece of work: tamblo-record writes
// its take to standard output (a user without rights has no folder of its
// own here).
std::vector<std::string> shortRun(const std::string& program) {
  std::vector<std::string> words{"--virtual", "--realtime", "-d", "0.3"};
  if (program == "tamblo-record") words.push_back("-");
  return words;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// User nobody with no real-time priority allowed.
void becomeNobodyWithoutPriority() {
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_RTPRIO, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
}

// The scale's messages as tamblo-dump --hex shows them, from its lines.
std::vector<std::string> dumpedBytes(const std::string& out) {
  std::vector<std::string> bytes;
  size_t begin = 0;
  while (begin < out.size()) {
    size_t end = out.find('\n', begin);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(begin, end - begin);
    if (line.size() > 15) bytes.push_back(line.substr(15));
    begin = end + 1;
  }
  return bytes;
}

}  // namespace

TEST(ProgramRealTime, EachLiveProgramDescribesAndTakesIt) {
  for (const char* program : kLivePrograms) {
    ChildResult help = runProgram(program, {"--help"});
    ASSERT_TRUE(help.exitedWith(0)) << help;
    EXPECT_NE(help.out.find("      --realtime        run at real-time priority"), std::string::npos)
        << help.out;
    ChildResult run = runProgram(program, shortRun(program));
    EXPECT_TRUE(run.exitedWith(0)) << program << " " << run;
    // Whatever this machine grants root, at most the one line.
    EXPECT_LE(occurrences(run.err, "Warning:"), 1u) << run.err;
    EXPECT_EQ(runProgram(program, {"--virtual", "--realtime=1"}).status, 2) << program;
  }
}

TEST(ProgramRealTime, ARefusalIsOneWarningAndTheProgramGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  for (const char* program : kLivePrograms) {
    ChildResult r = runProgramAfter(becomeNobodyWithoutPriority, program, shortRun(program));
    ASSERT_TRUE(r.exitedWith(0)) << program << " " << r;
    EXPECT_EQ(occurrences(r.err,
                          "Warning: running without real-time priority (no RLIMIT_RTPRIO, "
                          "not root)"),
              1u)
        << r.err;
    EXPECT_EQ(occurrences(r.err, "Warning:"), 1u) << r.err;
    // The warning stands on a line of its own, first.
    EXPECT_EQ(r.err.rfind("Warning: running without", 0), 0u) << r.err;
    if (std::string(program) == "tamblo-record") {
      EXPECT_EQ(r.out.substr(0, 4), "MThd");
    }
  }
}

// The loop sleeps to the next due event of --play instead of a whole period;
// every message still comes back, in order.
TEST(ProgramRealTime, TheDumpOfAPlayedFileIsWholeInTheMode) {
  const std::string scale = midiFixture("scale.mid");
  ChildResult r = runProgram(
      "tamblo-dump", {"--virtual", "--realtime", "--hex", "-p", "0", "--play", scale, "-d", "6"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(dumpedBytes(r.out), fileMessages(scale));
}
