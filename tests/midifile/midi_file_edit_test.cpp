/*
 * Checks the editing side of the MIDI model on files built in memory, without reading or writing
 * one. Most tests fill a file with note-ons, run an operation such as joining, sorting or merging,
 * and compare the times and keys that result. The key serves as a label, showing where each event
 * went. A new file holds delta times, so the numbers given to fill are deltas until absoluteTime
 * is called, and operations that need absolute times are expected to restore the caller's state.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"

using namespace tamblo::test;
using V = std::vector<int>;

namespace {

// A file built in memory: one track per list of (time, key) note-ons; times
// are as given (delta state unless made absolute).
void fill(MidiFile& file, const std::vector<std::vector<std::pair<int, int>>>& tracks) {
  while (file.getNumTracks() < static_cast<int>(tracks.size())) file.addTrack();
  // The list's index becomes both the track appended to and the number stored in the event, which
  // joining keeps and splitting goes by. Events already in the file stay, so fill expects empty
  // tracks.
  for (size_t t = 0; t < tracks.size(); ++t) {
    for (auto [time, key] : tracks[t]) {
      _MFEvent event(time, static_cast<int>(t), 0x90, key, 64);
      file[static_cast<int>(t)]->append(event);
    }
  }
}

// Gives the stored times as they are, deltas or absolute according to the file's present state.
std::vector<int> times(MidiFile& file, int track) {
  std::vector<int> out;
  for (const auto& e : eventsOf(file, track)) out.push_back(e.time);
  return out;
}

// Reads the second byte without a size check, so the track's events must have at least two bytes.
std::vector<int> keys(MidiFile& file, int track) {
  std::vector<int> out;
  for (const auto& e : eventsOf(file, track)) out.push_back(e.data[1]);
  return out;
}

TEST(MFEvent, ConstructorsKeepTheLowEightBits) {
  struct Case {
    _MFEvent event;
    int time, track;
    V data;
  };
  // The number of arguments decides their meaning: up to three are all data bytes, four are a
  // track and three bytes, five are a time, a track and three bytes. So the 3 in the
  // fourth-argument form is a track and the time stays 0. Larger or negative values are cut to
  // eight bits: 0x1F8 gives 0xF8, and -1 gives 0xFF.
  const std::vector<Case> cases = {
      {_MFEvent(), 0, 0, V{}},
      {_MFEvent(0x1F8), 0, 0, V{0xF8}},
      {_MFEvent(0xC0, 0x105), 0, 0, V{0xC0, 0x05}},
      {_MFEvent(0x90, 60, -1), 0, 0, V{0x90, 60, 0xFF}},
      {_MFEvent(3, 0x80, 60, 0), 0, 3, V{0x80, 60, 0}},
      {_MFEvent(120, 2, 0xB0, 7, 100), 120, 2, V{0xB0, 7, 100}},
  };
  for (const auto& c : cases) {
    _MFEvent copy = c.event;
    EXPECT_EQ(copy.time, c.time);
    EXPECT_EQ(copy.track, c.track);
    EXPECT_EQ(V(copy.data.getBase(), copy.data.getBase() + copy.data.getSize()), c.data);
  }
}

TEST(MFEvent, CopiesOwnTheirBytesAndCanGrow) {
  _MFEvent original(0x90, 60, 64);
  _MFEvent copy(original);
  copy.data[0] = 0x80;
  unsigned char extra = 9;
  copy.data.append(extra);
  // After the append the copy has four bytes, so index 4 is one past the end and writing there
  // makes it five. The original must still have three.
  copy.data[4] = 10;  // growth at the end is allowed
  EXPECT_EQ(original.data.getSize(), 3);
  EXPECT_EQ(original.data[0], 0x90);
  original = copy;
  EXPECT_EQ(original.data.getSize(), 5);
  copy.data[1] = 1;
  EXPECT_EQ(original.data[1], 60);
  // Assigning an event to itself must not free its bytes before copying them.
  original = original;
  EXPECT_EQ(original.data.getSize(), 5);
}

TEST(MidiFileModel, NewFileHasOneEmptyTrack) {
  MidiFile file;
  EXPECT_EQ(file.getNumTracks(), 1);
  EXPECT_EQ(file.getNumEvents(0), 0);
  EXPECT_EQ(file.getTicksPerQuarterNote(), 48);
  EXPECT_EQ(file.getTrackState(), 0);
  EXPECT_EQ(file.getTimeState(), 0);
  // addTrack returns the index of the new track, not the number of tracks.
  EXPECT_EQ(file.addTrack(), 1);
  EXPECT_EQ(file.getTrackCount(), 2);
  file.erase();
  EXPECT_EQ(file.getNumTracks(), 1);
}

TEST(MidiFileTimes, AbsoluteAndDeltaAreInverse) {
  MidiFile file;
  // The deltas 10, 0, 5 add up to 10, 10, 15, and each track is summed separately. The second call
  // to absoluteTime must do nothing: summing again would give 10, 20, 35.
  fill(file, {{{10, 1}, {0, 2}, {5, 3}}, {{7, 1}}});
  file.absoluteTime();
  EXPECT_EQ(times(file, 0), (V{10, 10, 15}));
  EXPECT_EQ(file.getTimeState(), 1);
  file.absoluteTime();
  EXPECT_EQ(times(file, 0), (V{10, 10, 15}));
  file.deltaTime();
  EXPECT_EQ(times(file, 0), (V{10, 0, 5}));
  EXPECT_EQ(times(file, 1), (V{7}));
  file.deltaTime();
  EXPECT_EQ(times(file, 0), (V{10, 0, 5}));
  EXPECT_EQ(file.getTimeState(), 0);
}

TEST(MidiFileTimes, OutOfOrderAbsoluteTimesGiveNegativeDeltasWithoutSorting) {
  MidiFile file;
  fill(file, {{{20, 1}, {10, 2}}});
  file.absoluteTime();
  // The absolute times are now 20 and 5. Deltas are taken between neighbours in stored order, so
  // the second becomes 5 - 20 = -15.
  file.getEvent(0, 1).time = 5;
  file.deltaTime();
  EXPECT_EQ(times(file, 0), (V{20, -15}));
}

TEST(MidiFileSort, SortsByTimeKeepingTheOrderOfEqualTimes) {
  MidiFile file;
  fill(file, {{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}});
  // The file is made absolute first, so that the numbers assigned below count as times and not as
  // deltas. Keys 2 and 4 share time 10 and keys 1 and 3 share 30, and each pair must keep its
  // order.
  file.absoluteTime();
  const int absolute[] = {30, 10, 30, 10, 0};
  for (int i = 0; i < 5; ++i) file.getEvent(0, i).time = absolute[i];
  file.sortTracks();
  EXPECT_EQ(times(file, 0), (V{0, 10, 10, 30, 30}));
  EXPECT_EQ(keys(file, 0), (V{5, 2, 4, 1, 3}));
  MidiFile::sortTrack(*file[0]);
  EXPECT_EQ(keys(file, 0), (V{5, 2, 4, 1, 3}));
}

TEST(MidiFileSort, EventCompareLooksAtTimeOnly) {
  _MFEvent a(5, 0, 0x90, 1, 1), b(7, 0, 0x80, 1, 1), c(5, 3, 0xB0, 2, 2);
  EXPECT_EQ(eventcompare(&a, &b), -1);
  EXPECT_EQ(eventcompare(&b, &a), 1);
  EXPECT_EQ(eventcompare(&a, &c), 0);
}

TEST(MidiFileJoin, JoinAndSplitGiveBackTheTracks) {
  MidiFile file;
  // In absolute times track 0 has 0, 20, 40 and track 1 has 10, 30. Merged they are 0, 10, 20, 30,
  // 40, which as deltas are 0 and then four tens.
  fill(file, {{{0, 1}, {20, 2}, {20, 3}}, {{10, 11}, {20, 12}}});
  file.joinTracks();
  EXPECT_EQ(file.getTrackState(), 1);
  EXPECT_EQ(file.getTimeState(), 0);  // the caller's state is kept
  ASSERT_EQ(file.getNumTracks(), 1);
  EXPECT_EQ(keys(file, 0), (V{1, 11, 2, 12, 3}));
  EXPECT_EQ(times(file, 0), (V{0, 10, 10, 10, 10}));
  std::vector<int> from;
  for (const auto& e : eventsOf(file, 0)) from.push_back(e.track);
  EXPECT_EQ(from, (V{0, 1, 0, 1, 0}));

  file.joinTracks();  // already joined
  EXPECT_EQ(file.getNumTracks(), 1);

  file.splitTracks();
  EXPECT_EQ(file.getTrackState(), 0);
  ASSERT_EQ(file.getNumTracks(), 2);
  EXPECT_EQ(times(file, 0), (V{0, 20, 20}));
  EXPECT_EQ(keys(file, 0), (V{1, 2, 3}));
  EXPECT_EQ(times(file, 1), (V{10, 20}));
  EXPECT_EQ(keys(file, 1), (V{11, 12}));
  file.splitTracks();  // already split
  EXPECT_EQ(file.getNumTracks(), 2);
}

TEST(MidiFileJoin, JoiningOneTrackChangesNothing) {
  MidiFile file;
  fill(file, {{{5, 1}, {0, 2}}});
  file.joinTracks();
  // With a single track there is nothing to join, so the state stays 0, as for split tracks.
  EXPECT_EQ(file.getTrackState(), 0);
  EXPECT_EQ(times(file, 0), (V{5, 0}));
}

TEST(MidiFileJoin, SplitMakesTracksUpToTheHighestNumber) {
  MidiFile file;
  fill(file, {{{0, 1}}, {}, {}, {{4, 2}}});
  file.joinTracks();
  file.getEvent(0, 0).track = -2;  // no operation makes these; they stay
  file.splitTracks();
  // The highest number is 3, so four tracks are made and the empty ones in between come back. The
  // event numbered -2 stays in track 0 and is renumbered to match.
  ASSERT_EQ(file.getNumTracks(), 4);
  EXPECT_EQ(keys(file, 0), (V{1}));
  EXPECT_EQ(file.getEvent(0, 0).track, 0);
  EXPECT_EQ(file.getNumEvents(1), 0);
  EXPECT_EQ(file.getNumEvents(2), 0);
  EXPECT_EQ(times(file, 3), (V{4}));
}

TEST(MidiFileJoin, SplittingToATrackAMidiFileCannotCountIsRefused) {
  MidiFile file;
  fill(file, {{{0, 1}}, {{5, 2}}});
  file.joinTracks();
  file.getEvent(0, 1).track = 65534;  // the last a file's 16-bit count holds
  file.splitTracks();
  ASSERT_EQ(file.getNumTracks(), 65535);
  EXPECT_EQ(keys(file, 65534), (V{2}));

  // Track 65535 would need 65536 tracks, one more than 16 bits can count, and for 2147483647
  // adding one would overflow an int. Both must be refused before any track is made.
  for (int track : {65535, 2147483647}) {
    EXPECT_TRUE(endedFatally(
        [track] {
          MidiFile huge;
          fill(huge, {{{0, 1}}, {{5, 2}}});
          huge.joinTracks();
          huge.getEvent(0, 0).track = track;
          huge.splitTracks();
        },
        Stream::Out,
        "Error: cannot split to track " + std::to_string(track) +
            ": the highest track number is 65534\n"));
  }
}

TEST(MidiFileMerge, MergedTrackIsSortedAndTheRestMoveDown) {
  MidiFile file;
  // Track 0 is at 10 and 20, track 2 at 5 and 25. Sorted together that is 5, 10, 20, 25, with the
  // deltas 5, 5, 10, 5.
  fill(file, {{{10, 1}, {10, 2}}, {{0, 20}}, {{5, 30}, {20, 31}}, {{1, 40}}});
  file.mergeTracks(0, 2);
  ASSERT_EQ(file.getNumTracks(), 3);
  EXPECT_EQ(keys(file, 0), (V{30, 1, 2, 31}));
  EXPECT_EQ(times(file, 0), (V{5, 5, 10, 5}));  // deltas again
  std::vector<int> numbers;
  for (const auto& e : eventsOf(file, 0)) numbers.push_back(e.track);
  EXPECT_EQ(numbers, (V{0, 0, 0, 0}));
  EXPECT_EQ(keys(file, 1), (V{20}));
  EXPECT_EQ(keys(file, 2), (V{40}));
  EXPECT_EQ(file.getEvent(2, 0).track, 3);  // moved tracks keep their numbers
}

TEST(MidiFileMerge, MergingATrackWithItselfKeepsIt) {
  MidiFile file;
  fill(file, {{{1, 1}}, {{2, 2}}});
  // Source and target are the same here, so the track must be neither doubled nor removed.
  file.mergeTracks(1, 1);
  ASSERT_EQ(file.getNumTracks(), 2);
  EXPECT_EQ(keys(file, 1), (V{2}));
}

TEST(MidiFileTracks, DeleteIgnoresBadNumbersAndTheLastTrack) {
  MidiFile file;
  file.deleteTrack(0);
  EXPECT_EQ(file.getNumTracks(), 1);
  fill(file, {{{1, 1}}, {{2, 2}}, {{3, 3}}});
  file.deleteTrack(5);
  file.deleteTrack(-1);
  // With three tracks, 3 is the first number past the end.
  file.deleteTrack(3);
  EXPECT_EQ(file.getNumTracks(), 3);
  file.deleteTrack(1);
  ASSERT_EQ(file.getNumTracks(), 2);
  EXPECT_EQ(keys(file, 1), (V{3}));
  // Deleting moves later tracks down but leaves the numbers in their events: the track now at
  // index 1 still says 2.
  EXPECT_EQ(file.getEvent(1, 0).track, 2);
}

// These spell out the listing's fixed text. The plus signs after a track number are always 51, so
// the line grows with the number's digits.
const std::string kTop = std::string(64, '+') + "\n";
const std::string kBottom = std::string(63, '+') + "\n\n";
std::string trackLine(int t) {
  return "Track " + std::to_string(t) + "   " + std::string(51, '+') + "\n\n";
}

TEST(MidiFileListing, NewFile) {
  MidiFile file;
  std::ostringstream out;
  out << file;
  EXPECT_EQ(out.str(), kTop +
                           "Number of Tracks: 1\nTime method: 0 (Delta timing)\n"
                           "Divisions per Quarter Note: 48\n" +
                           trackLine(0) + kBottom);
}

TEST(MidiFileListing, EventsInHexAndDecimalAndTheStreamLeftInDecimal) {
  MidiFile file;
  file.addTrack();
  // The first byte is listed in hexadecimal without padding (0x2), the others in decimal, and an
  // event without bytes shows just its time and a tab. The program change has a delta of 0 and so
  // is listed at 120.
  _MFEvent note(120, 1, 0x90, 60, 64), program(0xC3, 5), marker(0, 0, 0x02, 0x02, 0x01), empty;
  file[1]->append(note);
  file[1]->append(program);
  file[0]->append(marker);
  file[0]->append(empty);
  file.absoluteTime();
  std::ostringstream out;
  // The stream starts in hexadecimal, so the 255 after the listing would print as ff if the
  // listing did not leave the stream in decimal.
  out << std::hex;
  out << file << 255;
  EXPECT_EQ(out.str(), kTop +
                           "Number of Tracks: 2\nTime method: 1 (Absolute timing)\n"
                           "Divisions per Quarter Note: 48\n" +
                           trackLine(0) + "0\t0x2 2 1 \n0\t\n" + trackLine(1) +
                           "120\t0x90 60 64 \n120\t0xc3 5 \n" + kBottom + "255");
}

}  // namespace
