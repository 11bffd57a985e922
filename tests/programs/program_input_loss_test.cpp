// tamblo-record and tamblo-dump say when input was lost: a burst played
// through the virtual sequencer's loopback beyond what a port's queue holds
// is warned of with the count, and every message is either taken or counted
// as lost. Real processes; the burst is sent in one pass of the program's
// loop, which takes nothing from the queue meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::runProgram;
using tamblo::test::TempDir;

namespace {

constexpr int kBurst = 3000;

// A format 0 file of kBurst note-ons, all at tick 0.
std::string burstFile(const TempDir& dir) {
  std::string events;
  for (int i = 0; i < kBurst; ++i) {
    events += std::string{'\0', '\x90', static_cast<char>(60 + i % 12), '\x40'};
  }
  events += std::string{'\0', '\xFF', '\x2F', '\0'};
  const auto big = [](size_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
      out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
  };
  const std::string file = std::string("MThd") + big(6, 4) + big(0, 2) + big(1, 2) + big(480, 2) +
                           "MTrk" + big(events.size(), 4) + events;
  const std::string path = dir.file("burst.mid");
  tamblo::test::writeFile(path, file);
  return path;
}

// The counts of the warnings' lines, in order; each line checked whole.
std::vector<long> lostCounts(const std::string& program, int queue, const std::string& err) {
  const std::regex warning(program +
                           ": warning: ([0-9]+) input messages lost so far on port 0 "
                           "\\(its queue of " +
                           std::to_string(queue) +
                           " messages was full; --buffer sets a larger one\\)");
  std::vector<long> counts;
  size_t begin = 0;
  while (begin < err.size()) {
    size_t end = err.find('\n', begin);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(begin, end - begin);
    std::smatch match;
    if (line.find("lost") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, match, warning)) << line;
      if (!match.empty()) counts.push_back(std::strtol(match[1].str().c_str(), nullptr, 10));
    }
    begin = end + 1;
  }
  return counts;
}

// What the program took: tamblo-dump's summary, tamblo-record's.
long takenCount(const std::string& program, const std::string& err) {
  const std::regex summary(program == "tamblo-dump" ? "tamblo-dump: ([0-9]+) messages? in"
                                                    : "\n([0-9]+) messages recorded into");
  std::smatch match;
  if (!std::regex_search(err, match, summary)) return -1;
  return std::strtol(match[1].str().c_str(), nullptr, 10);
}

std::vector<std::string> burstRun(const std::string& program, const std::string& file,
                                  const TempDir& dir, int queue) {
  std::vector<std::string> words{"--virtual", "-p", "0", "--play", file, "-d", "2"};
  if (queue > 0) {
    words.push_back("--buffer");
    words.push_back(std::to_string(queue));
  }
  if (program == "tamblo-record") words.push_back(dir.file("take.mid"));
  return words;
}

}  // namespace

TEST(ProgramInputLoss, ABurstBeyondTheQueueIsWarnedWithTheCount) {
  for (const std::string program : {"tamblo-dump", "tamblo-record"}) {
    TempDir dir;
    const std::string file = burstFile(dir);
    ChildResult r = runProgram(program, burstRun(program, file, dir, 16));
    ASSERT_TRUE(r.exitedWith(0)) << r;
    const std::vector<long> counts = lostCounts(program, 16, r.err);
    ASSERT_FALSE(counts.empty()) << r.err;
    // A count so far, growing from line to line; at most a line a second
    // and the last one at the end.
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << r.err;
    EXPECT_LE(counts.size(), 4u) << r.err;
    // Nothing vanishes unsaid: what was not taken was counted.
    EXPECT_EQ(takenCount(program, r.err) + counts.back(), kBurst) << r.err;
  }
}

TEST(ProgramInputLoss, AQueueThatHoldsTheBurstLosesNothingAndSaysNothing) {
  for (const std::string program : {"tamblo-dump", "tamblo-record"}) {
    TempDir dir;
    const std::string file = burstFile(dir);
    ChildResult r = runProgram(program, burstRun(program, file, dir, 4096));
    ASSERT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(r.err.find("lost"), std::string::npos) << r.err;
    EXPECT_EQ(takenCount(program, r.err), kBurst) << r.err;
  }
}

TEST(ProgramInputLoss, TheQueueSizeIsCheckedByName) {
  for (const std::string program : {"tamblo-dump", "tamblo-record"}) {
    for (const char* bad : {"0", "1048577", "big"}) {
      ChildResult r = runProgram(program, {"--virtual", "--buffer", bad, "-d", "0.1", "t.mid"});
      EXPECT_TRUE(r.exitedWith(2)) << r;
      EXPECT_EQ(r.err.rfind(program + ": --buffer: ", 0), 0u) << r.err;
    }
  }
}
