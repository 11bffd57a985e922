// tamblo-play on whole files, run as a user runs it on the virtual sequencer:
// the file's tempo map, its system exclusive messages and notes of every key,
// and a file read once from a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MidiFileTesting.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

struct Timed {
  double ms;
  std::string message;
};

// The packet lines ("<ms> ms  port 0  <hex byte>") joined into messages, each
// with the time of its first byte.
std::vector<Timed> timedMessages(const std::string& output) {
  std::vector<Timed> messages;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto at = line.find(" ms  port 0  ");
    if (at == std::string::npos) continue;
    const std::string byte = line.substr(at + 13);
    if (byte.empty()) continue;
    if (byte[0] >= '8' || messages.empty()) {
      messages.push_back({std::stod(line.substr(0, at)), byte});
    } else {
      messages.back().message += " " + byte;
    }
  }
  return messages;
}

// 96 ticks a beat, 60 beats a minute and from tick 192 (2 s) 120: notes at
// 0, 1, 2 and 2.25 s (the last of key 5), a system exclusive message at 1.5 s.
std::string tempoFile() {
  const std::string tempoTrack = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x81, 0x40, 0xFF,
                                        0x51, 0x03, 0x07, 0xA1, 0x20}) +
                                 endOfTrack();
  const std::string notes =
      bytes({0x00, 0x90, 60,   100, 0x60, 0x90, 62,   100, 0x30, 0xF0, 0x03, 0x7E, 0x01,
             0xF7, 0x30, 0x90, 64,  100,  0x30, 0x90, 5,   100,  0x10, 0x80, 5,    0}) +
      endOfTrack();
  return header(1, 2, 96) + trackChunk(tempoTrack) + trackChunk(notes);
}

struct Expected {
  double ms;
  const char* message;
};

void expectPlayed(const ChildResult& r, const std::vector<Expected>& expected) {
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::vector<Timed> sent = timedMessages(r.out);
  ASSERT_EQ(sent.size(), expected.size()) << r.out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].message, expected[i].message) << i;
    // Generous bounds: a loaded machine wakes the player late, never early.
    const double at = sent[i].ms - sent[0].ms;
    EXPECT_GE(at, expected[i].ms - 5) << sent[i].message;
    EXPECT_LE(at, expected[i].ms + 300) << sent[i].message;
  }
}

TEST(TambloPlayWholeFile, FollowsTheTempoMapWithSystemExclusiveInPlace) {
  TempDir dir;
  const std::string path = dir.file("tempo.mid");
  writeFile(path, tempoFile());
  expectPlayed(runProgram("tamblo-play", {"--virtual", "--packets", path}), {{0, "90 3C 64"},
                                                                             {1000, "90 3E 64"},
                                                                             {1500, "F0 7E 01"},
                                                                             {1500, "F7"},
                                                                             {2000, "90 40 64"},
                                                                             {2250, "90 05 64"},
                                                                             {2333, "80 05 00"}});
}

TEST(TambloPlayWholeFile, TheTempoOptionScalesTheMap) {
  TempDir dir;
  const std::string path = dir.file("tempo.mid");
  writeFile(path, tempoFile());
  expectPlayed(runProgram("tamblo-play", {"--virtual", "--packets", "-t", "120", path}),
               {{0, "90 3C 64"},
                {500, "90 3E 64"},
                {750, "F0 7E 01"},
                {750, "F7"},
                {1000, "90 40 64"},
                {1125, "90 05 64"},
                {1167, "80 05 00"}});
}

// The file's bytes come through a pipe, which can be read only once.
TEST(TambloPlayWholeFile, PlaysAFileFromAPipe) {
  const std::string content = readFile(midiFixture("scale.mid"));
  ChildResult r = runProgramAfter(
      [&] {
        int ends[2];
        if (pipe(ends) != 0) _exit(120);
        if (fork() == 0) {
          close(ends[0]);
          ssize_t ignored = write(ends[1], content.data(), content.size());
          (void)ignored;
          _exit(0);
        }
        close(ends[1]);
        dup2(ends[0], 0);
        close(ends[0]);
      },
      "tamblo-play", {"--virtual", "--packets", "/dev/stdin"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(timedMessages(r.out).size(), fileMessages(midiFixture("scale.mid")).size());
}

}  // namespace
