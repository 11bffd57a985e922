// The performer plays real files through the virtual sequencer while its
// clocks run on a counter the tests set: every position and tempo below is
// reached without waiting for it.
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
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "TempDir.h"

using namespace tamblo::test;
using Messages = std::vector<Bytes>;

namespace {

// A position written by a beat may read one millisecond short of the exact
// beat: the timers truncate a fraction of a period to whole counter cycles,
// and the whole milliseconds read from them then lose the last one.
constexpr double kOneMs = 1.5 / 500;  // in beats at tempo 120

double oneMsAt(double tempo) { return 1.5 * tempo / 60000; }

// Far beyond every test's end, so that no test but those about the end of a
// performance finishes its file.
const Track kLateTrack = {{96 * 10000, {0xFE}}};

// Notes a quarter of a beat apart at 96 ticks per beat: note n, at tick
// 24 * n, has key 40 + n (keys below 12 would be read as markers).
Track quarterBeatNotes(int beats) {
  Track track;
  for (int n = 0; n < beats * 4; ++n) track.push_back({24 * n, {0x90, 40 + n, 100}});
  return track;
}

Messages keysOn(std::initializer_list<int> keys) {
  Messages out;
  for (int key : keys) out.push_back({0x90, static_cast<unsigned char>(key), 100});
  return out;
}

// The note-ons of quarterBeatNotes with the given numbers.
Messages notes(int first, int last) {
  Messages out;
  for (int n = first; n <= last; ++n)
    out.push_back({0x90, static_cast<unsigned char>(40 + n), 100});
  return out;
}

// The numbers of the tempo line that every beat writes.
struct TempoLine {
  double tempo = 0;
  double beat = 0;
};

class PerformerTest : public SequencerFixture {
 protected:
  void SetUp() override {
    SequencerFixture::SetUp();
    clock = std::make_unique<ManualClock>(SigTimer::clockCycles());
  }

  void TearDown() override {
    clock.reset();
    SequencerFixture::TearDown();
  }

 public:
  void advance(double ms) { clock->advance(ms); }

 protected:
  std::string fileWith(int division, const std::vector<Track>& tracks) {
    const std::string path = dir.file("piece" + std::to_string(++files) + ".mid");
    writeFile(path, midiFileOf(division, tracks));
    return path;
  }

  // Reads quietly and opens the port.
  void load(MidiPerform& perform, int division, const std::vector<Track>& tracks) {
    const std::string path = fileWith(division, tracks);
    CapturedOut quiet;
    perform.read(path.c_str());
    perform.open();
  }

  Messages sent() {
    auto packets = seq->packets();
    seq->clearPackets();
    return messagesTo(*seq, packets, 0);
  }

  // One beat; the line its method writes, if any, goes to methodLine and
  // the numbers of the tempo line are returned.
  TempoLine beat(MidiPerform& perform, std::string* methodLine = nullptr) {
    CapturedOut out;
    perform.beat();
    std::istringstream lines(out.text());
    std::vector<std::string> written;
    for (std::string text; std::getline(lines, text);) written.push_back(text);
    EXPECT_TRUE(written.size() == 1 || written.size() == 2) << out.text();
    if (written.empty()) return {};
    if (methodLine) *methodLine = written.size() == 2 ? written.front() : "";
    const std::string& line = written.back();
    TempoLine parsed;
    const std::string tempoText = " Current Tempo: ";
    const std::string beatText = "\t\t Current Beat: ";
    const auto tempoAt = line.find(tempoText);
    const auto beatAt = line.find(beatText);
    EXPECT_EQ(tempoAt, 0u) << line;
    EXPECT_NE(beatAt, std::string::npos) << line;
    if (tempoAt == 0 && beatAt != std::string::npos) {
      parsed.tempo = std::stod(line.substr(tempoText.size(), beatAt - tempoText.size()));
      parsed.beat = std::stod(line.substr(beatAt + beatText.size()));
    }
    return parsed;
  }

  TempDir dir;
  int files = 0;
  std::unique_ptr<ManualClock> clock;
};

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

// --- beats ---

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

// --- pause, stop, rewind and moving ---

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
  EXPECT_EQ(perform.getBeatLocation(), 1);
  perform.play();
  advance(240);  // beat 1.26 at a second per beat
  perform.check();
  EXPECT_EQ(sent(), notes(5, 5));
}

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
  EXPECT_EQ(sent(), notes(0, 5));
  advance(20);
  perform.check();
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
  EXPECT_EQ(sent(), (Messages{{0x80, 67, 0}, {0x81, 64, 0}, {0xB1, 64, 0}}));
  advance(1000);
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  perform.stop();
  EXPECT_EQ(sent(), Messages{}) << "nothing sounds any more";
  perform.play();
  advance(30);  // tick 30.72
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x90, 67, 0}}));
}

TEST_F(PerformerTest, PauseLeavesSoundingNotesOn) {
  MidiPerform perform;
  load(perform, 96, {{{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}, kLateTrack});
  perform.play();
  perform.check();
  sent();
  perform.pause();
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
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
  advance(260);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x80, 60, 0}}));

  // Rewound while paused, playing starts from the beginning.
  perform.pause();
  perform.rewind();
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
  EXPECT_EQ(sent(), (Messages{{0x80, 48, 0}, {0x80, 49, 0}}));
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(70);  // beat 5.24: tick 503.04
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(10);  // beat 5.26: tick 504.96
  perform.check();
  EXPECT_EQ(sent(), notes(21, 21));

  perform.setBeatLocation(-3.0);
  EXPECT_EQ(perform.getBeatLocation(), 0);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x80, 61, 0}, {0x90, 40, 100}}));
}

// --- before a file, bad files, the end ---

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
