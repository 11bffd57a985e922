// Pausing, stopping, rewinding and moving the performer's place; its
// clocks run on a counter the tests set (PerformerFixture.h).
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

// At tempo 120 a beat lasts 500 ms, and note n lies at beat n/4. The 5000 ms spent paused must not
// count: note 3 at beat 0.75 goes out once 380 ms have been played, 260 before the pause and 120
// after.
TEST_F(PerformerTest, PauseHoldsThePositionAndPlayResumesFromIt) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.play();
  advance(260);  // beat 0.52
  perform.check();
  EXPECT_EQ(sent(), notes(0, 2));
  perform.pause();
  advance(5000);
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  EXPECT_EQ(perform.getBeatLocation(), 0);
  const TempoLine line = beat(perform);
  EXPECT_NEAR(line.beat, 0.52, kOneMs);

  perform.play();
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(120);  // beat 0.76
  perform.check();
  EXPECT_EQ(sent(), notes(3, 3));
  // Had this call started again from the place held at the pause, the next 130 ms would reach only
  // beat 0.78 and note 4 at beat 1 would stay unsent.
  perform.play();  // playing already: nothing moves
  advance(130);
  perform.check();
  EXPECT_EQ(sent(), notes(4, 4));
}

TEST_F(PerformerTest, AHeldPositionKeepsItsBeatAcrossATempoChange) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.play();
  advance(510);  // beat 1.02
  perform.check();
  sent();
  perform.pause();
  perform.setTempo(60.0);
  // A place held in milliseconds would fail here: 510 ms at a second per beat is beat 0.51, which
  // reads as 0.
  EXPECT_EQ(perform.getBeatLocation(), 1);
  perform.play();
  advance(240);  // beat 1.26 at a second per beat
  perform.check();
  EXPECT_EQ(sent(), notes(5, 5));
}

// With tempo method 1 the hold is counted from where playing resumed, not from the whole beat:
// resumed at beat 0.5, it holds at 1.5.
TEST_F(PerformerTest, ConstantMethodAfterResumingHoldsOneBeatLater) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.setTempoMethod(1);
  perform.play();
  advance(250);
  perform.pause();
  advance(3000);
  perform.play();
  advance(490);  // beat 1.48
  perform.check();
  // No check ran before the pause, so this one also sends notes 0 to 2, due since then.
  EXPECT_EQ(sent(), notes(0, 5));
  advance(20);
  perform.check();
  // The clock alone would give beat 1.52, but note 6 at 1.5 stays back because playing holds
  // there.
  EXPECT_EQ(sent(), Messages{});
}

TEST_F(PerformerTest, PausingWhileHeldKeepsThePlaceWhereTheHoldBegan) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.setTempoMethod(1);
  perform.play();
  advance(490);
  perform.check();
  EXPECT_EQ(sent(), notes(0, 3));
  advance(310);  // beat 1.6, held since beat 1
  // No check has run since beat 0.98, so pausing has to apply the hold itself. Keeping beat 1.6
  // would release notes 5 and 6 along with note 4 on resuming.
  perform.pause();
  EXPECT_EQ(perform.getBeatLocation(), 1);
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), notes(4, 4)) << "only what was due where the hold began";
  advance(130);
  perform.check();
  EXPECT_EQ(sent(), notes(5, 5));
}

TEST_F(PerformerTest, StopAlsoReleasesWhatSounds) {
  MidiPerform perform;
  load(perform, 96,
       {{{0, {0x90, 60, 100}},
         {0, {0x91, 64, 100}},
         {0, {0xB1, 64, 127}},
         {10, {0x90, 67, 100}},
         {20, {0x80, 60, 0}},
         {30, {0x90, 67, 0}},
         {200, {0x90, 72, 100}}},
        kLateTrack});
  perform.play();
  advance(130);  // tick 24.96
  perform.check();
  sent();
  perform.stop();
  // At tick 24.96 key 67, key 64 on channel 1 and that channel's sustain pedal (controller 64) are
  // still on. Key 60 had its note-off at tick 20, so it gets no second one.
  EXPECT_EQ(sent(), (Messages{{0x80, 67, 0}, {0x81, 64, 0}, {0xB1, 64, 0}}));
  advance(1000);
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  perform.stop();
  EXPECT_EQ(sent(), Messages{}) << "nothing sounds any more";
  perform.play();
  advance(30);  // tick 30.72
  perform.check();
  // Stopping released key 67 but kept the place, so the file's own note-off at tick 30 still goes
  // out.
  EXPECT_EQ(sent(), (Messages{{0x90, 67, 0}}));
}

TEST_F(PerformerTest, PauseLeavesSoundingNotesOn) {
  MidiPerform perform;
  load(perform, 96, {{{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}, kLateTrack});
  perform.play();
  perform.check();
  sent();
  perform.pause();
  // Unlike stopping, pausing sends no release; key 60 waits for its note-off at tick 96.
  EXPECT_EQ(sent(), Messages{});
}

TEST_F(PerformerTest, RewindPlaysAgainFromTheStart) {
  MidiPerform perform;
  load(perform, 96,
       {{{0, {0x90, 60, 100}}, {48, {0x80, 60, 0}}, {96, {0x90, 62, 100}}}, kLateTrack});
  perform.play();
  advance(550);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 62, 100}}));
  perform.rewind();
  EXPECT_EQ(sent(), (Messages{{0x80, 62, 0}})) << "the note that sounded is released";
  EXPECT_EQ(perform.getBeatLocation(), 0);
  // Playing goes on through a rewind, so the event at tick 0 is due at once, without another call
  // to play.
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
  advance(260);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x80, 60, 0}}));

  // Rewound while paused, playing starts from the beginning.
  perform.pause();
  perform.rewind();
  // If this second counted, tick 192 would be reached and the events at ticks 48 and 96 would
  // follow key 60.
  advance(1000);
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
}

TEST_F(PerformerTest, SetBeatLocationMovesWhereLaterChecksPlayFrom) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(8), kLateTrack});
  perform.setBeatLocation(2.0);  // before playing
  EXPECT_EQ(perform.getBeatLocation(), 2);
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), notes(8, 8));
  advance(130);
  perform.check();
  EXPECT_EQ(sent(), notes(9, 9));

  perform.setBeatLocation(5.1);  // while playing: tick 489.6, key 20 at 480 is passed over
  // Moving releases the notes left sounding, here notes 8 and 9 on keys 48 and 49.
  EXPECT_EQ(sent(), (Messages{{0x80, 48, 0}, {0x80, 49, 0}}));
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(70);  // beat 5.24: tick 503.04
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(10);  // beat 5.26: tick 504.96
  perform.check();
  EXPECT_EQ(sent(), notes(21, 21));

  // A negative beat is taken as 0. Note 21, on key 61, is released before note 0 sounds again.
  perform.setBeatLocation(-3.0);
  EXPECT_EQ(perform.getBeatLocation(), 0);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x80, 61, 0}, {0x90, 40, 100}}));
}

}  // namespace
