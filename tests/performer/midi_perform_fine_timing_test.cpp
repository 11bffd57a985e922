// The performer timed by the clock's fraction, and the due time it gives a
// loop that sleeps until its next event. The clocks run on a counter the
// tests set, a cycle a nanosecond, so every instant below is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

constexpr std::int64_t kCyclesPerMs = 1'000'000;

// Far beyond every test's end, so that the performance goes on.
const Track kLateTrack = {{1000 * 10000, {0xFE}}};

// At 1000 ticks a beat and tempo 120 a tick lasts half a millisecond.
constexpr int kDivision = 1000;

const std::vector<int> kTempo60 = {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
const std::vector<int> kTempo120 = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

class FineTimingTest : public SequencerFixture {
 protected:
  void SetUp() override {
    SequencerFixture::SetUp();
    clock = std::make_unique<ManualClock>(SigTimer::clockCycles(), kCyclesPerMs);
  }

  void TearDown() override {
    clock.reset();
    SequencerFixture::TearDown();
  }

  // Moves the clock on by ms, rounded up to the next cycle, and returns
  // the time since the test began.
  double advance(double ms) {
    const auto step = static_cast<std::int64_t>(std::ceil(ms * kCyclesPerMs));
    elapsed += step;
    clock->advanceCycles(step);
    return now();
  }
  double now() const { return static_cast<double>(elapsed) / kCyclesPerMs; }

  void load(MidiPerform& perform, const std::vector<Track>& tracks, bool whole = false) {
    const std::string path = dir.file("piece" + std::to_string(++files) + ".mid");
    writeFile(path, midiFileOf(kDivision, tracks));
    perform.setComplete(whole);
    perform.setFollowTempo(whole);
    CapturedOut quiet;
    ASSERT_EQ(perform.load(path.c_str()), 1);
    perform.open();
  }

  Messages sent() {
    auto packets = seq->packets();
    seq->clearPackets();
    return messagesTo(*seq, packets, 0);
  }

  TempDir dir;
  int files = 0;
  std::unique_ptr<ManualClock> clock;
  std::int64_t elapsed = 0;
};

Messages keysOn(std::initializer_list<int> keys) {
  Messages out;
  for (int key : keys) out.push_back({0x90, static_cast<unsigned char>(key), 100});
  return out;
}

// A note on tick 3 is due at 1.5 ms. The whole millisecond of the clock
// makes it wait for 2 ms; its fraction sends it at 1.5 ms.
TEST_F(FineTimingTest, AnEventIsDueAtItsOwnTimeNotAtTheNextWholeMillisecond) {
  struct Case {
    bool fine;
    double notYet;  // ms after play
    double due;
  };
  for (const Case& c : {Case{false, 1.9, 2.0}, Case{true, 1.499, 1.5}}) {
    SCOPED_TRACE(c.fine ? "fine" : "whole milliseconds");
    MidiPerform perform;
    load(perform, {{{3, {0x90, 60, 100}}, {5, {0x90, 61, 100}}}, kLateTrack});
    perform.setFineTiming(c.fine);
    EXPECT_EQ(perform.getFineTiming(), c.fine);
    const double start = now();
    perform.play();
    advance(c.notYet);
    perform.check();
    EXPECT_EQ(sent(), Messages{});
    advance(start + c.due - now());
    perform.check();
    EXPECT_EQ(sent(), keysOn({60}));
    // What the other calls read stays in whole milliseconds.
    EXPECT_EQ(perform.getBeatLocation(), 0);
  }
}

TEST_F(FineTimingTest, IsOffAtFirst) {
  MidiPerform perform;
  EXPECT_FALSE(perform.getFineTiming());
}

// A loop that sleeps exactly the due time it is given wakes once for each
// time at which something is due, and finds it due then: events at ticks of
// every distance from the millisecond grid go out at their own times.
TEST_F(FineTimingTest, ALoopSleepingUntilTheDueTimeSendsEachEventOnTime) {
  Track melody, offbeat;
  for (int n = 0; n < 40; ++n) melody.push_back({7 * n + 1, {0x90, 40 + n, 100}});
  for (int n = 0; n < 10; ++n) offbeat.push_back({31 * n + 3, {0xB0, 7, n}});
  for (bool fine : {true, false}) {
    SCOPED_TRACE(fine ? "fine" : "whole milliseconds");
    MidiPerform perform;
    load(perform, {melody, offbeat, kLateTrack});
    perform.setFineTiming(fine);
    EXPECT_EQ(perform.getDueInMs(), -1.0) << "not playing";
    const double start = now();
    perform.play();
    size_t messages = 0;
    for (int wake = 0; wake < 60 && messages < 50; ++wake) {
      const double due = perform.getDueInMs();
      ASSERT_GE(due, 0.0);
      const double at = advance(due) - start;
      perform.check();
      const Messages out = sent();
      ASSERT_FALSE(out.empty()) << "woke at " << at << " ms with nothing due";
      for (const Bytes& message : out) {
        const int tick = message[0] == 0x90 ? 7 * (message[1] - 40) + 1 : 31 * message[2] + 3;
        const double exact = tick * 0.5;
        EXPECT_NEAR(at, fine ? exact : std::ceil(exact), 1e-5) << "tick " << tick;
      }
      messages += out.size();
    }
    EXPECT_EQ(messages, 50u);
  }
}

// With the file's tempo map the due time is the map's time of the event (the
// tempo changes are events too, which check passes over).
TEST_F(FineTimingTest, TheDueTimeFollowsTheTempoMap) {
  MidiPerform perform;
  // 1000 ticks at 60 (a second), then 120: tick 1003 lies at 1001.5 ms.
  load(perform, {{{0, kTempo60}, {1000, kTempo120}}, {{1003, {0x90, 60, 100}}}, kLateTrack}, true);
  perform.setFineTiming(true);
  perform.play();
  EXPECT_NEAR(perform.getDueInMs(), 0.0, 1e-5);
  perform.check();
  EXPECT_NEAR(perform.getDueInMs(), 1000.0, 1e-5);
  advance(1000.0);
  perform.check();
  EXPECT_NEAR(perform.getDueInMs(), 1.5, 1e-5);
  advance(1.499);
  perform.check();
  EXPECT_EQ(sent(), Messages{});
  advance(perform.getDueInMs());
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
}

// Nothing comes due by the clock alone while paused, while playing holds
// for a beat, or once the performance has been marked finished.
TEST_F(FineTimingTest, NothingIsDueWhilePausedHeldOrFinished) {
  MidiPerform perform;
  EXPECT_EQ(perform.getDueInMs(), -1.0) << "nothing read";
  load(perform, {{{100, {0x90, 60, 100}}, {1200, {0x90, 61, 100}}}});
  perform.setFineTiming(true);
  perform.setEndAtFinish(false);
  perform.setTempoMethod(1);
  perform.play();
  EXPECT_NEAR(perform.getDueInMs(), 50.0, 1e-5);
  perform.pause();
  EXPECT_EQ(perform.getDueInMs(), -1.0) << "paused";
  perform.play();
  advance(50.0);
  perform.check();
  EXPECT_EQ(sent(), keysOn({60}));
  // Tick 1200 lies past the first beat, where playing holds.
  EXPECT_EQ(perform.getDueInMs(), -1.0) << "going to hold first";
  advance(500.0);
  perform.check();
  EXPECT_EQ(perform.getDueInMs(), -1.0) << "held";
  perform.setTempoMethod(0);
  EXPECT_NEAR(perform.getDueInMs(), 50.0, 1e-5) << "no longer held";
  advance(50.0);
  perform.check();
  EXPECT_EQ(sent(), keysOn({61}));
  EXPECT_TRUE(perform.isFinished());
  EXPECT_EQ(perform.getDueInMs(), -1.0) << "finished";
}

}  // namespace
