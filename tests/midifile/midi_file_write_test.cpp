/*
 * Builds MIDI models in memory, or reads them from files composed byte by byte, writes them to a
 * path and compares the result with the exact bytes expected. The fixture supplies a new temporary
 * directory for each test, which matters because a write refuses a path that already exists. A
 * failing write ends the process, so those tests run it in a child and judge it by its output and
 * by what is left on disk.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"

using namespace tamblo::test;
using V = std::vector<int>;

namespace {

// The capture keeps the text that read prints out of the test log. The status is checked here, so
// callers need only look at the model.
std::string readBack(const std::string& path, MidiFile& file) {
  CapturedOut capture;
  EXPECT_EQ(file.read(path.c_str()), 1);
  return capture.text();
}

TEST(MidiFileWriteVlv, EncodesUnsigned32BitValues) {
  struct Case {
    long value;
    V bytes;
  };
  // Seven bits go in each byte, highest group first, with the top bit set on all but the last: 128
  // is 1 * 128 + 0, hence 0x81 0x00. Bit 28 is the first to need a fifth byte. Only the low 32
  // bits count, so -1 gives the same bytes as 4294967295.
  const std::vector<Case> cases = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
      {1L << 28, {0x81, 0x80, 0x80, 0x80, 0x00}},
      {4294967295L, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-1, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    Array<unsigned char> out;
    out.setSize(0);
    // A byte already in the array shows that the value is appended after it and does not replace
    // it.
    unsigned char first = 0xAA;
    out.append(first);
    MidiFile::writeVLValue(c.value, out);
    V expected = c.bytes;
    expected.insert(expected.begin(), 0xAA);
    EXPECT_EQ(V(out.getBase(), out.getBase() + out.getSize()), expected) << c.value;
  }
}

class MidiFileWriting : public ::testing::Test {
 protected:
  TempDir dir;
  // Initialised from dir, so it must stay declared after it.
  std::string path = dir.file("out.mid");
};

TEST_F(MidiFileWriting, NoteOnAndOffTrackBytes) {
  MidiFile file;
  appendEvent(file, 0, 0, {0x90, 0x3C, 0x40});
  appendEvent(file, 0, 96, {0x80, 0x3C, 0x40});
  // The division is set through a read of a file that declares 96.
  const std::string src = dir.file("division.mid");
  writeFile(src,
            header(0, 1, 96) +
                trackChunk(bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40}) + endOfTrack()));
  MidiFile read;
  readBack(src, read);
  EXPECT_EQ(read.getTimeState(), 1);
  ASSERT_EQ(read.write(path.c_str()), 1);
  // The track length 0x0C is 12: two events of one delta byte and three message bytes, plus four
  // bytes for the end of track.
  const std::string expected =
      bytes({0x4D, 0x54, 0x68, 0x64, 0,    0,    0,    6,    0,    0,    0,    1,
             0,    0x60, 0x4D, 0x54, 0x72, 0x6B, 0,    0,    0,    0x0C, 0x00, 0x90,
             0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(readFile(path), expected);
  EXPECT_EQ(read.getTimeState(), 1);  // the model is as it was
  EXPECT_EQ(eventsOf(read, 0)[1].time, 96);

  // The same events built in delta state give the same track.
  const std::string second = dir.file("delta.mid");
  ASSERT_EQ(file.write(second.c_str()), 1);
  // The first 14 bytes are the header chunk, left out because the divisions differ: this model
  // keeps the default 48, while the other took 96 from its file.
  EXPECT_EQ(readFile(second).substr(14), expected.substr(14));
  EXPECT_EQ(readFile(second).substr(12, 2), bytes({0, 48}));
  EXPECT_EQ(file.getTimeState(), 0);
}

TEST_F(MidiFileWriting, FormatFollowsTheNumberOfTracks) {
  MidiFile one;
  ASSERT_EQ(one.write(path.c_str()), 1);
  EXPECT_EQ(readFile(path), header(0, 1, 48) + trackChunk(endOfTrack()));

  MidiFile two;
  two.addTrack();
  const std::string second = dir.file("two.mid");
  ASSERT_EQ(two.write(second.c_str()), 1);
  EXPECT_EQ(readFile(second),
            header(1, 2, 48) + trackChunk(endOfTrack()) + trackChunk(endOfTrack()));
}

TEST_F(MidiFileWriting, EveryTrackGetsAnEndOfTrackAndNoRunningStatus) {
  MidiFile file;
  appendEvent(file, 0, 0, {0x90, 0x3C, 0x40});
  appendEvent(file, 0, 0, {0x90, 0x3E, 0x40});
  // An end of track held in the model is written like any other event, and the writer still adds
  // its own, so two stand at the end.
  appendEvent(file, 0, 0, {0xFF, 0x2F, 0x00});
  ASSERT_EQ(file.write(path.c_str()), 1);
  EXPECT_EQ(readFile(path).substr(14),
            trackChunk(bytes({0, 0x90, 0x3C, 0x40, 0, 0x90, 0x3E, 0x40, 0, 0xFF, 0x2F, 0}) +
                       endOfTrack()));
  EXPECT_EQ(readFile(path).size(), 14u + 8 + 16);
}

TEST_F(MidiFileWriting, AnExistingFileIsNeverOverwritten) {
  writeFile(path, "precious");
  auto r = runInChild([&] {
    MidiFile file;
    file.write(path.c_str());
  });
  EXPECT_TRUE(endedFatally(r, Stream::Out, "Error: could not write: " + path + "\n"));
  EXPECT_EQ(readFile(path), "precious");

  const std::string nowhere = dir.file("no/such/folder.mid");
  auto missing = runInChild([&] {
    MidiFile file;
    file.write(nowhere.c_str());
  });
  EXPECT_TRUE(endedFatally(missing, Stream::Out, "Error: could not write: " + nowhere + "\n"));
}

TEST_F(MidiFileWriting, AFileThatCannotBeWrittenWholeIsReportedAndRemoved) {
  auto r = runInChild([&] {
    MidiFile file;
    file[0]->setGrowth(20000);
    for (int i = 0; i < 20000; ++i) appendEvent(file, 0, 1, {0x90, 0x3C, 0x40});
    // By default this signal would kill the child at the size limit. Ignored, it lets the write
    // fail with an error that can be reported. The track needs about 80000 bytes, 4 for each
    // event, against a limit of 1000.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    file.write(path.c_str());
  });
  EXPECT_TRUE(endedFatally(r, Stream::Out, "Error: could not write: " + path + "\n"));
  struct stat info;
  EXPECT_NE(stat(path.c_str(), &info), 0);
}

TEST_F(MidiFileWriting, TheNewFileGetsGroupWritePermissions) {
  // The mask belongs to the whole process, so it is put back right after the write. Mode 0666
  // without 0002 leaves 0664.
  const mode_t old = umask(0002);
  MidiFile file;
  file.write(path.c_str());
  umask(old);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST_F(MidiFileWriting, EventsBeforeTheirPredecessorAreWrittenAtItsTime) {
  MidiFile file;
  file.absoluteTime();
  appendEvent(file, 0, 10, {0x90, 0x3C, 0x40});
  // Time 5 lies before 10, so its delta becomes 0. The next delta is 10, counted from the time
  // written, 10, and not 15 counted from 5.
  appendEvent(file, 0, 5, {0x90, 0x3E, 0x40});
  appendEvent(file, 0, 20, {0x80, 0x3C, 0x40});
  ASSERT_EQ(file.write(path.c_str()), 1);
  EXPECT_EQ(readFile(path).substr(14),
            trackChunk(bytes({10, 0x90, 0x3C, 0x40, 0, 0x90, 0x3E, 0x40, 10, 0x80, 0x3C, 0x40}) +
                       endOfTrack()));
}

TEST_F(MidiFileWriting, ReadingWhatWasWrittenGivesTheSameEvents) {
  const std::string src = dir.file("src.mid");
  // The third event, after delta 0x60, has no status byte and takes over 0x90 from the note before
  // it.
  const std::string first =
      bytes({0x00, 0xFF, 0x03, 0x02, 'p',  'f',  0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00,
             0x81, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xF0, 0x02, 0x01, 0xF7, 0x10, 0xC0, 0x05}) +
      endOfTrack();
  const std::string second =
      bytes({0x83, 0x60, 0xE1, 0x00, 0x40, 0x05, 0xD1, 0x10, 0x05, 0xA1, 0x3C, 0x11}) +
      endOfTrack();
  writeFile(src, header(1, 2, 480) + trackChunk(first) + trackChunk(second));
  MidiFile original;
  readBack(src, original);
  ASSERT_EQ(original.write(path.c_str()), 1);
  MidiFile again;
  readBack(path, again);
  EXPECT_EQ(again.getTicksPerQuarterNote(), 480);
  ASSERT_EQ(again.getNumTracks(), 2);
  // Events are compared and not file bytes, since the writer spells out the status that the source
  // left to running status.
  for (int t = 0; t < 2; ++t) EXPECT_EQ(eventsOf(again, t), eventsOf(original, t));
}

}  // namespace
