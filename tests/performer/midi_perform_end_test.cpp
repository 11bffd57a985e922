// The performer before a file, with bad files and files of other tools,
// and at the end of a performance; its clocks run on a counter the tests
// set (PerformerFixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ManualClock.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "MidiFileWrite.h"
#include "MidiOutPort_linux.h"
#include "MidiPerform.h"
#include "PerformTesting.h"
#include "PerformerFixture.h"
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// Files made by other tools, with running status, meta events, several
// tracks and markers, played to their end at tempo 30, where one tick lasts
// longer than the millisecond between checks: every event is sent, by time
// and at equal times by track, and no marker does.
TEST_F(PerformerTest, PeerFilesPlayWholeInTimeOrder) {
  for (const char* name : {"chords.mid", "voices.mid", "markers.mid", "two-tracks.mid"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TAMBLO_SOURCE_DIR) + "/tests/data/midi/" + name;
    MidiFile file;
    {
      CapturedOut quiet;
      ASSERT_EQ(file.read(path.c_str()), 1);
    }
    struct Due {
      int time;
      int track;
      Bytes bytes;
    };
    std::vector<Due> dues;
    for (int t = 0; t < file.getNumTracks(); ++t) {
      for (const EventView& e : eventsOf(file, t)) {
        if (e.data[0] >= 0x80) dues.push_back({e.time, t, Bytes(e.data.begin(), e.data.end())});
      }
    }
    ASSERT_FALSE(dues.empty());
    std::stable_sort(dues.begin(), dues.end(), [](const Due& a, const Due& b) {
      return a.time != b.time ? a.time < b.time : a.track < b.track;
    });
    Messages expected;
    for (const Due& due : dues) expected.push_back(due.bytes);

    // The performer's own recording says what it sent: more packets than
    // the device's socket holds would not all reach this process, since a
    // forked child without the virtual sequencer's thread empties it itself.
    const std::string log = dir.file(std::string(name) + ".txt");
    auto r = inChild([&] {
      MidiPerform perform;
      {
        CapturedOut quiet;
        perform.read(path.c_str());
      }
      perform.open();
      perform.recordStart(const_cast<char*>(log.c_str()), 0);
      perform.setTempo(30);
      perform.play();
      for (;;) {
        perform.check();
        advance(1);
      }
    });
    EXPECT_TRUE(r.exitedWith(0)) << r;
    std::istringstream lines(readFile(log));
    std::string line;
    std::getline(lines, line);  // the heading
    Messages recorded;
    while (std::getline(lines, line)) {
      int delta = 0;
      unsigned b0 = 0;
      int b1 = -1, b2 = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d\t0x%x %d %d", &delta, &b0, &b1, &b2), 4) << line;
      Bytes message = {static_cast<unsigned char>(b0)};
      for (int b : {b1, b2}) {
        if (b >= 0) message.push_back(static_cast<unsigned char>(b));
      }
      recorded.push_back(message);
    }
    EXPECT_EQ(recorded, expected) << expected.size();
  }
}

TEST_F(PerformerTest, CheckAndBeatBeforeAnyReadDoNoHarm) {
  auto r = inChild([] {
    MidiPerform perform;
    perform.check();
    perform.play();
    perform.check();
    perform.setTempoMethod(3);
    perform.beat();
    perform.rewind();
    perform.setBeatLocation(4);
    perform.stop();
    perform.check();
    std::cout << "still here\n";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Beat CONSTANT\n Current Tempo: 120\t\t Current Beat: 1\nstill here\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sent(), Messages{});
}

TEST_F(PerformerTest, ABadFileIsReportedAndItsEmptyPerformanceEndsAtTheFirstCheck) {
  const std::string missing = dir.file("missing.mid");
  auto r = inChild([&] {
    MidiPerform perform(missing.c_str());
    perform.play();
    std::cout << "playing\n";
    perform.check();
    std::cout << "not reached\n";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Error: midifile " + missing + " is bad.\nplaying\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PerformerTest, AnEmptyTrackEndsAtTheFirstCheckThatIsNotHeld) {
  const std::string path = fileWith(96, {{}});
  auto r = inChild([&] {
    MidiPerform perform;
    perform.read(path.c_str());
    perform.setTempoMethod(1);
    perform.play();
    advance(600);
    perform.check();
    std::cout << "held\n";
    std::cout.flush();
    perform.beat();
    perform.check();
    std::cout << "not reached\n";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out,
            "Track count is: 1\n\nReading Track: 1\nheld\nBeat CONSTANT\n"
            " Current Tempo: 120\t\t Current Beat: 1\n");
}

// The performance of a file of two tracks, checked every 10 ms, ends with
// status 0 in the check that sends the last event. A recording of the
// performer's output, in each of its formats, and a MIDI file the program
// streams at the same time are complete when the process has ended.
TEST_F(PerformerTest, TheEndOfThePerformanceEndsTheProcessAndLosesNoRecording) {
  const std::string piece = fileWith(
      96, {{{0, {0x90, 60, 100}}, {48, {0x80, 60, 0}}, {192, {0x90, 64, 90}}, {240, {0x80, 64, 0}}},
           {{0, {0xC1, 7}}, {96, {0x91, 67, 80}}, {250, {0x81, 67, 0}}}});
  const Messages performed = {{0x90, 60, 100}, {0xC1, 7},     {0x80, 60, 0}, {0x91, 67, 80},
                              {0x90, 64, 90},  {0x80, 64, 0}, {0x81, 67, 0}};
  // Tick 250 is due at 1302.08 ms: the check at 1310 ms is the last.
  const std::vector<int> sentAt = {0, 0, 250, 500, 1000, 1250, 1310};

  struct Case {
    int type;
    std::function<void(const std::string&)> expectComplete;
  };
  const std::vector<Case> cases = {
      {0,
       [](const std::string& path) {
         std::istringstream lines(readFile(path));
         std::vector<std::string> logged;
         for (std::string line; std::getline(lines, line);) logged.push_back(line);
         ASSERT_EQ(logged.size(), 8u) << readFile(path);
         EXPECT_EQ(logged.front(), "; delta time/MIDI output at delta time");
         EXPECT_EQ(logged.back(), "    60\t0x81  67   0");
       }},
      {1,
       [](const std::string& path) {
         const std::string data = readFile(path);
         ASSERT_EQ(data.size(), 4u + 7 * 8);
         EXPECT_EQ(data.substr(data.size() - 8), bytes({0, 0, 0, 60, 0x81, 67, 0, 0xF8}));
       }},
      {2,
       [&](const std::string& path) {
         MidiFile file;
         CapturedOut quiet;
         ASSERT_EQ(file.read(path.c_str()), 1);
         std::vector<EventView> expected;
         for (size_t i = 0; i < performed.size(); ++i) {
           expected.push_back(
               {sentAt[i], 0, std::vector<int>(performed[i].begin(), performed[i].end())});
         }
         EXPECT_EQ(eventsOf(file, 0), expected);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string recording = dir.file("performance" + std::to_string(c.type));
    const std::string stream = dir.file("program" + std::to_string(c.type) + ".mid");
    MidiOutPort_linux keepsTheDeviceOpen(1,
                                         1);  // the child's output reaches this process's recording
    auto r = inChild([&] {
      MidiPerform perform;
      {
        CapturedOut quiet;
        perform.read(piece.c_str());
      }
      perform.open();
      perform.recordStart(const_cast<char*>(recording.c_str()), c.type);
      MidiFileWrite* program = new MidiFileWrite(stream.c_str(), 0);
      program->start(0);
      perform.play();
      for (int ms = 0;; ms += 10) {
        program->writeAbsolute(ms, 0xB0, 1, (ms / 10) & 0x7F);
        perform.check();
        std::cout << "after " << ms << "\n";
        advance(10);
      }
    });
    EXPECT_TRUE(r.exitedWith(0)) << r;
    const std::string tail = "after 1290\nafter 1300\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r;
    EXPECT_EQ(sent(), performed);
    c.expectComplete(recording);

    MidiFile file;
    CapturedOut quiet;
    ASSERT_EQ(file.read(stream.c_str()), 1);
    ASSERT_EQ(file.getNumEvents(0), 132);
    EXPECT_EQ(eventsOf(file, 0).back(), (EventView{1310, 0, {0xB0, 1, 131 & 0x7F}}));
  }
}

TEST_F(PerformerTest, TempoAndBeatHistoryLimitsEndTheProcess) {
  struct Case {
    const char* name;
    std::function<void(MidiPerform&, PerformerTest&)> body;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"setTempo", [](MidiPerform& p, PerformerTest&) { p.setTempo(0.5); },
       "Error: tempo is too slow: 0.5\n"},
      {"tracked tempo",
       [](MidiPerform& p, PerformerTest& t) {
         p.setTempoMethod(2);
         for (int i = 0; i < 3; ++i) {
           t.advance(61000);
           p.beat();
         }
       },
       "Error: tempo is too slow: 0.983607\n"},
      {"beat history",
       [](MidiPerform& p, PerformerTest& t) {
         for (int i = 0; i < 101; ++i) {
           t.advance(500);
           p.beat();
         }
         p.getAverageTempo(100);
       },
       "Error:   Invalid access: 100, maximum is 99\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = inChild([&] {
      MidiPerform perform;
      c.body(perform, *this);
    });
    EXPECT_TRUE(r.exitedWith(1)) << r;
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace

// A program that ends the performance itself: check only marks it finished
// (once every event is out), the process goes on, and a rewind starts the
// performance anew.
TEST_F(PerformerTest, WithoutTheEndAtFinishTheProgramSeesTheEndAndGoesOn) {
  const std::string piece = fileWith(96, {{{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}});
  auto r = inChild([&] {
    MidiPerform perform;
    perform.setEndAtFinish(false);
    perform.read(piece.c_str());
    perform.play();
    perform.check();
    std::cout << "after the first: " << perform.isFinished() << '\n';
    advance(600);
    perform.check();
    std::cout << "after the last: " << perform.isFinished() << '\n';
    perform.check();
    perform.rewind();
    std::cout << "rewound: " << perform.isFinished() << '\n';
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out,
            "Track count is: 1\n\nReading Track: 1\nafter the first: 0\nafter the last: 1\n"
            "rewound: 0\n");
}
