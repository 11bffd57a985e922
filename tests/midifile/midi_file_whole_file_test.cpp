// The complete reading of every kind of file other readers read, one fixture
// for each (tests/data/midi/defects), checked against midicsv where midicsv
// reads it and written back; and the files it refuses, each with what is
// wrong and where, without ending the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"
#include "TempoMap.h"

using namespace tamblo::test;
using V = std::vector<int>;
using Events = std::vector<EventView>;

namespace {

const std::string kSource = TAMBLO_SOURCE_DIR;
const std::string kDefects = kSource + "/tests/data/midi/defects/";

ChildResult midicsv(const std::string& path) {
  return runInChild([&] {
    execlp("midicsv", "midicsv", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

int readWhole(MidiFile& file, const std::string& path) {
  CapturedOut quiet;
  file.setComplete(true);
  return file.read(path.c_str());
}

const Events kNote = {{0, 0, V{0x90, 60, 64}}, {96, 0, V{0x80, 60, 0}}, {96, 0, V{0xFF, 0x2F, 0}}};
const Events kSecondNote = {
    {0, 1, V{0x90, 64, 64}}, {96, 1, V{0x80, 64, 0}}, {96, 1, V{0xFF, 0x2F, 0}}};

const std::string kNoteRows = "1, 0, Note_on_c, 0, 60, 64\n1, 96, Note_off_c, 0, 60, 0\n";
const std::string kSecondNoteRows = "2, 0, Note_on_c, 0, 64, 64\n2, 96, Note_off_c, 0, 64, 0\n";

std::string csv(const std::string& header, const std::vector<std::string>& tracks) {
  std::string text = "0, 0, Header, " + header + "\n";
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::string number = std::to_string(t + 1);
    text += number + ", 0, Start_track\n" + tracks[t];
    // Every track of these ends at 96.
    text += number + ", 96, End_track\n";
  }
  return text + "0, 0, End_of_file\n";
}

struct Readable {
  const char* name;
  int format;
  int division;  // the header's word
  std::vector<Events> tracks;
  // What midicsv shows of the copy; empty: what it shows of the original.
  std::string rowsOfCopy;
};

// Each file is read as it is, its copy holds the same events, and midicsv
// shows the copy as it shows the original (or, where midicsv cannot read the
// original, as the plain file the original holds).
TEST(WholeFileReading, ReadsEveryKindOfFileOtherReadersRead) {
  const std::vector<Readable> cases = {
      {"long-header", 1, 96, {kNote}, csv("1, 1, 96", {kNoteRows})},
      {"unknown-chunk", 1, 96, {kNote, kSecondNote}, csv("1, 2, 96", {kNoteRows, kSecondNoteRows})},
      {"format-2",
       2,
       96,
       {{{0, 0, V{0xFF, 0x51, 3, 0x0F, 0x42, 0x40}}, kNote[0], kNote[1], kNote[2]},
        {{0, 1, V{0xFF, 0x51, 3, 0x03, 0xD0, 0x90}},
         kSecondNote[0],
         {192, 1, V{0x80, 64, 0}},
         {192, 1, V{0xFF, 0x2F, 0}}}},
       ""},
      {"format-0-two-tracks", 0, 96, {kNote, kSecondNote}, ""},
      {"system-common",
       0,
       96,
       {{{0, 0, V{0xF1, 0x10}},
         {0, 0, V{0xF2, 0x01, 0x02}},
         {0, 0, V{0xF3, 0x05}},
         {0, 0, V{0xF6}},
         {0, 0, V{0x90, 60, 64}},
         {16, 0, V{0xF8}},
         {96, 0, V{0x90, 60, 0}},
         {96, 0, V{0xFF, 0x2F, 0}}}},
       ""},
      {"smpte-division",
       0,
       0xE728,
       {{{0, 0, V{0xFF, 0x51, 3, 0x0F, 0x42, 0x40}},
         {0, 0, V{0x90, 60, 64}},
         {1000, 0, V{0x80, 60, 0}},
         {1500, 0, V{0xFF, 0x2F, 0}}}},
       ""},
      {"division-zero", 0, 0, {kNote}, ""},
      {"format-3", 3, 96, {kNote}, ""},
      {"chunk-length-long", 1, 96, {kNote}, ""},
      {"riff", 0, 96, {kNote}, csv("0, 1, 96", {kNoteRows})},
      {"chunk-length-short",
       1,
       96,
       {kNote, kSecondNote},
       csv("1, 2, 96", {kNoteRows, kSecondNoteRows})},
      // The first track gets its end of track in the copy.
      {"track-without-end",
       1,
       96,
       {{kNote[0], kNote[1]}, kSecondNote},
       csv("1, 2, 96", {kNoteRows, kSecondNoteRows})},
  };
  TempDir dir;
  for (const Readable& c : cases) {
    const std::string path = kDefects + c.name + ".mid";
    MidiFile file;
    ASSERT_EQ(readWhole(file, path), 1) << c.name << ": " << file.getReadError();
    EXPECT_EQ(file.getReadError(), "") << c.name;
    EXPECT_EQ(file.getFormat(), c.format) << c.name;
    EXPECT_EQ(file.getDivision(), c.division) << c.name;
    ASSERT_EQ(file.getNumTracks(), static_cast<int>(c.tracks.size())) << c.name;
    for (int t = 0; t < file.getNumTracks(); ++t) {
      EXPECT_EQ(eventsOf(file, t), c.tracks[static_cast<std::size_t>(t)]) << c.name << " " << t;
    }

    const std::string copy = dir.file(std::string(c.name) + ".mid");
    file.write(copy.c_str());
    const std::string bytesOfCopy = readFile(copy);
    std::ostringstream streamed;
    ASSERT_EQ(file.write(streamed), 1) << c.name;
    EXPECT_EQ(streamed.str(), bytesOfCopy) << c.name << ": a stream gets the same bytes";
    ASSERT_GE(bytesOfCopy.size(), 14u);
    EXPECT_EQ(bytesOfCopy.substr(8, 6), bytes({0, c.format, 0, static_cast<int>(c.tracks.size()),
                                               c.division >> 8, c.division & 0xFF}))
        << c.name << ": the format, the track count and the division are kept";
    MidiFile again;
    ASSERT_EQ(readWhole(again, copy), 1) << c.name << ": " << again.getReadError();
    for (int t = 0; t < file.getNumTracks(); ++t) {
      Events expected = c.tracks[static_cast<std::size_t>(t)];
      if (expected.back().data != V{0xFF, 0x2F, 0}) {
        expected.push_back({expected.back().time, t, V{0xFF, 0x2F, 0}});
      }
      EXPECT_EQ(eventsOf(again, t), expected) << c.name << " " << t;
    }
    const ChildResult rows = midicsv(copy);
    ASSERT_TRUE(rows.exitedWith(0)) << c.name << rows;
    if (c.rowsOfCopy.empty()) {
      const ChildResult original = midicsv(path);
      ASSERT_TRUE(original.exitedWith(0)) << c.name << original;
      EXPECT_EQ(rows.out, original.out) << c.name;
    } else {
      EXPECT_EQ(rows.out, c.rowsOfCopy) << c.name;
    }
  }
}

// System common messages go back as they came, each with its data bytes.
TEST(WholeFileReading, SystemCommonMessagesAreWrittenBackAsTheyWere) {
  MidiFile file;
  ASSERT_EQ(readWhole(file, kDefects + "system-common.mid"), 1);
  TempDir dir;
  const std::string copy = dir.file("copy.mid");
  file.write(copy.c_str());
  EXPECT_EQ(readFile(copy).substr(22, 12),
            bytes({0x00, 0xF1, 0x10, 0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6}));
}

struct Refused {
  std::string what;
  std::string content;
  std::string message;
};

std::string fixture(const std::string& name) { return readFile(kDefects + name + ".mid"); }

// A data byte with no status at byte 1,234: behind a text of 1,206 bytes.
std::string farIntoTheTrack() {
  const std::string events = bytes({0x00, 0xFF, 0x01, 0x89, 0x36}) + std::string(1206, 't') +
                             bytes({0x00, 0x3C, 0x40}) + endOfTrack();
  return header(0, 1, 96) + trackChunk(events);
}

// Refused with what is wrong and where; the model is left empty, whatever it
// held, and nothing but the reader's progress goes to standard output.
TEST(WholeFileReading, RefusesWhatItCannotReadSayingWhatAndWhere) {
  const std::vector<Refused> cases = {
      {"no status", fixture("bad-no-status"),
       "track 2 at byte 42: a data byte with no status before it"},
      {"far into the track", farIntoTheTrack(),
       "track 1 at byte 1,234: a data byte with no status before it"},
      {"a number too long", fixture("bad-long-number"),
       "track 1 at byte 22: a variable-length number longer than five bytes"},
      {"a tick too late", fixture("bad-late-tick"),
       "track 1 at byte 26: an event later than tick 2,147,483,647, the latest a time can hold"},
      {"a missing track", fixture("bad-missing-track"),
       "at byte 38: the file ends before track 3 (its header declares 3 tracks)"},
      {"no track chunk", fixture("bad-no-track-chunk"),
       "at byte 26: no track chunk where track 2 should begin (the bytes there are 00 90 3C 40)"},
      {"a short header", fixture("bad-short-header"),
       "at byte 4: a header of 4 bytes, shorter than the 6 of every MIDI file"},
      {"a header longer than the file", header(0, 1, 96).replace(7, 1, "\x40") + endOfTrack(),
       "at byte 4: a header of 64 bytes, longer than what follows it"},
      {"a header cut short", header(0, 1, 96).substr(0, 11),
       "at byte 11: the file ends inside its header"},
      {"a text file", "Chara data is text\n",
       "at byte 0: not a MIDI file: it begins with \"Char\", not \"MThd\""},
      {"two bytes", "M\n", "at byte 0: not a MIDI file: it begins with \"M\\x0A\", not \"MThd\""},
      {"a RIFF file of sound", fixture("bad-riff-wave"),
       "at byte 8: a RIFF file of another kind (\"WAVE\"), not one of MIDI (\"RMID\")"},
      {"a fault inside a RIFF wrapper, at its place in the file",
       bytes(
           {'R', 'I', 'F', 'F', 56, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 48, 0, 0, 0}) +
           fixture("bad-no-status"),
       "track 2 at byte 62: a data byte with no status before it"},
      {"a RIFF MIDI file without data", bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'}),
       "a RIFF MIDI file without its \"data\" chunk"},
      {"an empty file", "", "the file is empty"},
  };
  TempDir dir;
  for (const Refused& c : cases) {
    const std::string path = dir.file("refused.mid");
    writeFile(path, c.content);
    MidiFile file;
    ASSERT_EQ(readWhole(file, kDefects + "format-2.mid"), 1);
    std::string said;
    int read = 0;
    {
      CapturedOut out;
      read = file.read(path.c_str());
      said = out.text();
    }
    EXPECT_EQ(read, 0) << c.what;
    EXPECT_EQ(file.getReadError(), c.message) << c.what;
    EXPECT_EQ(said.find(path), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(said.find("rror"), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(file.getNumTracks(), 1) << c.what << ": the model is left empty";
    EXPECT_EQ(file.getNumEvents(0), 0) << c.what;
    EXPECT_EQ(file.getFormat(), -1) << c.what;
    EXPECT_EQ(file.getDivision(), 96) << c.what;

    // The same from memory.
    MidiFile fromBytes;
    fromBytes.setComplete(true);
    CapturedOut quiet;
    EXPECT_EQ(fromBytes.readBytes(reinterpret_cast<const unsigned char*>(c.content.data()),
                                  c.content.size(), "memory"),
              0)
        << c.what;
    EXPECT_EQ(fromBytes.getReadError(), c.message) << c.what;
  }

  // A good read afterwards has no error.
  MidiFile file;
  writeFile(dir.file("good.mid"), fixture("format-2"));
  ASSERT_EQ(readWhole(file, dir.file("refused.mid")), 0);
  ASSERT_EQ(readWhole(file, dir.file("good.mid")), 1);
  EXPECT_EQ(file.getReadError(), "");
}

TEST(WholeFileReading, TheProgressLinesAreAllItWrites) {
  MidiFile file;
  file.setComplete(true);
  CapturedOut out;
  ASSERT_EQ(file.read((kDefects + "bad-no-status.mid").c_str()), 0);
  EXPECT_EQ(out.text(), "Track count is: 2\n\nReading Track: 1\nReading Track: 2");
}

// A file that cannot be had is refused with the system's reason.
TEST(WholeFileReading, AFileThatCannotBeHadGivesTheSystemsReason) {
  TempDir dir;
  struct Case {
    std::string what;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", dir.file("none.mid"), "No such file or directory"},
      {"a directory", dir.path(), "Is a directory"},
      {"unreadable at its first byte", "/proc/self/mem", "Input/output error"},
  };
  for (const Case& c : cases) {
    MidiFile file;
    EXPECT_EQ(readWhole(file, c.path), 0) << c.what;
    EXPECT_EQ(file.getReadError(), c.message) << c.what;
  }

  // Without the permission to read (as nobody, when the test runs as root).
  const std::string locked = dir.file("locked.mid");
  writeFile(locked, fixture("format-2"));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const ChildResult result = runInChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    MidiFile file;
    std::cerr << readWhole(file, locked) << ' ' << file.getReadError();
  });
  ASSERT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.err, "0 Permission denied");
}

// The default reading stays as it is: the same files are refused with its
// own messages, and its fatal path stays fatal.
TEST(WholeFileReading, TheDefaultReadingRefusesThemAsBefore) {
  struct Case {
    const char* name;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"long-header", "File: F is not a MIDI 1.0 Standard MIDI file.\nThe header size is: 8\n"},
      {"format-2", "Error: cannot handle type 2 MIDI file\n"},
      {"format-0-two-tracks", "Error: Type 0 MIDI file can only contain one track\n"},
      {"smpte-division",
       "Track count is: 1\nError: cannot handle SMTP tick values for quarter notes yet\n"},
      {"riff", "File: F is not a MIDI file\nChara data isR\n"},
  };
  for (const Case& c : cases) {
    const std::string path = kDefects + c.name + ".mid";
    MidiFile file;
    CapturedOut out;
    EXPECT_EQ(file.read(path.c_str()), 0) << c.name;
    std::string said = c.said;
    const std::size_t at = said.find("F ");
    if (at != std::string::npos) said.replace(at, 1, path);
    EXPECT_EQ(out.text(), said) << c.name;
  }
  TempDir dir;
  const std::string path = dir.file("no-status.mid");
  writeFile(path, header(0, 1, 96) + trackChunk(bytes({0x00, 0x3C, 0x40}) + endOfTrack()));
  EXPECT_TRUE(endedFatally(
      [&] {
        MidiFile file;
        file.read(path.c_str());
      },
      Stream::Out,
      "Track count is: 1\n\nReading Track: 1Error: running command with no previous command\n"));
  MidiFile file;
  EXPECT_EQ(readWhole(file, path), 0);
  EXPECT_EQ(file.getReadError(), "track 1 at byte 23: a data byte with no status before it");
}

// Time in seconds: each track of a format 2 file by its own tempo, a
// time-code division by its frames and ticks alone.
TEST(WholeFileReading, TracksAndTimeCodeDivisionsAreTimedInSeconds) {
  MidiFile sequences;
  ASSERT_EQ(readWhole(sequences, kDefects + "format-2.mid"), 1);
  EXPECT_DOUBLE_EQ(TempoMap(sequences, 0).trackSeconds(sequences, 0), 1.0);
  EXPECT_DOUBLE_EQ(TempoMap(sequences, 1).trackSeconds(sequences, 1), 0.5);
  sequences.deltaTime();
  EXPECT_DOUBLE_EQ(TempoMap(sequences, 1).trackSeconds(sequences, 1), 0.5) << "in delta times";

  // In a file of format 1 every track runs by every tempo change.
  const std::string bytesOfTwo = fixture("format-2").replace(9, 1, "\x01");
  MidiFile together;
  together.setComplete(true);
  CapturedOut quiet;
  ASSERT_EQ(together.readBytes(reinterpret_cast<const unsigned char*>(bytesOfTwo.data()),
                               bytesOfTwo.size(), "format 1"),
            1);
  // The second track's tempo, the last read at tick 0, times the first.
  EXPECT_DOUBLE_EQ(TempoMap(together, 0).trackSeconds(together, 0), 0.25);

  MidiFile smpte;
  ASSERT_EQ(readWhole(smpte, kDefects + "smpte-division.mid"), 1);
  EXPECT_EQ(smpte.getFramesPerSecond(), 25);
  EXPECT_EQ(smpte.getTicksPerFrame(), 40);
  EXPECT_EQ(smpte.getTicksPerQuarterNote(), 1000);
  const TempoMap map(smpte);
  EXPECT_EQ(map.getChangeCount(), 1) << "its tempo event does not count";
  EXPECT_DOUBLE_EQ(map.secondsAt(1000), 1.0);
  EXPECT_DOUBLE_EQ(map.trackSeconds(smpte, 0), 1.5);

  struct Rate {
    int high;  // the division's high byte
    int frames;
    double secondsOfSixtyFrames;
  };
  for (const Rate& rate :
       {Rate{0xE8, 24, 2.5}, Rate{0xE7, 25, 2.4}, Rate{0xE3, 29, 2.002}, Rate{0xE2, 30, 2.0}}) {
    const std::string content =
        header(0, 1, (rate.high << 8) | 80) +
        trackChunk(bytes({0x00, 0x90, 0x3C, 0x40, 0xA5, 0x40, 0x80, 0x3C, 0x00}) + endOfTrack());
    MidiFile file;
    file.setComplete(true);
    ASSERT_EQ(
        file.readBytes(reinterpret_cast<const unsigned char*>(content.data()), content.size(), "t"),
        1);
    EXPECT_EQ(file.getFramesPerSecond(), rate.frames);
    EXPECT_EQ(file.getTicksPerFrame(), 80);
    // 60 frames of 80 ticks: 4800 ticks (A5 40).
    EXPECT_NEAR(TempoMap(file).secondsAt(4800), rate.secondsOfSixtyFrames, 1e-9) << rate.frames;
  }
}

// Whatever midicsv reads as MIDI (no event it cannot name, every time within
// what an event's time holds), the complete reading reads: the fixtures, the
// defects and the fuzz corpora. The refused fixtures are the test above's.
TEST(WholeFileReading, WhatMidicsvReadsItReads) {
  std::vector<std::string> files;
  for (const std::string& folder :
       {kSource + "/tests/data/midi", kDefects, kSource + "/tests/fuzz/corpus/midi_file_read_fuzz",
        kSource + "/tests/fuzz/corpus/midi_file_complete_fuzz"}) {
    if (DIR* entries = opendir(folder.c_str())) {
      while (dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".mid" && name.rfind("bad-", 0)) {
          files.push_back(folder + "/" + name);
        }
      }
      closedir(entries);
    }
  }
  int compared = 0;
  for (const std::string& path : files) {
    const ChildResult rows = midicsv(path);
    if (!rows.exitedWith(0) || !rows.err.empty() ||
        rows.out.find("Unknown_event") != std::string::npos) {
      continue;
    }
    MidiFile file;
    EXPECT_EQ(readWhole(file, path), 1) << path << ": " << file.getReadError();
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

}  // namespace
