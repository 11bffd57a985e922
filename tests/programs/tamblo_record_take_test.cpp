// tamblo-record's take survives every ending: a kill at any moment leaves a
// file every reader reads, the catchable signals close it completely, a full
// disk stops it with a message, and the take plays at the speed it was
// played. Real processes on the virtual sequencer, whose loopback brings
// back what --play sends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LiveProgram.h"
#include "MidiFile.h"
#include "ProgramRunner.h"
#include "TempDir.h"
#include "TempoMap.h"

using tamblo::test::ChildResult;
using tamblo::test::fileMessages;
using tamblo::test::LiveProgram;
using tamblo::test::midicsv;
using tamblo::test::midiFixture;
using tamblo::test::runProgram;
using tamblo::test::runProgramAfter;
using tamblo::test::TempDir;

namespace {

const std::string kScale = midiFixture("scale.mid");

// midicsv reads the file without a word on standard error; its rows.
std::string readableRows(const std::string& path) {
  ChildResult csv = midicsv(path);
  EXPECT_TRUE(csv.exitedWith(0)) << path << " " << csv;
  EXPECT_EQ(csv.err, "") << path;
  EXPECT_NE(csv.out.find("End_track"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("End_of_file"), std::string::npos) << csv.out;
  return csv.out;
}

bool isPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The scale's messages in the order the recorder receives them, and the
// milliseconds at which --play sends each (120 beats a minute).
struct Played {
  std::vector<std::string> messages;
  std::vector<double> ms;
};

Played scalePlayed() {
  Played played;
  played.messages = fileMessages(kScale);
  // midicsv's note rows, all tracks, in time order: their ticks.
  std::vector<long> ticks;
  std::istringstream rows(midicsv(kScale).out);
  std::string row;
  while (std::getline(rows, row)) {
    int track = 0;
    long tick = 0;
    char type[32] = {};
    if (std::sscanf(row.c_str(), "%d, %ld, %31[A-Za-z_]", &track, &tick, type) == 3 &&
        std::string(type).find("_c") != std::string::npos) {
      ticks.push_back(tick);
    }
  }
  std::sort(ticks.begin(), ticks.end());
  for (long tick : ticks) played.ms.push_back(tick * 500.0 / 480.0);
  EXPECT_EQ(played.ms.size(), played.messages.size());
  return played;
}

// Waits until the recorder says it records; the file plays from then on.
bool waitUntilRecording(LiveProgram& program) {
  for (int i = 0; i < 20000; ++i) {
    if (program.err().find("recording ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Records the scale with the options; the milliseconds from the take's
// first note to its last, after the header, tempo and time signature are
// checked.
double takeMilliseconds(const std::vector<std::string>& options, long division, long tempo,
                        const std::string& signature) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  std::vector<std::string> args{"--virtual", "-q", "--play", kScale, take};
  args.insert(args.begin(), options.begin(), options.end());
  ChildResult r = runProgram("tamblo-record", args);
  EXPECT_TRUE(r.exitedWith(0)) << r;
  const std::string rows = readableRows(take);
  EXPECT_EQ(rows.rfind("0, 0, Header, 0, 1, " + std::to_string(division) + "\n", 0), 0u) << rows;
  EXPECT_NE(rows.find("1, 0, Tempo, " + std::to_string(tempo) + "\n"), std::string::npos) << rows;
  if (!signature.empty()) {
    EXPECT_NE(rows.find(signature), std::string::npos) << rows;
  }
  long first = -1, last = -1;
  std::istringstream in(rows);
  std::string row;
  while (std::getline(in, row)) {
    long tick = 0;
    if (row.find("Note_") != std::string::npos && std::sscanf(row.c_str(), "1, %ld", &tick) == 1) {
      if (first < 0) first = tick;
      last = tick;
    }
  }
  const double fromRows = static_cast<double>(last - first) * static_cast<double>(tempo) / 1000.0 /
                          static_cast<double>(division);
  // The library's own reading, through the file's tempo map, says the same.
  MidiFile file;
  file.setComplete(true);
  EXPECT_NE(file.read(take.c_str()), 0);
  file.absoluteTime();
  const TempoMap map(file);
  std::int64_t firstTick = -1, lastTick = -1;
  for (int i = 0; i < file.getNumEvents(0); ++i) {
    _MFEvent& event = file.getEvent(0, i);
    const int status = event.data.getSize() > 0 ? event.data[0] & 0xF0 : 0;
    if (status == 0x80 || status == 0x90) {
      if (firstTick < 0) firstTick = event.time;
      lastTick = event.time;
    }
  }
  EXPECT_EQ(firstTick, first);
  EXPECT_EQ(lastTick, last);
  EXPECT_NEAR(
      static_cast<double>(map.microsecondsAt(lastTick) - map.microsecondsAt(firstTick)) / 1000.0,
      fromRows, 0.01);
  return fromRows;
}

}  // namespace

// SIGKILL, the one ending nothing can catch: the file holds every note
// played up to 250 ms before the kill, and readers read it.
TEST(TambloRecordTake, AKillLeavesEveryNoteButTheLastQuarterSecond) {
  const Played played = scalePlayed();
  for (int killAfterMs : {700, 2100}) {
    TempDir dir;
    const std::string take = dir.file("take.mid");
    LiveProgram record("tamblo-record", {"--virtual", "--play", kScale, take});
    ASSERT_TRUE(waitUntilRecording(record)) << record.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
    record.signal(SIGKILL);
    EXPECT_EQ(record.wait(20000), 128 + SIGKILL);
    readableRows(take);
    const std::vector<std::string> got = fileMessages(take);
    EXPECT_TRUE(isPrefix(got, played.messages)) << got.size();
    size_t due = 0;
    while (due < played.ms.size() && played.ms[due] <= killAfterMs - 250) ++due;
    EXPECT_GE(got.size(), due) << "killed after " << killAfterMs << " ms";
  }
}

// Every catchable ending closes the take completely and ends with 128 + N.
TEST(TambloRecordTake, EveryCatchableSignalClosesTheFile) {
  const Played played = scalePlayed();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
    TempDir dir;
    const std::string take = dir.file("take.mid");
    LiveProgram record("tamblo-record", {"--virtual", "--play", kScale, take});
    ASSERT_TRUE(waitUntilRecording(record)) << record.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    record.signal(signal);
    EXPECT_EQ(record.wait(20000), 128 + signal) << strsignal(signal) << record.err();
    readableRows(take);
    const std::vector<std::string> got = fileMessages(take);
    EXPECT_FALSE(got.empty()) << strsignal(signal);
    EXPECT_TRUE(isPrefix(got, played.messages)) << strsignal(signal);
    EXPECT_NE(record.err().find(" messages recorded into " + take), std::string::npos)
        << record.err();
  }
}

// Killed at random moments while the file plays into it, every take is read
// by midicsv and holds a prefix of what was played. Five at a time.
TEST(TambloRecordTake, SoakKilledAtRandomMoments) {
  const Played played = scalePlayed();
  std::mt19937 random(20);
  std::uniform_int_distribution<int> moment(0, 600);
  int runs = 0;
  while (runs < 200) {
    TempDir dir;
    std::vector<std::unique_ptr<LiveProgram>> batch;
    for (int i = 0; i < 5; ++i) {
      batch.push_back(std::make_unique<LiveProgram>(
          "tamblo-record",
          std::vector<std::string>{"--virtual", "-q", "--play", kScale,
                                   dir.file("take" + std::to_string(i) + ".mid")}));
    }
    std::vector<int> after;
    for (int i = 0; i < 5; ++i) after.push_back(moment(random));
    std::sort(after.begin(), after.end());
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_until(began + std::chrono::milliseconds(after[i]));
      batch[i]->signal(SIGKILL);
    }
    for (int i = 0; i < 5; ++i) {
      batch[i]->wait(20000);
      const std::string take = dir.file("take" + std::to_string(i) + ".mid");
      // Killed before it made the file, there is none; else it is whole.
      if (access(take.c_str(), F_OK) != 0) continue;
      ChildResult csv = midicsv(take);
      ASSERT_TRUE(csv.exitedWith(0))
          << "run " << runs + i << " after " << after[i] << " ms " << csv;
      ASSERT_EQ(csv.err, "");
      ASSERT_TRUE(isPrefix(fileMessages(take), played.messages)) << "run " << runs + i;
    }
    runs += 5;
  }
}

// A write that fails (here the file size limit, as a full disk would) stops
// the recording at once with the file's name and the reason, status 1, and
// the file keeps what the last good write left. The played file is dense
// (a message every 5 ms for 4 s) so that the take soon passes the limit,
// which the few lines of standard error do not.
TEST(TambloRecordTake, AFailedWriteStopsTheRecordingAndSaysWhy) {
  TempDir dir;
  std::string rows = "0, 0, Header, 0, 1, 480\n1, 0, Start_track\n";
  for (int i = 0; i < 800; ++i) {
    rows += "1, " + std::to_string(i * 5) + ", Note_on_c, 0, " + std::to_string(40 + i % 40) +
            ", " + std::to_string(i % 2 ? 0 : 90) + "\n";
  }
  rows += "1, 4000, End_track\n0, 0, End_of_file\n";
  const std::string dense = dir.file("dense.mid");
  tamblo::test::writeFile(dir.file("dense.csv"), rows);
  ChildResult made = tamblo::test::runInChild([&] {
    execlp("csvmidi", "csvmidi", dir.file("dense.csv").c_str(), dense.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(made.exitedWith(0)) << made;
  const std::string take = dir.file("take.mid");
  constexpr rlim_t kLimit = 1000;
  const auto began = std::chrono::steady_clock::now();
  ChildResult r = runProgramAfter(
      [] {
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      },
      "tamblo-record", {"--virtual", "--play", dense, take});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_NE(r.err.find("tamblo-record: cannot write " + take +
                       ": File too large; the recording stopped, and " + take +
                       " holds what was written before\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("messages recorded"), std::string::npos) << r.err;
  EXPECT_LT(took, std::chrono::seconds(4)) << "it stopped before the file (4 s) ended";
  readableRows(take);
  const std::vector<std::string> got = fileMessages(take);
  EXPECT_GT(got.size(), 100u);
  EXPECT_TRUE(isPrefix(got, fileMessages(dense)));
  struct stat info {};
  ASSERT_EQ(stat(take.c_str(), &info), 0);
  EXPECT_LE(info.st_size, static_cast<off_t>(kLimit));
}

// The take is created by the creation that refuses an existing name: a
// symbolic link in its place, dangling or not, is never followed.
TEST(TambloRecordTake, NeverWritesThroughASymbolicLink) {
  TempDir dir;
  const std::string target = dir.file("target.mid");
  const std::string dangling = dir.file("dangling.mid");
  ASSERT_EQ(symlink(target.c_str(), dangling.c_str()), 0);
  ChildResult r = runProgram("tamblo-record", {"--virtual", "-d", "0.2", dangling});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.err, "tamblo-record: will not replace " + dangling + "\n");
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link's target was made";

  tamblo::test::writeFile(target, "keep");
  const std::string link = dir.file("link.mid");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  r = runProgram("tamblo-record", {"--virtual", "-d", "0.2", link});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(tamblo::test::readFile(target), "keep");
}

// The take holds a tempo and a division: midicsv's reading of it lasts as
// long as the playing did, within 10 ms, whatever tempo and division.
TEST(TambloRecordTake, PlaysAtTheSpeedItWasPlayed) {
  const Played played = scalePlayed();
  const double playedMs = played.ms.back() - played.ms.front();
  struct Case {
    std::vector<std::string> options;
    long division;
    long tempo;
    std::string signature;
  } cases[] = {
      {{}, 500, 500000, ""},
      {{"-b", "90", "-t", "96", "--timesig", "3/4"},
       96,
       666667,
       "1, 0, Time_signature, 3, 2, 24, 8\n"},
      {{"--bpm", "200", "--ticks", "1920"}, 1920, 300000, ""},
  };
  // A loaded machine can hold the player or the reader off the processor for
  // a while, which lengthens what was really played: each case has three
  // tries to come within 10 ms, while a wrong tempo or division is off by far
  // more on every try.
  for (const Case& c : cases) {
    double closest = 1e9;
    for (int attempt = 0; attempt < 3 && closest > 10.0; ++attempt) {
      closest = std::min(
          closest,
          std::abs(takeMilliseconds(c.options, c.division, c.tempo, c.signature) - playedMs));
    }
    EXPECT_LE(closest, 10.0) << c.division << " ticks, tempo " << c.tempo;
  }
}

// Several ports make a format 1 file: the tempo in track 0, a track a port.
TEST(TambloRecordTake, SeveralPortsATrackEach) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  ChildResult r = runProgram("tamblo-record", {"--virtual", "-q", "-p", "Virtual MIDI 1,0",
                                               "--play", kScale, "--out-port", "0", take});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::string rows = readableRows(take);
  EXPECT_EQ(rows.rfind("0, 0, Header, 1, 3, 500\n1, 0, Start_track\n1, 0, Tempo, 500000\n", 0), 0u)
      << rows;
  // Input 1 heard nothing; input 0 (the loopback of output 0) everything.
  EXPECT_NE(rows.find("2, 0, Start_track\n2, 0, End_track\n3, 0, Start_track\n"), std::string::npos)
      << rows;
  EXPECT_EQ(fileMessages(take), fileMessages(kScale));
}

// A take's time 0 is the start of the recording, which is the start of the
// file played meanwhile: a note played 2.5 s in lies 2.5 s into the take,
// and the file's system exclusive messages are played and recorded in time.
TEST(TambloRecordTake, LinesUpWithTheFilePlayedMeanwhile) {
  TempDir dir;
  const std::string csv = dir.file("backing.csv");
  const std::string backing = dir.file("backing.mid");
  tamblo::test::writeFile(csv,
                          "0, 0, Header, 0, 1, 480\n"
                          "1, 0, Start_track\n"
                          "1, 0, Tempo, 500000\n"
                          "1, 480, System_exclusive, 3, 67, 16, 247\n"
                          "1, 2400, Note_on_c, 0, 60, 100\n"
                          "1, 2640, System_exclusive, 4, 65, 1, 2, 247\n"
                          "1, 2880, Note_off_c, 0, 60, 0\n"
                          "1, 2890, End_track\n"
                          "0, 0, End_of_file\n");
  ChildResult made = tamblo::test::runInChild([&] {
    execlp("csvmidi", "csvmidi", csv.c_str(), backing.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(made.exitedWith(0)) << made;
  const std::string take = dir.file("take.mid");
  ChildResult r = runProgram("tamblo-record", {"--virtual", "-q", "--play", backing, take});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  // 500 ticks a quarter note at 120 a minute: a tick a millisecond.
  struct Expected {
    const char* row;
    long ms;
  } expected[] = {{"System_exclusive, 3, 67, 16, 247", 500},
                  {"Note_on_c, 0, 60, 100", 2500},
                  {"System_exclusive, 4, 65, 1, 2, 247", 2750},
                  {"Note_off_c, 0, 60, 0", 3000}};
  const std::string rows = readableRows(take);
  std::istringstream in(rows);
  std::string row;
  size_t next = 0;
  while (std::getline(in, row) && next < std::size(expected)) {
    const size_t at = row.find(expected[next].row);
    if (at == std::string::npos) continue;
    long tick = -1;
    ASSERT_EQ(std::sscanf(row.c_str(), "1, %ld,", &tick), 1) << row;
    // Never early; late by a loaded machine's delay at most.
    EXPECT_GE(tick, expected[next].ms - 2) << row;
    EXPECT_LE(tick, expected[next].ms + 100) << row;
    ++next;
  }
  EXPECT_EQ(next, std::size(expected)) << rows;
}
