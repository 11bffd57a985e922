// The performer sends what is due at the tempo, in time and track order,
// with its velocity scaling, channel collapse and settings; its clocks run
// on a counter the tests set (PerformerFixture.h).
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

TEST_F(PerformerTest, StartsIdleWithTheDefaultsAUserExpects) {
  MidiPerform perform;
  EXPECT_EQ(perform.getTempo(), 120.0);
  EXPECT_EQ(perform.getTempoMethod(), 0);
  EXPECT_EQ(perform.getAmp(), 1.0);
  EXPECT_EQ(perform.getMaxAmp(), 127);
  EXPECT_EQ(perform.channelCollapse(-1), 0);
  EXPECT_EQ(perform.getBeatFraction(), 500.0);
  EXPECT_EQ(perform.getBeatLocation(), 0);
  EXPECT_EQ(perform.getPort(), 0);
}

TEST_F(PerformerTest, SendsWhatIsDueAtTheTempoAndNothingLater) {
  MidiPerform perform;
  load(perform, 96,
       {{{0, {0x90, 60, 100}}, {24, {0x90, 62, 100}}, {48, {0x90, 64, 100}}, {49, {0x90, 65, 100}}},
        kLateTrack});
  advance(10000);
  perform.check();
  EXPECT_EQ(sent(), Messages{}) << "nothing plays before play";

  perform.play();
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
  advance(250);  // half a beat: tick 48
  perform.check();
  EXPECT_EQ(sent(), keysOn({62, 64}));
  advance(4);  // tick 48.77
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(2);  // tick 49.15
  perform.check();
  EXPECT_EQ(sent(), keysOn({65}));
}

TEST_F(PerformerTest, EventsOfEqualTimeGoOutInTrackOrder) {
  MidiPerform perform;
  load(perform, 96,
       {{{0, {0x90, 61, 100}}, {10, {0x90, 63, 100}}},
        {{0, {0xC0, 5}}, {10, {0x90, 64, 100}}},
        kLateTrack});
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x90, 61, 100}, {0xC0, 5}}));
  advance(100);
  perform.check();
  EXPECT_EQ(sent(), keysOn({63, 64}));
}

// One check that finds several ticks due sends them in time order across the
// tracks: the new note of track 0 must not be cut by the older note-off of
// track 1 for the same key.
TEST_F(PerformerTest, DueEventsOfDifferentTracksGoOutInTimeOrder) {
  MidiPerform perform;
  load(perform, 96,
       {{{0, {0x90, 50, 100}}, {11, {0x90, 60, 100}}, {11, {0xB0, 7, 90}}},
        {{0, {0x90, 60, 100}}, {10, {0x80, 60, 0}}, {11, {0xC1, 3}}},
        kLateTrack});
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), keysOn({50, 60}));
  advance(63);  // tick 12.1: ticks 10 and 11 in one check
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x80, 60, 0}, {0x90, 60, 100}, {0xB0, 7, 90}, {0xC1, 3}}));
}

// A track is scanned only up to its first event that is not due: an event
// behind it is not looked at, even when its own time has come.
TEST_F(PerformerTest, ScanningATrackStopsAtItsFirstEventNotYetDue) {
  struct Editable : MidiPerform {
    using MidiPerform::midifile;
  } perform;
  load(perform, 96,
       {{{0, {0x90, 61, 100}}, {96, {0x90, 62, 100}}, {97, {0x90, 63, 100}}}, kLateTrack});
  perform.midifile.getEvent(0, 2).time = 10;
  perform.play();
  advance(100);  // tick 19
  perform.check();
  EXPECT_EQ(sent(), keysOn({61}));
  advance(400);
  perform.check();
  EXPECT_EQ(sent(), keysOn({62, 63}));
}

TEST_F(PerformerTest, NoteVelocitiesAreScaledAndCapped) {
  struct Case {
    double amp;
    int maxAmp;  // -1: left as constructed
    Bytes in;
    Bytes out;
  };
  const std::vector<Case> cases = {
      {0.5, 100, {0x90, 60, 120}, {0x90, 60, 60}},
      {2.0, 100, {0x90, 60, 120}, {0x90, 60, 100}},
      {0.5, 100, {0x90, 60, 0}, {0x90, 60, 0}},
      {0.5, 100, {0x80, 60, 64}, {0x80, 60, 32}},
      {0.5, 100, {0xB0, 7, 120}, {0xB0, 7, 120}},
      {0.5, 100, {0xA0, 60, 120}, {0xA0, 60, 120}},
      {0.99, 127, {0x90, 60, 101}, {0x90, 60, 99}},
      {0.0, 127, {0x90, 60, 100}, {0x90, 60, 0}},
      {1.0, -1, {0x91, 60, 127}, {0x91, 60, 127}},
      {10.0, -1, {0x91, 60, 100}, {0x91, 60, 127}},
      {std::numeric_limits<double>::infinity(), 90, {0x91, 60, 1}, {0x91, 60, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "amp " << c.amp << ", maxAmp " << c.maxAmp << ", velocity "
                                    << int(c.in[2]) << " of " << std::hex << int(c.in[0]));
    MidiPerform perform;
    load(perform, 96, {{{0, {c.in[0], c.in[1], c.in[2]}}}, kLateTrack});
    perform.setAmp(c.amp);
    if (c.maxAmp >= 0) perform.setMaxAmp(c.maxAmp);
    perform.play();
    perform.check();
    EXPECT_EQ(sent(), Messages{c.out});
  }
}

TEST_F(PerformerTest, ChannelCollapseMovesOnlyNotesToChannelZero) {
  const Track track = {{0, {0x93, 0x3C, 0x40}},
                       {0, {0x84, 0x3C, 0x40}},
                       {0, {0xB3, 7, 100}},
                       {0, {0xC5, 1}},
                       {0, {0xE2, 0, 0x40}}};
  for (int collapse : {0, 1}) {
    SCOPED_TRACE(collapse);
    MidiPerform perform;
    load(perform, 96, {track, kLateTrack});
    EXPECT_EQ(perform.channelCollapse(collapse), collapse);
    perform.play();
    perform.check();
    const unsigned char on = collapse ? 0x90 : 0x93;
    const unsigned char off = collapse ? 0x80 : 0x84;
    EXPECT_EQ(
        sent(),
        (Messages{
            {on, 0x3C, 0x40}, {off, 0x3C, 0x40}, {0xB3, 7, 100}, {0xC5, 1}, {0xE2, 0, 0x40}}));
  }
}

TEST_F(PerformerTest, SettersClampOrIgnoreWhatIsOutOfRange) {
  MidiPerform perform;
  perform.setMaxAmp(200);
  EXPECT_EQ(perform.getMaxAmp(), 127);
  perform.setMaxAmp(-5);
  EXPECT_EQ(perform.getMaxAmp(), 0);
  perform.setMaxAmp(64);
  EXPECT_EQ(perform.getMaxAmp(), 64);

  perform.setAmp(0.75);
  perform.setAmp(-1.0);
  EXPECT_EQ(perform.getAmp(), 0.75);
  perform.setAmp(std::nan(""));
  EXPECT_EQ(perform.getAmp(), 0.75);
  perform.setAmp(0.0);
  EXPECT_EQ(perform.getAmp(), 0.0);

  EXPECT_EQ(perform.channelCollapse(1), 1);
  EXPECT_EQ(perform.channelCollapse(-1), 1);
  EXPECT_EQ(perform.channelCollapse(2), 1);
  EXPECT_EQ(perform.channelCollapse(0), 0);

  perform.setTempo(60.0);
  EXPECT_EQ(perform.getTempo(), 60.0);
  EXPECT_EQ(perform.getBeatFraction(), 1000.0);
  perform.setTempoMethod(3);
  EXPECT_EQ(perform.getTempoMethod(), 3);
}

// The reader keeps notes on keys 0 to 11 as markers for the program, with
// the key in place of the status byte; they are not MIDI messages.
TEST_F(PerformerTest, MarkersOfTheFileAreNotSent) {
  MidiPerform perform;
  load(perform, 96, {{{0, {0x90, 2, 64}}, {0, {0x91, 11, 64}}, {0, {0x90, 60, 100}}}, kLateTrack});
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
}

TEST_F(PerformerTest, SetTempoKeepsThePositionInBeats) {
  MidiPerform perform;
  load(perform, 96, {quarterBeatNotes(4), kLateTrack});
  perform.play();
  advance(510);  // beat 1.02
  perform.check();
  EXPECT_EQ(sent(), notes(0, 4));
  perform.setTempo(60.0);
  EXPECT_EQ(perform.getBeatLocation(), 1);
  advance(240);  // beat 1.26 at a second per beat
  perform.check();
  EXPECT_EQ(sent(), notes(5, 5));
  advance(20);  // beat 1.28
  perform.check();
  EXPECT_EQ(sent(), Messages{});
}

}  // namespace
