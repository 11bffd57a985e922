// Beats given to the performer: the tempo methods that hold, realign and
// track playing, and the average tempo of the last intervals; its clocks
// run on a counter the tests set (PerformerFixture.h).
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

TEST_F(PerformerTest, AutomaticBeatsNeitherHoldNorMovePlaying) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.play();
  advance(130);
  std::string method;
  const TempoLine line = beat(perform, &method);
  EXPECT_EQ(method, "Beat AUTOMATIC");
  EXPECT_EQ(line.tempo, 120.0);
  EXPECT_NEAR(line.beat, 0.26, kOneMs);
  advance(1000);  // beat 2.26, more than a beat after the last beat
  perform.check();
  EXPECT_EQ(sent(), notes(0, 9));
  EXPECT_EQ(perform.getTempo(), 120.0);
}

TEST_F(PerformerTest, ConstantMethodHoldsAfterAMissedBeatAndALateBeatMovesBack) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.setTempoMethod(1);
  perform.play();
  advance(490);  // beat 0.98
  perform.check();
  EXPECT_EQ(sent(), notes(0, 3));
  advance(10);  // one whole beat without a beat from outside
  perform.check();
  advance(240);  // beat 1.48
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  EXPECT_EQ(perform.getBeatLocation(), 1);

  advance(10);  // the beat comes at 1.5 beats and moves playing back to 1.0
  std::string method;
  const TempoLine line = beat(perform, &method);
  EXPECT_EQ(method, "Beat CONSTANT");
  EXPECT_EQ(line.tempo, 120.0);
  EXPECT_NEAR(line.beat, 1.0, kOneMs);
  perform.check();
  EXPECT_EQ(sent(), notes(4, 4));
  advance(130);  // beat 1.26
  perform.check();
  EXPECT_EQ(sent(), notes(5, 5));
}

TEST_F(PerformerTest, ConstantMethodRealignsByWhatSeparatesTheBeatFromTheNextBeat) {
  // Where a beat after the given number of beats puts playing.
  struct Case {
    double after;
    double position;
  };
  const std::vector<Case> cases = {{0.8, 1.0}, {1.3, 1.0}, {2.0, 1.0},
                                   {2.5, 2.0}, {3.0, 3.0}, {3.7, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    MidiPerform perform;
    perform.setTempoMethod(1);
    perform.play();
    advance(c.after * 500);
    const TempoLine line = beat(perform);
    EXPECT_NEAR(line.beat, c.position, kOneMs);
  }
}

TEST_F(PerformerTest, OneIntervalTrackingFollowsFromTheThirdBeat) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(8), kLateTrack});
  perform.setTempoMethod(2);
  perform.play();
  std::string method;

  advance(400);  // an early first beat moves playing 0.2 beats on
  TempoLine line = beat(perform, &method);
  EXPECT_EQ(method, "Beat CONSTANT");
  EXPECT_EQ(line.tempo, 120.0);
  EXPECT_NEAR(line.beat, 1.0, kOneMs);

  advance(400);  // the second is only recorded
  line = beat(perform, &method);
  EXPECT_EQ(method, "");
  EXPECT_EQ(line.tempo, 120.0);
  EXPECT_NEAR(line.beat, 1.8, kOneMs);

  advance(400);  // the third sets the tempo from the last interval and realigns
  line = beat(perform, &method);
  EXPECT_EQ(method, "");
  EXPECT_EQ(line.tempo, 150.0);
  EXPECT_NEAR(line.beat, 2.0, kOneMs);
  EXPECT_EQ(perform.getTempo(), 150.0);
  EXPECT_EQ(perform.getBeatFraction(), 400.0);

  advance(110);  // beat 2.275 at 400 ms per beat
  perform.check();
  EXPECT_EQ(sent(), notes(0, 9));
  EXPECT_EQ(perform.getBeatLocation(), 2);
}

// Beats 500, 400, 300 and 200 ms apart: each tracking method takes the mean
// of its number of last intervals, and every beat from the third on puts
// playing on the next whole beat.
TEST_F(PerformerTest, TrackingMethodsAverageTheirNumberOfIntervals) {
  struct Case {
    int method;
    std::vector<double> tempos;  // after each beat
  };
  const std::vector<Case> cases = {
      {2, {120, 120, 150, 200, 300}},
      {3, {120, 120, 60000.0 / 450, 60000.0 / 350, 240}},
      {4, {120, 120, 60000.0 / 450, 150, 200}},
      {5, {120, 120, 60000.0 / 450, 150, 60000.0 / 350}},
  };
  const std::vector<double> positions = {1, 2, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    MidiPerform perform;
    load(perform, 96, {quarterBeatNotes(8), kLateTrack});
    perform.setTempoMethod(c.method);
    perform.play();
    const double gaps[] = {500, 500, 400, 300, 200};
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i + 1);
      advance(gaps[i]);
      const TempoLine line = beat(perform);
      EXPECT_NEAR(line.tempo, c.tempos[i], 1e-3);
      EXPECT_NEAR(perform.getTempo(), c.tempos[i], 1e-9);
      EXPECT_NEAR(line.beat, positions[i], oneMsAt(line.tempo));
    }
    // Playing goes on from beat 4 at the tempo reached.
    const double period = 60000.0 / c.tempos.back();
    advance(period * 0.3);
    perform.check();
    EXPECT_EQ(sent(), notes(0, 17));
    EXPECT_EQ(perform.getBeatLocation(), 4);
  }
}

TEST_F(PerformerTest, AMethodOutsideTheTableHoldsForGood) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.setTempoMethod(7);
  perform.play();
  advance(490);
  perform.check();
  EXPECT_EQ(sent(), notes(0, 3));
  advance(20);
  std::string method;
  beat(perform, &method);
  EXPECT_EQ(method, "Beat AUTOMATIC");
  for (int i = 0; i < 5; ++i) {
    advance(250);
    perform.check();
    beat(perform);
  }
  EXPECT_EQ(sent(), Messages{});
}

TEST_F(PerformerTest, AverageTempoComesFromTheLastIntervals) {
  MidiPerform perform;
  EXPECT_EQ(perform.getAverageTempo(2), 120.0) << "no beats";
  for (double gap : {1000.0, 500.0, 250.0}) {
    advance(gap);
    beat(perform);
  }
  EXPECT_EQ(perform.getAverageTempo(1), 240.0);
  EXPECT_EQ(perform.getAverageTempo(2), 160.0);
  EXPECT_EQ(perform.getAverageTempo(9), 160.0);
  EXPECT_EQ(perform.getAverageTempo(0), 120.0);

  perform.setTempoMethod(2);
  EXPECT_EQ(perform.getAverageTempo(2), 160.0) << "other methods keep the beats";
  perform.setTempoMethod(0);
  EXPECT_EQ(perform.getAverageTempo(2), 120.0) << "method 0 forgets them";
}

}  // namespace
