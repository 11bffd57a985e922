// The performer on whole files: following the tempo map, sending system
// exclusive messages in place, playing notes of every key, and files of many
// tracks; its clocks run on a counter the tests set.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ManualClock.h"
#include "MidiFileTesting.h"
#include "MidiPerform.h"
#include "PerformTesting.h"
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "TempDir.h"

using namespace tamblo::test;
using Messages = std::vector<Bytes>;

namespace {

const std::vector<int> kTempo60 = {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
const std::vector<int> kTempo120 = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

// 60 quarter notes a minute, then 120 from tick 192 (two seconds in): notes
// at 0, 1, 2 and 2.25 s, a system exclusive message at 1.5 s.
std::vector<Track> tempoPiece() {
  return {{{0, kTempo60}, {192, kTempo120}},
          {{0, {0x90, 60, 100}},
           {96, {0x90, 62, 100}},
           {144, {0xF0, 0x03, 0x7E, 0x01, 0xF7}},
           {192, {0x90, 64, 100}},
           {240, {0x90, 5, 100}}}};
}

class WholeFilePerformTest : public SequencerFixture {
 protected:
  void SetUp() override {
    SequencerFixture::SetUp();
    clock = std::make_unique<ManualClock>(SigTimer::clockCycles());
  }
  void TearDown() override {
    clock.reset();
    SequencerFixture::TearDown();
  }
  void advance(double ms) { clock->advance(ms); }
  void load(MidiPerform& perform, const std::vector<Track>& tracks, bool whole = true) {
    const std::string path = dir.file("piece" + std::to_string(++files) + ".mid");
    writeFile(path, midiFileOf(96, tracks));
    perform.setComplete(whole);
    perform.setFollowTempo(whole);
    CapturedOut quiet;
    perform.read(path.c_str());
    perform.open();
  }
  Messages sent() {
    auto packets = seq->packets();
    seq->clearPackets();
    return messagesTo(*seq, packets, 0);
  }
  // Plays in steps of a millisecond and stamps every message with the
  // millisecond of the check that sent it.
  std::vector<std::pair<int, Bytes>> playFor(MidiPerform& perform, int ms) {
    std::vector<std::pair<int, Bytes>> stamped;
    perform.play();
    for (int now = 0; now <= ms; ++now) {
      perform.check();
      for (const Bytes& message : sent()) stamped.emplace_back(now, message);
      advance(1);
    }
    return stamped;
  }

  TempDir dir;
  int files = 0;
  std::unique_ptr<ManualClock> clock;
};

using Stamped = std::vector<std::pair<int, Bytes>>;

TEST_F(WholeFilePerformTest, FollowsTheTempoMapAndSendsSystemExclusiveInPlace) {
  MidiPerform perform;
  load(perform, tempoPiece());
  EXPECT_DOUBLE_EQ(perform.getTempo(), 60.0) << "the file's opening tempo";
  EXPECT_EQ(playFor(perform, 2300), (Stamped{{0, {0x90, 60, 100}},
                                             {1000, {0x90, 62, 100}},
                                             {1500, {0xF0, 0x7E, 0x01}},
                                             {1500, {0xF7}},
                                             {2000, {0x90, 64, 100}},
                                             {2250, {0x90, 5, 100}}}));
}

// The tempo scales the whole map: twice the opening tempo, twice as fast.
TEST_F(WholeFilePerformTest, TheTempoScalesTheMap) {
  MidiPerform perform;
  load(perform, tempoPiece());
  perform.setTempo(120.0);
  const Stamped played = playFor(perform, 1200);
  ASSERT_EQ(played.size(), 6u);
  EXPECT_EQ(played[1].first, 500);
  EXPECT_EQ(played[2].first, 750);
  EXPECT_EQ(played[4].first, 1000);
  EXPECT_EQ(played[5].first, 1125);
}

// Not following, the same file plays at the performer's own tempo, without
// its system exclusive message and without the marker of key 5, as it
// always has.
TEST_F(WholeFilePerformTest, WithoutTheOptInTheFilePlaysAsBefore) {
  MidiPerform perform;
  load(perform, tempoPiece(), false);
  EXPECT_DOUBLE_EQ(perform.getTempo(), 120.0);
  EXPECT_EQ(playFor(perform, 1300),
            (Stamped{{0, {0x90, 60, 100}}, {500, {0x90, 62, 100}}, {1000, {0x90, 64, 100}}}));
}

// Tracking beats set the tempo, which scales the whole map: beats half a
// second apart in a file that opens at 60 make every later part play twice
// as fast as written.
TEST_F(WholeFilePerformTest, TrackingBeatsScaleTheMap) {
  MidiPerform perform;
  load(perform, tempoPiece());
  perform.setTempoMethod(2);
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x90, 60, 100}}));
  auto beat = [&] {
    CapturedOut quiet;  // the tempo line every beat writes
    perform.beat();
  };
  advance(500);
  beat();  // at 0.5 s: realigns to the next beat, one second into the file
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x90, 62, 100}}));
  advance(500);
  beat();
  advance(500);
  beat();  // the third, half a second after the second: 120 a minute
  EXPECT_DOUBLE_EQ(perform.getTempo(), 120.0);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0xF0, 0x7E, 0x01}, {0xF7}, {0x90, 64, 100}}));
  // A quarter of a beat after the tempo change: written 250 ms later, it
  // comes 125 ms later.
  int at = -1;
  for (int ms = 1; ms <= 200 && at < 0; ++ms) {
    advance(1);
    perform.check();
    if (!sent().empty()) at = ms;
  }
  EXPECT_GE(at, 124);
  EXPECT_LE(at, 127);
}

// Jumps go through the map too: beat 1.5 at the opening tempo is 1.5 s,
// tick 144.
TEST_F(WholeFilePerformTest, ABeatLocationIsATimeAtTheOpeningTempo) {
  MidiPerform perform;
  load(perform, tempoPiece());
  perform.setBeatLocation(1.5);
  perform.play();
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0xF0, 0x7E, 0x01}, {0xF7}}));
  advance(499);
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(1);
  perform.check();
  EXPECT_EQ(sent(), (Messages{{0x90, 64, 100}}));
}

// Each of many tracks holds one note; a check sends what is due across all
// of them in time order, equal times in track order.
TEST_F(WholeFilePerformTest, ManyTracksGoOutInTimeOrder) {
  constexpr int kTracks = 4000;
  std::vector<Track> tracks;
  for (int t = 0; t < kTracks; ++t) {
    tracks.push_back({{(kTracks - t) % 7, {0x90 | (t % 16), 20 + t % 100, 1 + t / 100}}});
  }
  tracks.push_back({{96 * 100, {0xFE}}});
  MidiPerform perform;
  load(perform, tracks);
  perform.play();
  advance(100);  // every note due at once
  const long before = allocationsOnThisThread();
  perform.check();
  EXPECT_EQ(allocationsOnThisThread() - before, 0);
  const Messages played = sent();
  Messages expected;
  for (int tick = 0; tick < 7; ++tick) {
    for (int t = 0; t < kTracks; ++t) {
      if ((kTracks - t) % 7 == tick) {
        expected.push_back({static_cast<unsigned char>(0x90 | (t % 16)),
                            static_cast<unsigned char>(20 + t % 100),
                            static_cast<unsigned char>(1 + t / 100)});
      }
    }
  }
  EXPECT_EQ(played, expected);
}

TEST_F(WholeFilePerformTest, FollowingAllocatesNothing) {
  std::vector<Track> tracks = tempoPiece();
  for (int n = 0; n < 64; ++n) tracks[1].push_back({256 + 12 * n, {0x90, 40 + n % 40, 90}});
  tracks.push_back({{96 * 1000, {0xFE}}});
  MidiPerform perform;
  load(perform, tracks);
  perform.play();
  const long before = allocationsOnThisThread();
  for (int ms = 0; ms < 7000; ++ms) {
    perform.check();
    advance(1);
  }
  EXPECT_EQ(allocationsOnThisThread() - before, 0);
  EXPECT_EQ(sent().size(), 4u + 2u + 64u);
}

}  // namespace
