// tamblo-play on whole files, run as a user runs it on the virtual sequencer:
// the file's tempo map, its system exclusive messages and notes of every key,
// and a file read once from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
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

// A file of 65,535 tracks of one note each: half of them due in the first
// ten ticks, the others far later, a tick apart. Every due event is chosen
// from all the tracks, and Ctrl-C still ends playing at once (a generous
// bound: a loaded machine is slow, a scan of every track for every due event
// was far slower).
TEST(TambloPlayWholeFile, CtrlCEndsAFileOfManyTracksAtOnce) {
  TempDir dir;
  const std::string path = dir.file("many.mid");
  constexpr int kTracks = 65535;
  std::string file = header(1, 0, 96);
  file[10] = static_cast<char>(kTracks >> 8);
  file[11] = static_cast<char>(kTracks & 0xFF);
  for (int t = 0; t < kTracks; ++t) {
    std::string events;
    const unsigned tick = t % 2 == 0 ? static_cast<unsigned>(t % 10) : 100000u + t;
    for (unsigned shift = 21; shift > 0; shift -= 7) {
      if (tick >> shift) events.push_back(static_cast<char>(0x80 | ((tick >> shift) & 0x7F)));
    }
    events.push_back(static_cast<char>(tick & 0x7F));
    events += bytes({0x90, 40 + t % 40, 100});
    file += trackChunk(events + endOfTrack());
  }
  writeFile(path, file);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    close(out[0]);
    execl(programPath("tamblo-play").c_str(), "tamblo-play", "--virtual", "--packets", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // The first packets, then Ctrl-C.
  std::string seen;
  char block[4096];
  pollfd wait{out[0], POLLIN, 0};
  while (seen.find(" ms  port 0") == std::string::npos && poll(&wait, 1, 60000) > 0) {
    const ssize_t n = read(out[0], block, sizeof block);
    if (n <= 0) break;
    seen.append(block, static_cast<std::size_t>(n));
  }
  ASSERT_NE(seen.find(" ms  port 0"), std::string::npos) << seen;
  const auto asked = std::chrono::steady_clock::now();
  kill(child, SIGINT);
  int status = 0;
  // Drained meanwhile, so that a full pipe cannot hold the player up.
  while (read(out[0], block, sizeof block) > 0) {
  }
  waitpid(child, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_LT(seconds, 5.0);
}

}  // namespace
