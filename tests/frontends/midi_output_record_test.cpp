// Recording what a MidiOutput sends: the text and binary logs byte for byte,
// and the Standard MIDI File, read back by the library's reader and by
// Debian's midicsv. Times come from a clock the test sets, except where the
// real clock is the point.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Diagnostic.h"
#include "FrontendTesting.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "MidiOutput.h"
#include "ShellOutput.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

class MidiOutputRecordTest : public SequencerFixture {
 protected:
  void SetUp() override {
    SequencerFixture::SetUp();
    clock = std::make_unique<ManualClock>();
    MidiOutput::timer.reset();
  }
  void TearDown() override {
    clock.reset();
    SequencerFixture::TearDown();
  }

  // A char* for recordStart, which takes a modifiable name.
  char* name(const std::string& file) {
    names.push_back(dir.file(file));
    return names.back().data();
  }

  TempDir dir;
  std::unique_ptr<ManualClock> clock;
  std::vector<std::string> names;
};

const std::string kTextHeader = "; delta time/MIDI output at delta time\n";

TEST_F(MidiOutputRecordTest, TextRecordingWritesOneFixedWidthLinePerMessage) {
  MidiOutput out(0, 1);
  char* file = name("out.txt");
  out.recordStart(file, 0);
  clock->advance(5);
  out.play(0, 60, 100);
  clock->advance(12);
  out.pc(0, 5);
  out.send(0xF8);
  clock->advance(123456);
  out.pw(1, 8192);
  clock->advance(1);
  out.send(0x7F, 0);
  out.recordStop();
  EXPECT_EQ(readFile(file), kTextHeader +
                                "     5\t0x90  60 100\n"
                                "    12\t0xc0   5  -1\n"
                                "     0\t0xf8  -1  -1\n"
                                "123456\t0xe1   0  64\n"
                                "     1\t0x7f   0  -1\n");
  EXPECT_EQ(takeMidi(*seq), (Midi{0x90, 60, 100, 0xC0, 5, 0xF8, 0xE1, 0, 64, 0x7F, 0}))
      << "every recorded message is sent too";
}

TEST_F(MidiOutputRecordTest, BinaryRecordingWritesEightByteRecordsButNoClock) {
  MidiOutput out(0, 1);
  char* file = name("out.bin");
  out.recordStart(file, 1);
  clock->advance(300);
  out.play(1, 64, 90);
  clock->advance(100);
  out.send(0xF8);  // left out, yet the next delta counts from it
  clock->advance(50);
  out.pc(2, 3);
  clock->advance(70000);
  out.send(0xFE);
  out.recordStop();
  EXPECT_EQ(readFile(file), bytes({0xF8, 0xF8, 0xF8, 0xF8,                          //
                                   0x00, 0x00, 0x01, 0x2C, 0x91, 0x40, 0x5A, 0xF8,  //
                                   0x00, 0x00, 0x00, 0x32, 0xC2, 0x03, 0xFF, 0xF8,  //
                                   0x00, 0x01, 0x11, 0x70, 0xFE, 0xFF, 0xFF, 0xF8}));
}

TEST_F(MidiOutputRecordTest, ATimerMovedBackGivesNegativeDeltas) {
  MidiOutput text(0, 1), binary(0, 1);
  char* textFile = name("back.txt");
  char* binaryFile = name("back.bin");
  clock->advance(10);
  text.recordStart(textFile, 0);
  binary.recordStart(binaryFile, 1);
  MidiOutput::timer.reset();  // the baton's state recording does this
  text.play(0, 1, 2);
  binary.play(0, 1, 2);
  text.recordStop();
  binary.recordStop();
  EXPECT_EQ(readFile(textFile), kTextHeader + "   -10\t0x90   1   2\n");
  EXPECT_EQ(readFile(binaryFile),
            bytes({0xF8, 0xF8, 0xF8, 0xF8, 0xFF, 0xFF, 0xFF, 0xF6, 0x90, 1, 2, 0xF8}));
}

TEST_F(MidiOutputRecordTest, AMessageIsRecordedEvenWhenTheDeviceRefusesIt) {
  MidiOutput out(0, 1);
  char* file = name("closed.txt");
  out.recordStart(file, 0);
  out.closeAll();
  EXPECT_EQ(out.play(0, 60, 100), 0);
  out.recordStop();
  EXPECT_EQ(readFile(file), kTextHeader + "     0\t0x90  60 100\n");
}

TEST_F(MidiOutputRecordTest, SysexIsNeverRecorded) {
  MidiOutput out(0, 1);
  char* file = name("sysex.txt");
  out.recordStart(file, 0);
  unsigned char data[] = {0xF0, 1, 2, 0xF7};
  EXPECT_EQ(out.sysex(data, 4), 1);
  out.recordStop();
  EXPECT_EQ(readFile(file), kTextHeader);
  EXPECT_EQ(takeMidi(*seq), (Midi{0xF0, 1, 2, 0xF7}));
}

TEST_F(MidiOutputRecordTest, ParameterMessagesAreRecordedAsTheirControllers) {
  MidiOutput out(0, 1);
  char* file = name("rpn.txt");
  out.recordStart(file, 0);
  out.pbRange(0, 2);
  out.recordStop();
  EXPECT_EQ(readFile(file), kTextHeader +
                                "     0\t0xb0 101   0\n"
                                "     0\t0xb0 100   0\n"
                                "     0\t0xb0   6   2\n");
}

TEST_F(MidiOutputRecordTest, FilesAreMadeWithPermissions0664) {
  const mode_t saved = ::umask(0);
  MidiOutput out(0, 1);
  for (int type : {0, 1, 2}) {
    char* file = name("perm" + std::to_string(type));
    out.recordStart(file, type);
    out.recordStop();
    struct stat info {};
    ASSERT_EQ(::stat(file, &info), 0) << type;
    EXPECT_EQ(info.st_mode & 0777, 0664u) << type;
  }
  ::umask(saved);
}

TEST_F(MidiOutputRecordTest, AnExistingFileIsEmptiedFirst) {
  char* file = name("old.txt");
  writeFile(file, std::string(1000, 'x'));
  MidiOutput out(0, 1);
  out.recordStart(file, 0);
  out.recordStop();
  EXPECT_EQ(readFile(file), kTextHeader);
}

TEST_F(MidiOutputRecordTest, AFileThatCannotBeMadeIsReportedAndSendingGoesOn) {
  for (int type : {0, 1, 2}) {
    std::string missing = dir.file("no/such/folder.txt");
    auto result = inChild([&] {
      MidiOutput out(0, 1);
      out.recordStart(missing.data(), type);
      std::cout << out.play(0, 60, 100);
      out.recordStop();
    });
    EXPECT_TRUE(result.exitedWith(0)) << result;
    EXPECT_EQ(result.err, "Error: cannot open file " + missing + "\n") << type;
    EXPECT_EQ(result.out, "1") << type << ": the note was sent";
  }
}

TEST_F(MidiOutputRecordTest, AFailedStartClosesTheRecordingBefore) {
  MidiOutput out(0, 1);
  char* file = name("first.txt");
  out.recordStart(file, 0);
  out.play(0, 1, 1);
  testing::internal::CaptureStderr();
  out.recordStart(name("no/such/folder"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: cannot open file " + names.back() + "\n");
  out.play(0, 2, 2);
  out.recordStop();
  EXPECT_EQ(readFile(file), kTextHeader + "     0\t0x90   1   1\n");
}

TEST_F(MidiOutputRecordTest, StoppingTwiceOrWithoutARecordingDoesNothing) {
  MidiOutput out(0, 1);
  out.recordStop();
  char* file = name("twice.txt");
  out.recordStart(file, 0);
  out.play(0, 60, 100);
  out.recordStop();
  out.recordStop();
  out.play(0, 61, 100);
  EXPECT_EQ(readFile(file), kTextHeader + "     0\t0x90  60 100\n");
}

TEST_F(MidiOutputRecordTest, ANewStartClosesTheOldFileAndRestartsTheDelta) {
  MidiOutput out(0, 1);
  char* first = name("first.mid");
  char* second = name("second.txt");
  out.recordStart(first, 2);
  out.play(0, 60, 100);
  clock->advance(40);
  out.recordStart(second, 0);
  clock->advance(3);
  out.play(0, 60, 0);
  out.recordStop();
  EXPECT_EQ(readFile(second), kTextHeader + "     3\t0x90  60   0\n");
  const std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 60, 100});
  EXPECT_EQ(readFile(first), header(0, 1, 1000) + trackChunk(events + endOfTrack()));
}

TEST_F(MidiOutputRecordTest, DestructionClosesTheRecording) {
  char* text = name("gone.txt");
  char* midi = name("gone.mid");
  {
    MidiOutput a(0, 1), b(0, 1);
    a.recordStart(text, 0);
    b.recordStart(midi, 2);
    a.play(0, 60, 100);
    b.play(0, 60, 100);
  }
  EXPECT_EQ(readFile(text), kTextHeader + "     0\t0x90  60 100\n");
  const std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 60, 100});
  EXPECT_EQ(readFile(midi), header(0, 1, 1000) + trackChunk(events + endOfTrack()));
}

// ---- the Standard MIDI File ----

// Sends a little of everything, 1 ms a tick on the test's clock.
void sendMixture(MidiOutput& out, ManualClock& clock) {
  clock.advance(5);
  out.play(0, 60, 100);
  clock.advance(250);
  out.send(0xF8);  // not a file event: its time goes to the next one
  clock.advance(250);
  out.off(0, 60, 64);
  out.pc(3, 12);
  clock.advance(1000);
  out.pw(3, 1.0);
  out.send(62, 70);  // running status: one more note of channel 3's last message
  clock.advance(20);
  out.reset();  // 0xFF in a file is a meta event: left out
  out.send(0xD5, 100);
  out.send(0x90, 1);  // short of a data byte: left out
  clock.advance(100000);
  out.cont(15, 7, 0x1FF);  // data bytes are kept to 7 bits in the file
  out.send(0xF3, 1);       // song select ends running status...
  out.send(64, 64);        // ...so these data bytes belong to nothing
}

const std::string kMixtureEvents = bytes({
    0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // one quarter note a second
    0x05, 0x90, 60,   100,                     //
    0x83, 0x74, 0x80, 60,   64,                // 500
    0x00, 0xC3, 12,                            //
    0x87, 0x68, 0xE3, 0x7F, 0x7F,              // 1000
    0x00, 0xE3, 62,   70,                      //
    0x14, 0xD5, 100,                           // 20
    0x86, 0x8D, 0x20, 0xBF, 7,    0x7F,        // 100000
});

TEST_F(MidiOutputRecordTest, MidiFileRecordingIsAFormatZeroFileInMilliseconds) {
  MidiOutput out(0, 1);
  char* file = name("mixture.mid");
  out.recordStart(file, 2);
  sendMixture(out, *clock);
  out.recordStop();
  EXPECT_EQ(readFile(file), header(0, 1, 1000) + trackChunk(kMixtureEvents + endOfTrack()));
}

TEST_F(MidiOutputRecordTest, AnyTypeBeyondBinaryRecordsAMidiFile) {
  MidiOutput out(0, 1);
  char* file = name("five.mid");
  out.recordStart(file, 5);
  sendMixture(out, *clock);
  out.recordStop();
  EXPECT_EQ(readFile(file), header(0, 1, 1000) + trackChunk(kMixtureEvents + endOfTrack()));
}

TEST_F(MidiOutputRecordTest, OurReaderAndMidicsvReadTheRecording) {
  MidiOutput out(0, 1);
  char* file = name("read.mid");
  out.recordStart(file, 2);
  sendMixture(out, *clock);
  out.recordStop();

  MidiFile reader;
  CapturedOut listing;  // the reader reports what it reads
  ASSERT_EQ(reader.read(file), 1);
  reader.absoluteTime();
  EXPECT_EQ(reader.getTicksPerQuarterNote(), 1000);
  // The reader keeps the channel events.
  EXPECT_EQ(eventsOf(reader, 0), (std::vector<EventView>{
                                     {5, 0, {0x90, 60, 100}},
                                     {505, 0, {0x80, 60, 64}},
                                     {505, 0, {0xC3, 12}},
                                     {1505, 0, {0xE3, 0x7F, 0x7F}},
                                     {1505, 0, {0xE3, 62, 70}},
                                     {1525, 0, {0xD5, 100}},
                                     {101525, 0, {0xBF, 7, 0x7F}},
                                 }));

  ASSERT_NE(shellOutput("command -v midicsv"), "") << "midicsv (package midicsv) is needed";
  EXPECT_EQ(shellOutput("midicsv '" + std::string(file) + "' 2>&1"),
            "0, 0, Header, 0, 1, 1000\n"
            "1, 0, Start_track\n"
            "1, 0, Tempo, 1000000\n"
            "1, 5, Note_on_c, 0, 60, 100\n"
            "1, 505, Note_off_c, 0, 60, 64\n"
            "1, 505, Program_c, 3, 12\n"
            "1, 1505, Pitch_bend_c, 3, 16383\n"
            "1, 1505, Pitch_bend_c, 3, 9022\n"
            "1, 1525, Channel_aftertouch_c, 5, 100\n"
            "1, 101525, Control_c, 15, 7, 127\n"
            "1, 101525, End_track\n"
            "0, 0, End_of_file\n");
}

// On the real clock: the time midicsv reads for each note is the time of
// MidiOutput::timer when it was sent, to the tick. The clock is read just
// before and just after each send, since a busy machine may keep the test
// from running for a millisecond or more between two of its lines.
TEST_F(MidiOutputRecordTest, RecordedTimesAgreeWithTheClockWithinOneTick) {
  clock.reset();
  MidiOutput out(0, 1);
  char* file = name("clock.mid");
  // The recording's zero lies somewhere inside recordStart, and each note's
  // time somewhere inside its play: the bounds are read around both, so that
  // the machine holding the test off between two lines widens them.
  const int zeroNotBefore = MidiOutput::timer.getTime();
  out.recordStart(file, 2);
  const int zeroNotAfter = MidiOutput::timer.getTime();
  std::vector<int> notBefore, notAfter;
  for (int key = 0; key < 12; ++key) {
    ::usleep(2000 + key * 1500);
    notBefore.push_back(MidiOutput::timer.getTime() - zeroNotAfter);
    out.play(0, 60 + key, 90);
    notAfter.push_back(MidiOutput::timer.getTime() - zeroNotBefore);
  }
  out.recordStop();
  std::istringstream csv(shellOutput("midicsv '" + std::string(file) + "'"));
  std::string line;
  std::vector<int> read;
  while (std::getline(csv, line)) {
    int track, time;
    char kind[32];
    if (std::sscanf(line.c_str(), "%d, %d, %31[A-Za-z_]", &track, &time, kind) == 3 &&
        std::string(kind) == "Note_on_c") {
      read.push_back(time);
    }
  }
  ASSERT_EQ(read.size(), notBefore.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_GE(read[i], notBefore[i] - 1) << "note " << i;
    EXPECT_LE(read[i], notAfter[i] + 1) << "note " << i;
    if (i > 0) {
      EXPECT_GE(read[i], read[i - 1]);
    }
  }
}

// A program that ends through a fatal message still leaves complete files.
TEST_F(MidiOutputRecordTest, AFatalEndClosesEveryRecording) {
  std::string midi = dir.file("fatal.mid");
  std::string text = dir.file("fatal.txt");
  auto result = inChild([&] {
    static MidiOutput a(0, 1), b(0, 1);  // never destroyed: the ending skips destructors
    a.recordStart(midi.data(), 2);
    b.recordStart(text.data(), 0);
    a.play(0, 60, 100);
    b.play(0, 60, 100);
    a.pw(0, 3.0);
  });
  EXPECT_TRUE(endedFatally(result, Stream::Err, "Error: pitch wheel data is out of range: 3\n"));
  const std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 60, 100});
  EXPECT_EQ(readFile(midi), header(0, 1, 1000) + trackChunk(events + endOfTrack()));
  EXPECT_EQ(readFile(text), kTextHeader + "     0\t0x90  60 100\n");
}

// ...but a forked child that ends does not finish its parent's recording.
TEST_F(MidiOutputRecordTest, AChildThatEndsLeavesItsParentsRecordingAlone) {
  MidiOutput out(0, 1);
  char* file = name("parent.mid");
  out.recordStart(file, 2);
  out.play(0, 60, 100);
  auto result = inChild([] { tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, "Error: child"); });
  EXPECT_TRUE(result.exitedWith(1)) << result;
  clock->advance(7);
  out.play(0, 60, 0);
  out.recordStop();
  const std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  //
                                    0x00, 0x90, 60, 100, 0x07, 0x90, 60, 0});
  EXPECT_EQ(readFile(file), header(0, 1, 1000) + trackChunk(events + endOfTrack()));
}

}  // namespace
