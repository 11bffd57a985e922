// The reader and both writers checked against an independent reading of the
// same files: Debian's midicsv, over fixtures made by csvmidi and abc2midi.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "MidiFileWrite.h"
#include "ShellOutput.h"
#include "TempDir.h"

using namespace tamblo::test;
using V = std::vector<int>;

namespace {

// Runs midicsv on a MIDI file, turns its rows into the same EventView values that eventsOf gives
// for a MidiFile, and compares the two. The fixture tests check the reader alone, then a copy made
// by MidiFile::write, then a joined track streamed through MidiFileWrite. Readings here use the
// default mode, so only channel events are compared, and asStored translates midicsv's low
// note-ons where a fixture may hold them.
const std::string kFixtures = std::string(TAMBLO_SOURCE_DIR) + "/tests/data/midi/";

// What midicsv says about a file: the division and the channel events of
// each track (tracks counted from 0), with absolute times.
struct PeerReading {
  // Stays 0 when midicsv gave no header row, which is how a test can tell that the file was not
  // read.
  int division = 0;
  // A track with no channel events still has an entry, made by its Start_track row, so at(t) works
  // for it.
  std::map<int, std::vector<EventView>> tracks;
  int trackCount = 0;
};

// Rows have the form "track, time, type, values". Error output is dropped, so an unreadable file
// shows itself by missing rows and not by an exception here.
PeerReading midicsv(const std::string& path) {
  PeerReading reading;
  std::istringstream lines(shellOutput("midicsv '" + path + "' 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    // Commas inside quoted text split it as well. That does no harm, since text rows are not used
    // beyond their type.
    while (std::getline(parts, field, ',')) {
      const auto first = field.find_first_not_of(' ');
      fields.push_back(first == std::string::npos ? "" : field.substr(first));
    }
    if (fields.size() < 3) continue;
    // midicsv counts tracks from 1 and gives file-wide rows the track 0. Those become -1, a number
    // the header branch does not use.
    const int track = std::stoi(fields[0]) - 1;
    const int time = std::stoi(fields[1]);
    const std::string& type = fields[2];
    // at() throws if a row is shorter than expected, so a malformed row fails the test instead of
    // reading past the fields.
    auto num = [&](size_t i) { return std::stoi(fields.at(i)); };
    if (type == "Header") {
      // In "0, 0, Header, 0, 1, 1000" field 3 is the format, field 4 the number of tracks and
      // field 5 the division.
      reading.trackCount = num(4);
      reading.division = num(5);
      continue;
    }
    static const std::map<std::string, int> statuses = {
        {"Note_off_c", 0x80},  {"Note_on_c", 0x90}, {"Poly_aftertouch_c", 0xA0},
        {"Control_c", 0xB0},   {"Program_c", 0xC0}, {"Channel_aftertouch_c", 0xD0},
        {"Pitch_bend_c", 0xE0}};
    // The bare index is there for its effect: it creates the empty entry.
    if (type == "Start_track") reading.tracks[track];
    auto status = statuses.find(type);
    if (status == statuses.end()) continue;
    // The channel goes into the low four bits: Note_on_c on channel 1 gives 0x90 | 1 = 0x91.
    V data{status->second | num(3)};
    if (type == "Pitch_bend_c") {
      // midicsv shows the bend as one number of 14 bits, the file as two of 7, low part first. The
      // centre 8192 gives 8192 & 0x7F = 0 and 8192 >> 7 = 64.
      data.push_back(num(4) & 0x7F);
      data.push_back(num(4) >> 7);
    } else {
      for (size_t i = 4; i < fields.size(); ++i) data.push_back(num(i));
    }
    reading.tracks[track].push_back({time, track, data});
  }
  return reading;
}

// The peer's events as this library stores them: low note-ons are markers.
std::vector<EventView> asStored(std::vector<EventView> events) {
  // Counts the notes of key 2 in one call, so numbering starts at 1 again for each track.
  int count = 1;
  for (auto& e : events) {
    // The mask drops the channel, so this holds on all sixteen channels. A note-on of velocity 0
    // is changed like the others.
    if ((e.data[0] & 0xF0) == 0x90 && e.data[1] < 12) {
      e.data[0] = e.data[1];
      // Key 2 has its velocity replaced by the running count, cut to a byte: the first gives 1,
      // the 255th 255 and the 256th 0. Other low keys keep their velocity.
      if (e.data[0] == 2) e.data[2] = count++ & 0xFF;
    }
  }
  return events;
}

int readQuietly(MidiFile& file, const std::string& path) {
  CapturedOut capture;
  return file.read(path.c_str());
}

// Without midicsv the readings come back empty and the other tests fail in less obvious ways; this
// one names the cause.
TEST(MidiFilePeer, ToolsAreThere) {
  ASSERT_NE(shellOutput("command -v midicsv"), "") << "midicsv (package midicsv) is needed";
}

// The parameter is a file name below kFixtures.
class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ReadsTheEventsMidicsvReads) {
  const std::string path = kFixtures + GetParam();
  const PeerReading peer = midicsv(path);
  ASSERT_GT(peer.division, 0) << "midicsv could not read " << path;
  MidiFile file;
  ASSERT_EQ(readQuietly(file, path), 1);
  EXPECT_EQ(file.getTicksPerQuarterNote(), peer.division);
  // Checked with ASSERT because the loop below uses the count to look up midicsv's tracks.
  ASSERT_EQ(file.getNumTracks(), peer.trackCount);
  for (int t = 0; t < file.getNumTracks(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(eventsOf(file, t), asStored(peer.tracks.at(t)));
  }
}

// Files without markers, whose events this library writes back unchanged.
class WrittenFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(WrittenFixture, ReadsTheSameInMidicsvAndHere) {
  const std::string path = kFixtures + GetParam();
  MidiFile file;
  ASSERT_EQ(readQuietly(file, path), 1);
  TempDir dir;
  const std::string copy = dir.file("copy.mid");
  ASSERT_EQ(file.write(copy.c_str()), 1);

  // Both sides are midicsv's reading, so a mistake that the reader and the writer share cannot
  // cancel out unseen.
  const PeerReading original = midicsv(path), written = midicsv(copy);
  EXPECT_EQ(written.division, original.division);
  ASSERT_EQ(written.trackCount, original.trackCount);
  for (int t = 0; t < original.trackCount; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(written.tracks.at(t), original.tracks.at(t));
  }
  MidiFile again;
  ASSERT_EQ(readQuietly(again, copy), 1);
  for (int t = 0; t < file.getNumTracks(); ++t) EXPECT_EQ(eventsOf(again, t), eventsOf(file, t));
}

// googletest allows only letters, digits and underscores in these names, so the extension of four
// characters and the dashes go: two-tracks.mid becomes twotracks. Two fixtures must not come out
// alike.
std::string fixtureName(const ::testing::TestParamInfo<const char*>& info) {
  const std::string name = info.param;
  std::string out;
  for (char c : name.substr(0, name.size() - 4)) {
    if (c != '-') out += c;
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(MidiFilePeer, Fixture,
                         ::testing::Values("two-tracks.mid", "markers.mid", "long-text.mid",
                                           "scale.mid", "chords.mid", "voices.mid",
                                           "running-status.mid", "trailing-bytes.mid"),
                         fixtureName);
INSTANTIATE_TEST_SUITE_P(MidiFilePeer, WrittenFixture,
                         ::testing::Values("two-tracks.mid", "long-text.mid", "scale.mid",
                                           "chords.mid", "voices.mid", "running-status.mid",
                                           "trailing-bytes.mid"),
                         fixtureName);

// The intact two-tracks.mid is the reference: the file without its end of track must still give
// all channel events of track 1, the truncated one those before the cut.
TEST(MidiFilePeer, DamagedFilesKeepWhatWasComplete) {
  const PeerReading whole = midicsv(kFixtures + "two-tracks.mid");
  MidiFile missingEnd;
  ASSERT_EQ(readQuietly(missingEnd, kFixtures + "no-end-of-track.mid"), 1);
  EXPECT_EQ(eventsOf(missingEnd, 1), whole.tracks.at(1));

  MidiFile cut;
  ASSERT_EQ(readQuietly(cut, kFixtures + "truncated.mid"), 1);
  // Everything before the pitch bend that lost its last byte.
  const auto& events = whole.tracks.at(1);
  std::vector<EventView> before;
  for (const auto& e : events) {
    // 0xE1 is a pitch bend on channel 1; the first one found ends the list.
    if (e.data[0] == 0xE1) break;
    before.push_back(e);
  }
  // Makes sure that the loop stopped at the bend after four events, and that the comparison is not
  // of two empty lists.
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(eventsOf(cut, 1), before);
}

TEST(MidiFilePeer, StreamedRecordingReadsInMidicsvAndHere) {
  TempDir dir;
  const std::string path = dir.file("rec.mid");
  {
    // The block ends the writer's life before midicsv opens the file.
    MidiFileWrite writer(path.c_str(), 0);
    writer.start(0);
    // A delta time of 0, needed because raw bytes are written without one.
    writer.writeVLValue(0);
    // Tempo meta event in two calls: the three data bytes 0x0F 0x42 0x40 make 1000000 microseconds
    // to the quarter note. With the division of 1000 checked below, one tick is one millisecond.
    writer.writeRaw(0xFF, 0x51, 0x03, 0x0F, 0x42);
    writer.writeRaw(0x40);
    writer.writeAbsolute(0, 0xC1, 12);
    writer.writeAbsolute(250, 0x91, 64, 90);
    writer.writeAbsolute(250, 0xB1, 7, 100);
    writer.writeAbsolute(1250, 0x81, 64, 0);
    // Relative to the event before it: 1250 + 200 = 1450, which is also where the end of track is
    // expected.
    writer.writeRelative(200, 0xE1, 0x00, 0x40);
  }
  const std::string csv = shellOutput("midicsv '" + path + "'");
  EXPECT_NE(csv.find("0, 0, Header, 0, 1, 1000\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 0, Tempo, 1000000\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 1450, End_track\n"), std::string::npos) << csv;
  const PeerReading peer = midicsv(path);
  const std::vector<EventView> expected = {{0, 0, V{0xC1, 12}},
                                           {250, 0, V{0x91, 64, 90}},
                                           {250, 0, V{0xB1, 7, 100}},
                                           {1250, 0, V{0x81, 64, 0}},
                                           {1450, 0, V{0xE1, 0, 64}}};
  EXPECT_EQ(peer.tracks.at(0), expected);
  MidiFile file;
  ASSERT_EQ(readQuietly(file, path), 1);
  EXPECT_EQ(eventsOf(file, 0), expected);
}

// Several voices and chords recorded event by event: the joined file streamed
// through MidiFileWrite reads in midicsv as the original's events in one
// track, in time order, at the same ticks.
class StreamedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamedFixture, JoinedAndStreamedKeepsEveryEvent) {
  const std::string source = kFixtures + GetParam();
  const PeerReading original = midicsv(source);
  std::vector<EventView> together;
  // The map goes through tracks in ascending order. With the stable sort below, events at the same
  // tick stay in track order, the order expected of joinTracks.
  for (const auto& track : original.tracks) {
    together.insert(together.end(), track.second.begin(), track.second.end());
  }
  std::stable_sort(together.begin(), together.end(),
                   [](const EventView& a, const EventView& b) { return a.time < b.time; });
  // Cleared only after the ordering, as the streamed file has a single track 0.
  for (auto& e : together) e.track = 0;
  // Keeps the test from passing on a fixture with next to nothing in it.
  ASSERT_GT(together.size(), 100u);

  MidiFile file;
  ASSERT_EQ(readQuietly(file, source), 1);
  file.joinTracks();
  TempDir dir;
  const std::string path = dir.file("streamed.mid");
  {
    MidiFileWrite writer(path.c_str(), 0);
    writer.start(0);
    for (int i = 0; i < file.getNumEvents(0); ++i) {
      _MFEvent& e = file.getEvent(0, i);
      const int status = e.data[0] & 0xF0;
      // Program change (0xC0) and channel pressure (0xD0) have one data byte, the other channel
      // messages two. Any other size would not fit the two calls below.
      ASSERT_EQ(e.data.getSize(), status == 0xC0 || status == 0xD0 ? 2 : 3);
      if (e.data.getSize() == 2) {
        writer.writeAbsolute(e.time, e.data[0], e.data[1]);
      } else {
        writer.writeAbsolute(e.time, e.data[0], e.data[1], e.data[2]);
      }
    }
  }
  const PeerReading streamed = midicsv(path);
  // The division is the writer's own, whatever the source had. Ticks are passed on unscaled, so
  // the times can be compared directly.
  EXPECT_EQ(streamed.division, 1000);
  ASSERT_EQ(streamed.trackCount, 1);
  EXPECT_EQ(streamed.tracks.at(0), together);
  MidiFile again;
  ASSERT_EQ(readQuietly(again, path), 1);
  EXPECT_EQ(eventsOf(again, 0), together);
}

INSTANTIATE_TEST_SUITE_P(MidiFilePeer, StreamedFixture,
                         ::testing::Values("chords.mid", "voices.mid"), fixtureName);

}  // namespace
