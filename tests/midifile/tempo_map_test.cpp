// The tempo map: ticks to time and back, exactly, for maps given change by
// change and for maps read from files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"
#include "TempoMap.h"

using namespace tamblo::test;

namespace {

// From this tick on, a quarter note lasts this many microseconds.
struct Change {
  std::int64_t tick;
  int microseconds;
};

// One map and the time expected at one tick. The changes are added in the order listed, which need
// not be tick order, and both expected times are rounded down.
struct TimeCase {
  const char* what;
  int division;
  std::vector<Change> changes;
  std::int64_t tick;
  std::int64_t microseconds;
  std::int64_t milliseconds;
};

TempoMap mapOf(int division, const std::vector<Change>& changes) {
  TempoMap map;
  map.setTicksPerQuarterNote(division);
  for (const Change& change : changes) map.addChange(change.tick, change.microseconds);
  return map;
}

// Each stretch between changes counts at its own tempo. With 96 ticks per quarter, 60 then 120 a
// minute puts tick 192 at 1000000 + 500000 = 1500000 microseconds. Before the first change a
// quarter lasts 500000.
TEST(TempoMapTest, TicksBecomeTimeExactly) {
  const std::vector<TimeCase> cases = {
      {"no change: 120 a minute", 96, {}, 96, 500000, 500},
      {"a tick of 480 at 120", 480, {}, 1, 1041, 1},
      {"60 then 120 a minute", 96, {{0, 1000000}, {96, 500000}}, 192, 1500000, 1500},
      {"within the second tempo", 96, {{0, 1000000}, {96, 500000}}, 144, 1250000, 1250},
      {"a change later than the first tick keeps 120 before it",
       96,
       {{96, 1000000}},
       192,
       1500000,
       1500},
      {"of two changes at one tick the last counts",
       96,
       {{0, 250000}, {0, 1000000}},
       96,
       1000000,
       1000},
      {"changes given out of order", 96, {{96, 500000}, {0, 1000000}}, 192, 1500000, 1500},
      {"a third of a millisecond is rounded down", 3, {{0, 1000}}, 1, 333, 0},
      {"ten hours at 30 a minute", 1, {{0, 2000000}}, 18000, 36000000000, 36000000},
  };
  for (const TimeCase& c : cases) {
    const TempoMap map = mapOf(c.division, c.changes);
    EXPECT_EQ(map.microsecondsAt(c.tick), c.microseconds) << c.what;
    EXPECT_EQ(map.millisecondsAt(c.tick), c.milliseconds) << c.what;
    // Seconds keep the fraction that whole microseconds drop: 500000 / 480 is 1041 and 2/3, 1000 /
    // 3 is 333 and 1/3. The division alone selects the correction, so a new case with 480 or 3
    // would get it too.
    EXPECT_DOUBLE_EQ(map.secondsAt(c.tick), static_cast<double>(c.microseconds) / 1e6 +
                                                (c.division == 480 ? 2.0 / 3.0 / 1e6
                                                 : c.division == 3 ? 1.0 / 3e6
                                                                   : 0))
        << c.what;
  }
}

// Back from time: the last tick that starts at or before it.
TEST(TempoMapTest, TimeBecomesTheTickDueByThen) {
  const TempoMap map = mapOf(96, {{0, 1000000}, {96, 500000}});
  EXPECT_EQ(map.tickAtMilliseconds(0), 0);
  EXPECT_EQ(map.tickAtMilliseconds(-5), 0);
  // Tick 95 starts at 989.6 ms and tick 96 at 1000 ms, where the faster tempo begins.
  EXPECT_EQ(map.tickAtMilliseconds(999), 95);
  EXPECT_EQ(map.tickAtMilliseconds(1000), 96);
  EXPECT_EQ(map.tickAtMilliseconds(1004), 96);
  EXPECT_EQ(map.tickAtMilliseconds(1005), 97);  // a tick lasts 5.2 ms there: 97 at 1005.2
  EXPECT_EQ(map.tickAtMilliseconds(1500), 192);
  EXPECT_EQ(map.tickAtMicroseconds(1005207), 96);
  // Tick 97 starts at 1005208.33, rounded down to 1005208, so it already counts as due at that
  // whole microsecond.
  EXPECT_EQ(map.tickAtMicroseconds(1005208), 97);
  // The round trip must hold on both sides of the change at tick 96. One microsecond before a
  // tick's start still belongs to the tick before, except at tick 0, where the result stays 0.
  for (std::int64_t tick = 0; tick < 400; ++tick) {
    ASSERT_EQ(map.tickAtMicroseconds(map.microsecondsAt(tick)), tick) << tick;
    ASSERT_EQ(map.tickAtMicroseconds(map.microsecondsAt(tick) - 1), tick - 1 < 0 ? 0 : tick - 1);
  }
}

TEST(TempoMapTest, ListsItsChangesWithTheFirstAtTickZero) {
  const TempoMap map = mapOf(96, {{96, 1000000}, {48, 0}});
  // Two changes were added, out of order. The list is sorted by tick and opens with the default
  // tempo, since neither change is at tick 0.
  ASSERT_EQ(map.getChangeCount(), 3);
  EXPECT_EQ(map.getChangeTick(0), 0);
  EXPECT_EQ(map.getChangeMicroseconds(0), TempoMap::kDefaultMicroseconds);
  EXPECT_DOUBLE_EQ(map.getChangeTempo(0), 120.0);
  EXPECT_EQ(map.getChangeTick(1), 48);
  EXPECT_EQ(map.getChangeMicroseconds(1), 1) << "no tempo is faster than a microsecond";
  EXPECT_EQ(map.getChangeTick(2), 96);
  EXPECT_DOUBLE_EQ(map.getChangeTempo(2), 60.0);
  // A change takes effect on its own tick: 95 still has the tempo set at 48.
  EXPECT_EQ(map.microsecondsPerQuarterNoteAt(95), 1);
  EXPECT_EQ(map.microsecondsPerQuarterNoteAt(96), 1000000);
}

// From a file: tempo events of every track, in either time state.
TEST(TempoMapTest, IsBuiltFromTheTempoEventsOfACompleteReading) {
  TempDir dir;
  const std::string path = dir.file("tempo.mid");
  writeFile(
      path,
      header(1, 2, 96) +
          trackChunk(bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) + endOfTrack()) +
          trackChunk(bytes({0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x40}) +
                     endOfTrack()));
  MidiFile file;
  // Has to come before the read, because the default reading drops tempo events.
  file.setComplete(true);
  {
    CapturedOut quiet;
    ASSERT_EQ(file.read(path.c_str()), 1);
  }
  TempoMap map(file);
  // The first track's change at tick 0 takes the place of the default, and the second track's at
  // 96 is the other one.
  ASSERT_EQ(map.getChangeCount(), 2);
  EXPECT_EQ(map.getTicksPerQuarterNote(), 96);
  EXPECT_EQ(map.millisecondsAt(192), 1500);
  // The file now holds deltas; build must give the same map from them.
  file.deltaTime();
  map.build(file);
  EXPECT_EQ(map.millisecondsAt(192), 1500);

  MidiFile plain;
  {
    CapturedOut quiet;
    ASSERT_EQ(plain.read(path.c_str()), 1);
  }
  // Building again starts afresh: both earlier changes are gone and the default remains, so 192
  // ticks last 2 * 500 ms.
  map.build(plain);
  EXPECT_EQ(map.getChangeCount(), 1) << "the default reading keeps no tempo";
  EXPECT_EQ(map.millisecondsAt(192), 1000);
}

}  // namespace
