/*
 * Tests reading Standard MIDI Files on three levels: whole files through MidiFile::read,
 * variable-length numbers through unpackVLV, and single events through extractMidiData and
 * extractVlvTime. The whole-file tests build a file from byte strings, write it to a temporary
 * directory, read it into one MidiFile and compare the stored events, the model's settings and the
 * exact text on standard output. That text is part of the contract, since progress, echoed texts
 * and failure messages all go there. Inputs that end the process run in a child, where the parent
 * can check the output and the way it ended.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Diagnostic.h"
#include "FileIO.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"

using namespace tamblo::test;
using V = std::vector<int>;

namespace {

// Fixture for whole-file reads. A test may call readBytes several times on the same MidiFile, so
// it also sees what a read does to the content left by the one before.
class MidiFileRead : public ::testing::Test {
 protected:
  // Writes the bytes to a file and reads it into file; returns read's result
  // and keeps what it wrote on standard output in out.
  int readBytes(const std::string& content, const std::string& name = "in.mid") {
    // Kept in the fixture because failure messages contain the file's full path, which tests need
    // for their expected text.
    path = dir.file(name);
    writeFile(path, content);
    // Capturing starts after the file is written, so out holds only what read itself prints.
    CapturedOut capture;
    const int result = file.read(path.c_str());
    out = capture.text();
    return result;
  }

  TempDir dir;
  std::string path;
  MidiFile file;
  std::string out;
};

// The smallest file read accepts in format 0: a 14-byte header chunk, then an 8-byte track header
// and the 4-byte end-of-track event, 26 bytes in all.
const std::string kMinimal = header(0, 1, 96) + trackChunk(endOfTrack());

TEST_F(MidiFileRead, MinimalFormatZeroFile) {
  // Pins the helpers header, trackChunk and endOfTrack byte for byte, because the other tests
  // build their inputs from them.
  ASSERT_EQ(kMinimal, bytes({0x4D, 0x54, 0x68, 0x64, 0,    0, 0, 6, 0, 0, 0,    1,    0,
                             0x60, 0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 4, 0, 0xFF, 0x2F, 0}));
  EXPECT_EQ(readBytes(kMinimal), 1);
  EXPECT_EQ(file.getNumTracks(), 1);
  EXPECT_EQ(file.getTrackCount(), 1);
  EXPECT_EQ(file.getNumEvents(0), 0);
  EXPECT_EQ(file.getTicksPerQuarterNote(), 96);
  // A successful read leaves time state 1 (absolute times) and track state 0 (tracks not joined);
  // the failure tests below expect time state 0 when the header is refused.
  EXPECT_EQ(file.getTimeState(), 1);
  EXPECT_EQ(file.getTrackState(), 0);
  EXPECT_EQ(out, "Track count is: 1\n\nReading Track: 1\n");
}

TEST_F(MidiFileRead, DeltasAddUpAndUnstoredEventsCountTheirDeltas) {
  // The tempo event is dropped but its delta still counts: 0x60 + 0x60 = 96 + 96 puts the note off
  // at 192. Losing the delta of an unstored event would shift everything after it.
  const std::string events = bytes({0x00, 0x90, 0x3C, 0x40,                    // note on
                                    0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo at 96
                                    0x60, 0x80, 0x3C, 0x40}) +                 // note off at 192
                             endOfTrack();
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events)), 1);
  EXPECT_EQ(eventsOf(file, 0),
            (std::vector<EventView>{{0, 0, V{0x90, 0x3C, 0x40}}, {192, 0, V{0x80, 0x3C, 0x40}}}));
}

TEST_F(MidiFileRead, RunningStatusIsExpandedAndCarriesAcrossMetaAndTracks) {
  const std::string first = bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00}) + endOfTrack();
  // Read as delta and event: 00 C2 07, 05 08, 00 E0 00 40, 01 7F 7F. The second has no status and
  // takes C2, which has one data byte; the last takes E0, which has two. The times add up to 0, 5,
  // 5 and 6.
  const std::string second =
      bytes({0x00, 0xC2, 0x07, 0x05, 0x08, 0x00, 0xE0, 0x00, 0x40, 0x01, 0x7F, 0x7F}) +
      endOfTrack();
  ASSERT_EQ(readBytes(header(1, 2, 96) + trackChunk(first) + trackChunk(second)), 1);
  EXPECT_EQ(eventsOf(file, 0),
            (std::vector<EventView>{{0, 0, V{0x90, 0x3C, 0x40}}, {16, 0, V{0x90, 0x3C, 0x00}}}));
  EXPECT_EQ(eventsOf(file, 1), (std::vector<EventView>{{0, 1, V{0xC2, 0x07}},
                                                       {5, 1, V{0xC2, 0x08}},
                                                       {5, 1, V{0xE0, 0x00, 0x40}},
                                                       {6, 1, V{0xE0, 0x7F, 0x7F}}}));
}

TEST_F(MidiFileRead, RunningStatusCarriesIntoTheNextTrack) {
  // The first track's last status byte is the FF of its end-of-track event,
  // so the second track's leading data byte is the type of a meta event.
  const std::string second = bytes({0x00, 0x01, 0x02, 'h', 'i'}) + endOfTrack();
  // Type 01 with length 02 makes "hi" a text event, so it is echoed after a tab on the second
  // track's progress line.
  ASSERT_EQ(readBytes(header(1, 2, 96) + trackChunk(endOfTrack()) + trackChunk(second)), 1);
  EXPECT_EQ(out, "Track count is: 2\n\nReading Track: 1\nReading Track: 2\thi\n");
}

TEST_F(MidiFileRead, RunningStatusFromAMetaEventReadsAnotherMetaEvent) {
  // After the text event, the data byte 0x01 stands where a status is
  // expected: it is the type of a second meta event (FF running status).
  const std::string events =
      bytes({0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0x01, 0x02, 'y', 'o', 0x00, 0x2F, 0x00});
  // The end of track is written without its FF as well: the closing 2F 00 must be taken as a meta
  // event under running status and end the track.
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events)), 1);
  EXPECT_EQ(out, "Track count is: 1\n\nReading Track: 1\thi\tyo\n");
  EXPECT_EQ(file.getNumEvents(0), 0);
}

TEST_F(MidiFileRead, LowNoteOnsBecomeMarkersNumberedPerTrack) {
  // Keys 0 to 11 of a note-on on any channel are markers: the status byte is replaced by the key.
  // Only key 2 also has its velocity replaced, by a count from 1, and a velocity of 0 counts too.
  // So 91 05 40 becomes 05 05 40, and the three key 2 events end in 1, 2 and 3. Key 0x0C (12) and
  // the note off of key 2 stay as they are.
  const std::string first =
      bytes({0x00, 0x91, 0x05, 0x40, 0x00, 0x90, 0x02, 0x64, 0x00, 0x90, 0x02, 0x00, 0x00, 0x9F,
             0x02, 0x10, 0x00, 0x90, 0x0C, 0x40, 0x00, 0x90, 0x0B, 0x40, 0x00, 0x80, 0x02, 0x40}) +
      endOfTrack();
  const std::string second = bytes({0x00, 0x90, 0x02, 0x64}) + endOfTrack();
  ASSERT_EQ(readBytes(header(1, 2, 96) + trackChunk(first) + trackChunk(second)), 1);
  EXPECT_EQ(eventsOf(file, 0), (std::vector<EventView>{{0, 0, V{0x05, 0x05, 0x40}},
                                                       {0, 0, V{0x02, 0x02, 0x01}},
                                                       {0, 0, V{0x02, 0x02, 0x02}},
                                                       {0, 0, V{0x02, 0x02, 0x03}},
                                                       {0, 0, V{0x90, 0x0C, 0x40}},
                                                       {0, 0, V{0x0B, 0x0B, 0x40}},
                                                       {0, 0, V{0x80, 0x02, 0x40}}}));
  // The count starts again at 1 in the second track rather than going on to 4.
  EXPECT_EQ(eventsOf(file, 1), (std::vector<EventView>{{0, 1, V{0x02, 0x02, 0x01}}}));
}

TEST_F(MidiFileRead, MarkerCountWrapsAfter255) {
  std::string events;
  for (int i = 0; i < 256; ++i) events += bytes({0x00, 0x90, 0x02, 0x40});
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events + endOfTrack())), 1);
  ASSERT_EQ(file.getNumEvents(0), 256);
  // The count is kept in one byte: the 255th marker (index 254) holds 255, and the 256th holds 256
  // & 0xFF = 0.
  EXPECT_EQ(file.getEvent(0, 254).data[2], 255);
  EXPECT_EQ(file.getEvent(0, 255).data[2], 0);
}

TEST_F(MidiFileRead, TextMetaEventsAreEchoedAndNotStored) {
  // 128 bytes, the most a line's own buffer holds (255) and more (300).
  const std::string longText(128, 'x'), fullText(255, 'y'), longerText(300, 'z');
  // The two-byte lengths are 81 00 = 128, 81 7F = 128 + 127 = 255 and 82 2C = 2 * 128 + 44 = 300.
  // A wrongly decoded length would misplace the closing note, which must come out at time 7.
  const std::string events = bytes({0x00, 0xFF, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o'}) +
                             bytes({0x00, 0xFF, 0x02, 0x01, 'c', 0x00, 0xFF, 0x03, 0x01, 'n',
                                    0x00, 0xFF, 0x04, 0x01, 'i', 0x00, 0xFF, 0x05, 0x01, 'L'}) +
                             bytes({0x00, 0xFF, 0x01, 0x81, 0x00}) + longText +
                             bytes({0x00, 0xFF, 0x01, 0x81, 0x7F}) + fullText +
                             bytes({0x00, 0xFF, 0x01, 0x82, 0x2C}) + longerText +
                             bytes({0x07, 0x90, 0x40, 0x40}) + endOfTrack();
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events)), 1);
  EXPECT_EQ(out, "Track count is: 1\n\nReading Track: 1\thello\tc\tn\ti\t" + longText + "\t" +
                     fullText + "\t" + longerText + "\n");
  EXPECT_EQ(eventsOf(file, 0), (std::vector<EventView>{{7, 0, V{0x90, 0x40, 0x40}}}));
}

TEST_F(MidiFileRead, SystemExclusiveIsSkippedWhole) {
  // The length 5 covers 7E 7F 09 01 and the closing F7, so the next byte, 03, is the delta of the
  // controller event.
  const std::string events =
      bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x03, 0xB0, 0x07, 0x64}) +
      endOfTrack();
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events)), 1);
  EXPECT_EQ(eventsOf(file, 0), (std::vector<EventView>{{3, 0, V{0xB0, 0x07, 0x64}}}));
}

TEST_F(MidiFileRead, EscapeEventsAreSkippedByTheirLength) {
  // F7, a length of 3 and three bytes (one of them a status byte), then a
  // controller that must be read as such.
  const std::string events =
      bytes({0x00, 0xF7, 0x03, 0xF3, 0x01, 0x02, 0x05, 0xB0, 0x07, 0x64}) + endOfTrack();
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events)), 1);
  // If F7 were taken as a lone system byte, 03 would pass for a delta and F3 for an event. The
  // single controller at time 5 rules that out.
  EXPECT_EQ(eventsOf(file, 0), (std::vector<EventView>{{5, 0, V{0xB0, 0x07, 0x64}}}));
}

TEST_F(MidiFileRead, OtherSystemBytesAreStoredAlone) {
  // F8, FE and F6 have no data bytes, so the byte after each one is already the next delta: 02
  // before FE, 00 before F6.
  const std::string events = bytes({0x00, 0xF8, 0x02, 0xFE, 0x00, 0xF6}) + endOfTrack();
  ASSERT_EQ(readBytes(header(0, 1, 96) + trackChunk(events)), 1);
  EXPECT_EQ(eventsOf(file, 0),
            (std::vector<EventView>{{0, 0, V{0xF8}}, {2, 0, V{0xFE}}, {2, 0, V{0xF6}}}));
}

TEST_F(MidiFileRead, FormatOneWithNoTracks) {
  // Format 1 may declare no tracks, while format 0 must declare exactly one. The second newline in
  // the output is the one that otherwise closes the last progress line.
  ASSERT_EQ(readBytes(header(1, 0, 96)), 1);
  EXPECT_EQ(file.getNumTracks(), 0);
  EXPECT_EQ(out, "Track count is: 0\n\n");
}

TEST_F(MidiFileRead, MissingFileIsSilentAndLeavesTheModel) {
  CapturedOut capture;
  EXPECT_EQ(file.read(dir.file("absent.mid").c_str()), 0);
  EXPECT_EQ(capture.text(), "");
  // One track, 48 ticks per quarter note and time state 0 are the values of a MidiFile that has
  // read nothing.
  EXPECT_EQ(file.getNumTracks(), 1);
  EXPECT_EQ(file.getTicksPerQuarterNote(), 48);
  EXPECT_EQ(file.getTimeState(), 0);
}

// One refused header: a label for the trace, the file's bytes and the exact text expected on
// standard output.
struct HeaderCase {
  const char* what;
  std::string content;
  std::string message;  // with "NAME" for the file name
};

TEST_F(MidiFileRead, HeaderFailuresLeaveTheModelAndSayWhy) {
  // Only a wrong first byte adds the "Chara data" line, which shows that byte, or nothing for an
  // empty file. In the truncated length, the missing bytes count as zero: 00 06 is taken as 00 06
  // 00 00, which is 6 * 65536 = 393216.
  const std::vector<HeaderCase> cases = {
      {"empty file", "", "File: NAME is not a MIDI file\nChara data is\n"},
      {"first byte", "XThd", "File: NAME is not a MIDI file\nChara data isX\n"},
      {"second byte", "Mxhd", "File: NAME is not a MIDI file\n"},
      {"fourth byte", "MThx", "File: NAME is not a MIDI file\n"},
      {"short tag", "MTh", "File: NAME is not a MIDI file\n"},
      {"header length", bytes({'M', 'T', 'h', 'd', 0, 0, 0, 7, 0, 0, 0, 1, 0, 0x60}),
       "File: NAME is not a MIDI 1.0 Standard MIDI file.\nThe header size is: 7\n"},
      {"truncated length", bytes({'M', 'T', 'h', 'd', 0, 6}),
       "File: NAME is not a MIDI 1.0 Standard MIDI file.\nThe header size is: 393216\n"},
      {"format 2", header(2, 1, 96), "Error: cannot handle type 2 MIDI file\n"},
      {"format 0, 2 tracks", header(0, 2, 96),
       "Error: Type 0 MIDI file can only contain one track\n"},
      {"format 0, 0 tracks", header(0, 0, 96),
       "Error: Type 0 MIDI file can only contain one track\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from an erased model, so the checks below do not depend on what an earlier
    // row left.
    file.erase();
    EXPECT_EQ(readBytes(c.content), 0);
    std::string expected = c.message;
    // The format messages name no file, and std::string::replace throws when given npos. The name
    // goes in after readBytes because that call sets path.
    if (expected.find("NAME") != std::string::npos)
      expected.replace(expected.find("NAME"), 4, path);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(file.getNumTracks(), 1);
    EXPECT_EQ(file.getTimeState(), 0);
    EXPECT_EQ(file.getTicksPerQuarterNote(), 48);
  }
}

TEST_F(MidiFileRead, FailureMessagesGoToStandardOutputAndTheProcessGoesOn) {
  path = dir.file("format2.mid");
  writeFile(path, header(2, 1, 96));
  // The child's exit status carries the result of read back to the parent: status 0 means that
  // read returned 0 and that the failure did not end the process.
  auto r = runInChild([&] {
    MidiFile file;
    if (file.read(path.c_str()) != 0) tamblo::Diagnostic::end(3);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Error: cannot handle type 2 MIDI file\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(MidiFileRead, TimeCodeDivisionsAreRefusedAfterTheTracksAreMade) {
  // 0xFFE8 has the top bit set, which marks a time-code division; a division of zero is refused
  // with the same message. The three declared tracks exist by then, but the ticks and the time
  // state are still unchanged.
  for (int division : {0xFFE8, 0x0000}) {
    SCOPED_TRACE(division);
    EXPECT_EQ(readBytes(header(1, 3, division) + trackChunk(endOfTrack())), 0);
    EXPECT_EQ(out,
              "Track count is: 3\nError: cannot handle SMTP tick values for quarter notes yet\n");
    EXPECT_EQ(file.getNumTracks(), 3);
    EXPECT_EQ(file.getNumEvents(2), 0);
    EXPECT_EQ(file.getTicksPerQuarterNote(), 48);
    EXPECT_EQ(file.getTimeState(), 0);
  }
}

TEST_F(MidiFileRead, BadTrackIdentifierNamesTheCharacter) {
  const std::string good = trackChunk(bytes({0x00, 0x90, 0x3C, 0x40}) + endOfTrack());
  struct Case {
    std::string chunk;
    std::string lines;
  };
  // X is 88 in ASCII. "MT" ends before the third character, so the report shows 84, the T that was
  // read last. Of these rows only the lone "X", which is also the file's last byte, adds the
  // end-of-file line.
  const std::vector<Case> cases = {
      {"XTrk" + bytes({0, 0, 0, 4}) + endOfTrack(), "character 1 is: 88\n"},
      {"MXrk" + bytes({0, 0, 0, 4}) + endOfTrack(), "character 2 is: 88\n"},
      {"MTXk" + bytes({0, 0, 0, 4}) + endOfTrack(), "character 3 is: 88\n"},
      {"MTrX" + bytes({0, 0, 0, 4}) + endOfTrack(), "character 4 is: 88\n"},
      {"X", "character 1 is: 88\nEnd of file reached\n"},
      {"MT", "character 3 is: 84\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(readBytes(header(1, 2, 96) + good + c.chunk), 0);
    EXPECT_EQ(out, "Track count is: 2\n\nReading Track: 1\nReading Track: 2File: " + path +
                       " has bad track info\n" + c.lines);
    // The first track is complete and its times are absolute.
    EXPECT_EQ(eventsOf(file, 0), (std::vector<EventView>{{0, 0, V{0x90, 0x3C, 0x40}}}));
    EXPECT_EQ(file.getNumTracks(), 2);
    EXPECT_EQ(file.getTimeState(), 1);
  }
}

TEST_F(MidiFileRead, MissingTrackChunkShowsTheLastByteOfTheFile) {
  const std::string twoDeclared = header(1, 2, 96) + trackChunk(endOfTrack());
  // The reported 0 is the last byte of the first track's end-of-track event, since nothing follows
  // it to be read as the second identifier.
  EXPECT_EQ(readBytes(twoDeclared), 0);
  EXPECT_EQ(out, "Track count is: 2\n\nReading Track: 1\nReading Track: 2File: " + path +
                     " has bad track info\ncharacter 1 is: 0\nEnd of file reached\n");
  // A track cut short: its last byte read is shown.
  EXPECT_EQ(readBytes(header(1, 2, 96) + trackChunk(bytes({0x00, 0x90, 0x3C, 0x41}))), 0);
  // 65 is 0x41, the velocity of the note that ends the file. The cut-short first track is
  // accepted, and the failure comes only when the second is looked for.
  EXPECT_NE(out.find("character 1 is: 65\nEnd of file reached\n"), std::string::npos) << out;
}

TEST_F(MidiFileRead, AFileEndingInsideAnEventEndsTheTrack) {
  const std::string events = bytes({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40});
  struct Case {
    std::string what;
    std::string events;  // the track's bytes, cut where the file ends
    int stored;
  };
  // Each pair gives the bytes kept and the events stored. The first note needs four bytes and the
  // second four more, so 4 to 7 bytes store one event and only 8 store two: a partial event is
  // dropped.
  std::vector<Case> cases;
  for (const auto& cut : std::vector<std::pair<size_t, int>>{
           {8, 2}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {1, 0}, {0, 0}}) {
    cases.push_back({"two notes, " + std::to_string(cut.first) + " bytes kept",
                     events.substr(0, cut.first), cut.second});
  }
  cases.push_back({"inside a meta event's data", bytes({0x00, 0xFF, 0x01, 0x05, 'a', 'b'}), 0});
  cases.push_back({"inside a meta event's length", bytes({0x00, 0xFF, 0x01, 0x85}), 0});
  cases.push_back({"inside a delta time", bytes({0x00, 0x90, 0x3C, 0x40, 0x85}), 1});
  cases.push_back({"inside a system exclusive", bytes({0x00, 0xF0, 0x01, 0x02}), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The chunk always claims 8 bytes, whatever follows. The read still succeeds because this is
    // the only declared track, so no further chunk is looked for.
    const std::string chunk = bytes({'M', 'T', 'r', 'k', 0, 0, 0, 8}) + c.events;
    EXPECT_EQ(readBytes(header(0, 1, 96) + chunk), 1);
    EXPECT_EQ(file.getNumEvents(0), c.stored);
    // Text cut off by the end of the file is not echoed: the "ab" of the unfinished meta event
    // does not appear.
    EXPECT_EQ(out, "Track count is: 1\n\nReading Track: 1\n");
  }
}

TEST_F(MidiFileRead, HugeLengthsReserveOnlyWhatTheFileHolds) {
  // A chunk length of 4 GiB and a meta length of 256 MiB in a tiny file.
  const std::string events =
      bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x00, 'a'});
  // The chunk claims 4294967295 bytes and holds 12. The meta length 81 80 80 00 claims 1 << 21 =
  // 2097152 bytes, with one byte behind it.
  const std::string chunk = bytes({'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}) + events;
  ASSERT_EQ(readBytes(header(0, 1, 96) + chunk), 1);
  EXPECT_EQ(file.getNumEvents(0), 1);
  EXPECT_LE(file[0]->getAllocSize(), 16);
}

TEST_F(MidiFileRead, ManyDeclaredTracksInATinyFileCostLittle) {
  // The read fails at the second track, which has no chunk, but all 65535 declared tracks stay in
  // the model.
  ASSERT_EQ(readBytes(header(1, 0xFFFF, 96) + trackChunk(endOfTrack())), 0);
  EXPECT_EQ(file.getNumTracks(), 65535);
  long room = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) room += file[t]->getAllocSize();
  // The sum runs over all tracks, so reserving even one event for each on creation would give
  // 65535 and fail.
  EXPECT_LE(room, 16);
}

TEST_F(MidiFileRead, TracksGetRoomForExactlyTheirEvents) {
  std::string events;
  for (int i = 0; i < 30000; ++i) events += bytes({0x00, 0x90, 0x3C, 0x40});
  ASSERT_EQ(readBytes(header(1, 2, 96) + trackChunk(events + endOfTrack()) +
                      trackChunk(bytes({0x00, 0x90, 0x3C, 0x40}) + endOfTrack())),
            1);
  // The room is exact and leaves out the end-of-track event, which is not stored. Growing by
  // doubling from 1 would stop at 32768 instead.
  EXPECT_EQ(file[0]->getAllocSize(), 30000);
  EXPECT_EQ(file[1]->getAllocSize(), 1);
}

TEST_F(MidiFileRead, ReadingReplacesTheContentAndTheJoinedState) {
  ASSERT_EQ(
      readBytes(header(1, 2, 96) + trackChunk(bytes({0x00, 0x90, 0x3C, 0x40}) + endOfTrack()) +
                trackChunk(bytes({0x05, 0x90, 0x3E, 0x40}) + endOfTrack())),
      1);
  // Joins first so that the second read has a joined state to reset. If that state survived,
  // splitTracks below would act on tracks that were never joined.
  file.joinTracks();
  ASSERT_EQ(file.getTrackState(), 1);
  ASSERT_EQ(
      readBytes(header(1, 2, 96) + trackChunk(bytes({0x00, 0x90, 0x3C, 0x40}) + endOfTrack()) +
                trackChunk(bytes({0x05, 0x90, 0x3E, 0x40}) + endOfTrack())),
      1);
  EXPECT_EQ(file.getTrackState(), 0);
  file.splitTracks();  // nothing to undo: both tracks stay
  EXPECT_EQ(file.getNumTracks(), 2);
  EXPECT_EQ(file.getNumEvents(1), 1);
}

TEST_F(MidiFileRead, StrayBytesAfterEndOfTrackInsideTheChunkAreStepppedOver) {
  // EE 00 lies after the end-of-track event but inside the declared chunk length, so the next
  // track starts at the chunk's declared end, not where the events stop.
  const std::string first = bytes({0x00, 0x90, 0x3C, 0x40}) + endOfTrack() + bytes({0xEE, 0x00});
  const std::string second = trackChunk(bytes({0x00, 0xC1, 0x05}) + endOfTrack());
  ASSERT_EQ(readBytes(header(1, 2, 96) + trackChunk(first) + second), 1);
  EXPECT_EQ(eventsOf(file, 1), (std::vector<EventView>{{0, 1, V{0xC1, 0x05}}}));

  // Without a chunk at the declared end the failure stays as it was.
  EXPECT_EQ(readBytes(header(1, 2, 96) + trackChunk(first) + "XTrk" + bytes({0, 0, 0, 0})), 0);
  // 238 is 0xEE, the first stray byte, not the 88 of "XTrk": with no track chunk at the declared
  // end, the identifier is read from just after the end-of-track event.
  EXPECT_NE(out.find("has bad track info\ncharacter 1 is: 238\n"), std::string::npos) << out;
}

TEST_F(MidiFileRead, CountsAreDecimalWhateverBaseStandardOutputWasLeftIn) {
  std::string content = header(1, 16, 96);
  for (int t = 0; t < 16; ++t) content += trackChunk(endOfTrack());
  // With these flags, a plain insertion of 16 into std::cout would print 0x10.
  std::cout << std::hex << std::showbase;
  const int result = readBytes(content);
  const bool stillHex = (std::cout.flags() & std::ios::hex) != 0;
  // Restored before the first assertion: a failing ASSERT returns from the test at once and would
  // leave std::cout in hexadecimal for the tests after it.
  std::cout << std::dec << std::noshowbase;
  ASSERT_EQ(result, 1);
  std::string expected = "Track count is: 16\n";
  for (int t = 1; t <= 16; ++t) expected += "\nReading Track: " + std::to_string(t);
  EXPECT_EQ(out, expected + "\n");
  EXPECT_TRUE(stillHex) << "the caller's formatting is left alone";
}

TEST_F(MidiFileRead, ConstructorReads) {
  path = dir.file("c.mid");
  writeFile(path, kMinimal);
  CapturedOut capture;
  MidiFile constructed(path.c_str());
  // A constructor returns no result, so success shows in the model: 96 ticks from the file instead
  // of the default 48.
  EXPECT_EQ(constructed.getTicksPerQuarterNote(), 96);
  EXPECT_EQ(constructed.getTimeState(), 1);
}

// --- the variable-length numbers and the event-by-event operations

TEST(MidiFileVlv, UnpackTakesUpToFiveBytes) {
  struct Case {
    std::vector<unsigned char> in;
    std::uint32_t value;
  };
  // Each byte gives seven bits, high part first, and a clear high bit ends the number: 81 00 is 1
  // * 128 + 0 = 128. With five bytes, 8F FF FF FF 7F is (15 << 28) + 268435455 = 4294967295, which
  // fills all 32 bits.
  const std::vector<Case> cases = {
      {{0x00, 0, 0, 0, 0}, 0},
      {{0x7F, 0, 0, 0, 0}, 127},
      {{0x81, 0x00, 0, 0, 0}, 128},
      {{0xFF, 0x7F, 0, 0, 0}, 16383},
      {{0xFF, 0xFF, 0xFF, 0x7F, 0}, 268435455},
      {{0x81, 0x80, 0x80, 0x80, 0x00}, 1u << 28},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 4294967295u},
      {{0x7F, 0xFF, 0xFF, 0xFF, 0x00}, 127},  // bytes after the end are not used
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MidiFile::unpackVLV(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]), c.value);
  }
}

TEST(MidiFileVlv, AFifthByteWithItsHighBitSetIsFatal) {
  // Runs in a child because the error ends the process, which would otherwise take the test
  // program with it.
  auto direct = runInChild([] { MidiFile::unpackVLV(0x81, 0x80, 0x80, 0x80, 0x80); });
  EXPECT_TRUE(endedFatally(direct, Stream::Out, "Error: VLV value was too long\n"));

  TempDir dir;
  const std::string path = dir.file("long.mid");
  // The same five bytes now stand as the track's first delta, so the error text directly follows
  // the unfinished progress line.
  writeFile(path, header(0, 1, 96) +
                      trackChunk(bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40})));
  auto reading = runInChild([&] {
    MidiFile file;
    file.read(path.c_str());
  });
  EXPECT_TRUE(endedFatally(reading, Stream::Out,
                           "Track count is: 1\n\nReading Track: 1Error: VLV value was too long\n"));
}

TEST(MidiFileVlv, RunningStatusWithoutAStatusByteIsFatal) {
  TempDir dir;
  const std::string path = dir.file("run.mid");
  // After the delta 00 comes the data byte 3C, with no status earlier in the file to apply to it.
  writeFile(path, header(0, 1, 96) + trackChunk(bytes({0x00, 0x3C, 0x40})));
  auto r = runInChild([&] {
    MidiFile file;
    file.read(path.c_str());
  });
  EXPECT_TRUE(endedFatally(r, Stream::Out,
                           "Track count is: 1\n\nReading Track: 1"
                           "Error: running command with no previous command\n"));
}

// Fixture for the event-by-event operations, which read from an open FileIO at its current
// position instead of taking a whole file.
class MidiFileStreamed : public ::testing::Test {
 protected:
  // The fixture owns the stream and the caller gets a reference. A second call replaces the stream
  // and leaves the earlier reference dangling.
  FileIO& open(const std::string& content) {
    writeFile(dir.file("s.bin"), content);
    input = std::make_unique<FileIO>(dir.file("s.bin").c_str(), std::ios::in | std::ios::binary);
    return *input;
  }
  // Copies the bytes into ints so that they compare directly with V literals such as 0x90.
  static V values(Array<unsigned char>& data) {
    return V(data.getBase(), data.getBase() + data.getSize());
  }
  // Declared before input, so it is destroyed after it: the stream is gone before the directory
  // object is.
  TempDir dir;
  std::unique_ptr<FileIO> input;
};

TEST_F(MidiFileStreamed, ExtractReadsOneEventAtATime) {
  // The events stand back to back without deltas, because extractMidiData reads none; the final 81
  // 00 is left for extractVlvTime.
  FileIO& in =
      open(bytes({0x90, 0x3C, 0x40, 0x3E, 0x00, 0xFF, 0x01, 0x81, 0x00}) + std::string(128, 'z') +
           bytes({0xF0, 0x01, 0x02, 0xF7, 0xC3, 0x09, 0x81, 0x00}));
  Array<unsigned char> data;
  unsigned char running = 0;
  MidiFile::extractMidiData(in, data, running);
  EXPECT_EQ(values(data), (V{0x90, 0x3C, 0x40}));
  MidiFile::extractMidiData(in, data, running);
  // 3E 00 has no status byte, so the 90 kept in running is put in front of it.
  EXPECT_EQ(values(data), (V{0x90, 0x3E, 0x00}));
  MidiFile::extractMidiData(in, data, running);
  // A meta event keeps its status, type and length bytes ahead of the text: FF 01 81 00, then 128
  // characters.
  ASSERT_EQ(data.getSize(), 4 + 128);
  EXPECT_EQ(V(data.getBase(), data.getBase() + 4), (V{0xFF, 0x01, 0x81, 0x00}));
  EXPECT_EQ(running, 0xFF);
  MidiFile::extractMidiData(in, data, running);
  // Only F0 is returned, but the stream has moved past 01 02 F7, since the next call starts at C3.
  EXPECT_EQ(values(data), (V{0xF0}));
  MidiFile::extractMidiData(in, data, running);
  EXPECT_EQ(values(data), (V{0xC3, 0x09}));
  EXPECT_EQ(running, 0xC3);
  EXPECT_EQ(MidiFile::extractVlvTime(in), 128u);
}

TEST_F(MidiFileStreamed, ARunningCommandBelowStatusRangeIsFatal) {
  FileIO& in = open(bytes({0x3C, 0x40}));
  auto r = runInChild([&] {
    Array<unsigned char> data;
    // 0x10 is not a status byte, as those start at 0x80. The data byte 3C makes the reader fall
    // back on it, and the message gives it in decimal, 16.
    unsigned char running = 0x10;
    MidiFile::extractMidiData(in, data, running);
  });
  EXPECT_TRUE(endedFatally(r, Stream::Out, "Error reading midifile\nCommand byte was 16\n"));
}

}  // namespace
