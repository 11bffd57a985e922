/*
 * Checks byte by byte what the streaming writer leaves on disk when events are handed to it one at
 * a time. Most tests open a writer on a file in a temporary folder, write events, close it, and
 * compare the file with bytes worked out by hand. The first 22 bytes are the header chunk (14),
 * the track tag (4) and the track length (4), so event bytes start at offset 22. Cases that end
 * the process, or whose printed messages matter, run the writer in a child process, and the parent
 * then checks its exit status, output and file.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Diagnostic.h"
#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "MidiFileWrite.h"
#include "SigTimer.h"
#include "TempDir.h"

using namespace tamblo::test;
using V = std::vector<int>;

namespace {

// The 18 bytes before the length field: format 0, one track, 0x03E8 = 1000 ticks per quarter note,
// then the track tag. Tests append the four length bytes themselves.
const std::string kHeaders =
    bytes({0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xE8, 0x4D, 0x54, 0x72, 0x6B});

class StreamingWriter : public ::testing::Test {
 protected:
  // The bytes after the track length field.
  std::string events() { return readFile(path).substr(22); }
  // Big-endian count of the track's bytes, the four of the end of track included.
  std::string lengthField() { return readFile(path).substr(18, 4); }

  // Must stay declared before path, whose initializer calls it; members are initialized in
  // declaration order.
  TempDir dir;
  std::string path = dir.file("rec.mid");
};

TEST_F(StreamingWriter, EmptyRecordingIs26Bytes) {
  MidiFileWrite writer;
  writer.setup(path.c_str(), 0);
  writer.close();
  EXPECT_EQ(readFile(path), kHeaders + bytes({0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(StreamingWriter, OpenFileCarriesThePlaceholderLengthUntilClosed) {
  MidiFileWrite writer(path.c_str(), 0);
  // Enough events to have left the stream's buffer.
  for (int i = 0; i < 5000; ++i) writer.writeRelative(1, 0x90, 60, 100);
  // Until close, the length field holds 0xFFFF whatever has been written; close replaces it with
  // the real count.
  EXPECT_EQ(lengthField(), bytes({0, 0, 0xFF, 0xFF}));
  writer.close();
  EXPECT_EQ(lengthField(), bytes({0, 0, 0x4E, 0x24}));  // 5000 * 4 + 4
  EXPECT_EQ(readFile(path).size(), 22u + 20004);
}

// The first delta counts from the time given to start, the next from the previous event. 500 = 3 *
// 128 + 116 gives 0x83 0x74, and 1500 - 500 = 1000 = 7 * 128 + 104 gives 0x87 0x68.
TEST_F(StreamingWriter, AbsoluteEventsGiveDeltasFromTheStart) {
  MidiFileWrite writer;
  writer.setup(path.c_str(), 0);
  writer.start(0);
  writer.writeAbsolute(500, 0x90, 60, 100);
  writer.writeAbsolute(1500, 0x80, 60, 0);
  writer.close();
  EXPECT_EQ(events(),
            bytes({0x83, 0x74, 0x90, 0x3C, 0x64, 0x87, 0x68, 0x80, 0x3C, 0x00}) + endOfTrack());
  EXPECT_EQ(lengthField(), bytes({0, 0, 0, 0x0E}));
}

TEST_F(StreamingWriter, RelativeRawAndVlvWrites) {
  MidiFileWrite writer;
  writer.setup(path.c_str(), 0);
  writer.start(100);
  writer.writeRelative(0, 0xC0, 5);
  writer.writeAbsolute(100, 0xF8);  // lastPlayTime is still 100: delta 0
  // Raw writes add no delta of their own, so the caller supplies one before the meta event that
  // follows.
  writer.writeVLValue(0);
  writer.writeRaw(0xFF, 0x51, 0x03);
  unsigned char tempo[] = {0x0F, 0x42, 0x40};
  writer.writeRaw(tempo, 3);
  // Only the low eight bits of each argument reach the file: 0x1B0, 0x107, 0x164 become 0xB0,
  // 0x07, 0x64.
  writer.writeRelative(1000, 0x1B0, 0x107, 0x164);
  writer.writeRelative(0, 0x90);
  writer.writeRaw(0x3C, 0x40);
  writer.writeRaw(0x00, 0x80, 0x3C, 0x40);
  writer.writeRaw(0x00, 0xFF, 0x01, 0x01, 'x');
  // Delta 0 again: the start at 100 plus the relative 1000 is 1100, so relative writes move the
  // same clock that absolute ones are measured against.
  writer.writeAbsolute(1100, 0xA0, 0x3C);
  writer.close();
  EXPECT_EQ(events(), bytes({0x00, 0xC0, 0x05, 0x00, 0xF8, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42,
                             0x40, 0x87, 0x68, 0xB0, 0x07, 0x64, 0x00, 0x90, 0x3C, 0x40, 0x00,
                             0x80, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x',  0x00, 0xA0, 0x3C}) +
                          endOfTrack());
}

// Seven bits go in each byte, high group first, with the top bit set on all but the last.
// 2147483647 has 31 bits, so it takes five bytes and the first carries only three bits, 0x87.
TEST_F(StreamingWriter, VlvValues) {
  struct Case {
    long value;
    V bytes;
  };
  const std::vector<Case> cases = {{0, {0x00}},
                                   {127, {0x7F}},
                                   {1000, {0x87, 0x68}},
                                   {268435455, {0xFF, 0xFF, 0xFF, 0x7F}},
                                   {2147483647, {0x87, 0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const auto& c : cases) {
    MidiFileWrite writer(path.c_str(), 0);
    writer.writeVLValue(c.value);
    writer.close();
    const std::string got = events();
    // The bytes read back are chars, which may be signed, so the expected values go through the
    // same cast; otherwise 0x87 could compare as -121 against 135. The last four bytes, the end of
    // track, are left out.
    EXPECT_EQ(V(got.begin(), got.end() - 4), [&] {
      V v;
      for (int b : c.bytes) v.push_back(static_cast<char>(b));
      return v;
    }()) << c.value;
    // Each value also matches the whole-file writer's encoding.
    Array<unsigned char> out;
    // The encoder appends to the array, so it has to be empty for the whole content to be
    // compared.
    out.setSize(0);
    MidiFile::writeVLValue(c.value, out);
    EXPECT_EQ(V(out.getBase(), out.getBase() + out.getSize()), c.bytes);
  }
}

TEST_F(StreamingWriter, EarlierTimesAreWrittenAsNoDelayAndTheClockStays) {
  MidiFileWrite writer(path.c_str(), 0);
  writer.start(1000);
  writer.writeAbsolute(900, 0x90, 60, 100);  // 100 before the previous event
  // The delta is 100 because the clock stayed at 1000; had the event at 900 moved it back, 200
  // would be written here.
  writer.writeAbsolute(1100, 0x80, 60, 0);   // 100 after it
  writer.writeRelative(-5, 0xF8);
  writer.writeRelative(10, 0xF8);
  writer.close();
  EXPECT_EQ(events(),
            bytes({0x00, 0x90, 0x3C, 0x64, 0x64, 0x80, 0x3C, 0x00, 0x00, 0xF8, 0x0A, 0xF8}) +
                endOfTrack());
}

TEST_F(StreamingWriter, SecondSetupFinishesTheFirstFile) {
  const std::string second = dir.file("second.mid");
  MidiFileWrite writer(path.c_str(), 0);
  writer.start(0);
  writer.writeAbsolute(10, 0x90, 60, 100);
  // Opening another file closes the one in progress, so the first gets its end of track and true
  // length (4 + 4 = 8) without a call to close.
  writer.setup(second.c_str(), 0);
  writer.start(0);
  writer.writeAbsolute(0, 0xC0, 1);
  writer.close();
  EXPECT_EQ(readFile(path), kHeaders + bytes({0, 0, 0, 8, 0x0A, 0x90, 0x3C, 0x64}) + endOfTrack());
  EXPECT_EQ(readFile(second), kHeaders + bytes({0, 0, 0, 7, 0x00, 0xC0, 0x01}) + endOfTrack());
}

// The process may end while a recording runs; the file must still read back
// whole, its last events included.
TEST_F(StreamingWriter, AFileStillOpenWhenTheProcessEndsIsFinished) {
  // The number is the expected exit status and also picks which way the child ends.
  const std::vector<std::pair<const char*, int>> endings = {{"end", 0}, {"fatal", 1}};
  for (const auto& [how, status] : endings) {
    SCOPED_TRACE(how);
    // Structured bindings cannot be captured directly by a C++17 lambda, hence the copies under
    // the same names.
    auto r = runInChild([&, how = how, status = status] {
      // Never deleted, so the destructor cannot be what finishes the file; the two ways of ending
      // the process have to do it.
      auto* writer = new MidiFileWrite(path.c_str(), 0);
      writer->start(0);
      for (int i = 0; i < 3000; ++i) writer->writeAbsolute(i, 0x90, 60, 100);
      // The last note was at 2999, so this delta is 2001 and needs two bytes.
      writer->writeAbsolute(5000, 0x80, 60, 0);
      if (status == 0) tamblo::Diagnostic::end(0);
      tamblo::Diagnostic::fatal(tamblo::Diagnostic::Err, std::string("Error: ") + how);
    });
    EXPECT_TRUE(r.exitedWith(status)) << r;
    // 3000 notes of one-byte deltas, one of a two-byte delta, the end of track.
    EXPECT_EQ(lengthField(), bytes({0, 0, 0x2E, 0xE9}));  // 3000 * 4 + 5 + 4
    MidiFile file;
    CapturedOut capture;
    ASSERT_EQ(file.read(path.c_str()), 1);
    ASSERT_EQ(file.getNumEvents(0), 3001);
    EXPECT_EQ(eventsOf(file, 0).back(), (EventView{5000, 0, V{0x80, 60, 0}}));
  }
}

// The old 100 bytes are gone, not just partly overwritten. MidiFile::write differs here: it
// refuses a file that exists.
TEST_F(StreamingWriter, AnExistingFileIsReplaced) {
  writeFile(path, std::string(100, 'x'));
  MidiFileWrite writer(path.c_str(), 0);
  writer.close();
  EXPECT_EQ(readFile(path).size(), 26u);
}

TEST_F(StreamingWriter, ClosingWithoutAFileDoesNothing) {
  MidiFileWrite writer;
  writer.close();
  writer.close();
  { MidiFileWrite unused; }
  MidiFileWrite reused(path.c_str(), 0);
  reused.close();
  // A second close must not add another end of track; the size stays at 26.
  reused.close();
  EXPECT_EQ(readFile(path).size(), 26u);
}

// Every kind of write on a writer with no file ends the process with a message on standard output,
// so each one needs its own child.
TEST_F(StreamingWriter, WritingWithoutAFileIsRefused) {
  const std::vector<std::pair<const char*, std::function<void(MidiFileWrite&)>>> writes = {
      {"absolute", [](MidiFileWrite& w) { w.writeAbsolute(0, 0x90, 60, 100); }},
      {"relative", [](MidiFileWrite& w) { w.writeRelative(0, 0xF8); }},
      {"raw", [](MidiFileWrite& w) { w.writeRaw(0xF8); }},
      {"raw block",
       [](MidiFileWrite& w) {
         unsigned char b[] = {1, 2};
         w.writeRaw(b, 2);
       }},
      {"vlv", [](MidiFileWrite& w) { w.writeVLValue(5); }},
  };
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    auto r = runInChild([&, write = write] {
      MidiFileWrite writer;
      write(writer);
    });
    EXPECT_TRUE(endedFatally(r, Stream::Out, "Error: no MIDI file is open for writing\n"));
  }
  // After close the writer has no file either.
  auto closed = runInChild([&] {
    MidiFileWrite writer(path.c_str(), 0);
    writer.close();
    writer.writeRaw(0xF8);
  });
  EXPECT_TRUE(endedFatally(closed, Stream::Out, "Error: no MIDI file is open for writing\n"));
  // The refused byte did not reach the closed file.
  EXPECT_EQ(readFile(path).size(), 26u);
}

// A failed open is not the same state as no open at all: the writer warns once, then drops writes
// and the close silently, and the process goes on to exit with 0.
TEST_F(StreamingWriter, AFileThatCannotBeCreatedIsReportedOnce) {
  const std::string nowhere = dir.file("no/such/folder.mid");
  auto r = runInChild([&] {
    MidiFileWrite writer(nowhere.c_str(), 0);
    writer.writeAbsolute(0, 0x90, 60, 100);
    writer.close();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Warning: could not create MIDI file: " + nowhere + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(StreamingWriter, NoNameIsAFileThatCannotBeCreated) {
  auto r = runInChild([] {
    MidiFileWrite writer(nullptr, 0);
    writer.writeRaw(0xF8);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Warning: could not create MIDI file: \n");
}

TEST_F(StreamingWriter, ALostRecordingIsReportedAtClose) {
  auto r = runInChild([&] {
    // Going over the file size limit raises SIGXFSZ, which by default kills the process. Ignored,
    // it lets the write fail with an error the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    MidiFileWrite writer(path.c_str(), 0);
    // 20000 bytes against a limit of 4096. The failure is reported once, at close, and is not
    // fatal.
    for (int i = 0; i < 5000; ++i) writer.writeRelative(1, 0x90, 60, 100);
    writer.close();
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Warning: could not write MIDI file: " + path + "\n");
}

// Without a call to start, times count from the moment of setup. That moment lies between before
// and after, so the delta written is at least 0 and at most after - before, however slow the
// machine.
TEST_F(StreamingWriter, DefaultStartMeasuresFromSetupOnTheLibraryClock) {
  MidiFileWrite writer;
  SigTimer clock;
  const int before = clock.getTime();
  writer.setup(path.c_str(), 12345);
  const int after = clock.getTime();
  // An event stamped "after" is no later than (after - before) past the base.
  writer.writeAbsolute(after, 0xF8);
  writer.close();
  MidiFile file;
  CapturedOut capture;
  ASSERT_EQ(file.read(path.c_str()), 1);
  ASSERT_EQ(file.getNumEvents(0), 1);
  EXPECT_GE(file.getEvent(0, 0).time, 0);
  EXPECT_LE(file.getEvent(0, 0).time, after - before);
}

TEST_F(StreamingWriter, ReadsBackWithAbsoluteTimesFromTheStart) {
  MidiFileWrite writer(path.c_str(), 0);
  writer.start(2000);
  writer.writeAbsolute(2000, 0xC0, 5);
  writer.writeAbsolute(2250, 0x90, 60, 100);
  writer.writeVLValue(0);
  // A tempo event split over two raw calls. It leaves the clock at 2250, so the next delta is
  // 1000, and the default reading drops it, which is why three events come back.
  writer.writeRaw(0xFF, 0x51, 0x03, 0x0F, 0x42);
  writer.writeRaw(0x40);
  writer.writeAbsolute(3250, 0x80, 60, 0);
  writer.close();
  MidiFile file;
  CapturedOut capture;
  ASSERT_EQ(file.read(path.c_str()), 1);
  EXPECT_EQ(file.getTicksPerQuarterNote(), 1000);
  ASSERT_EQ(file.getNumTracks(), 1);
  EXPECT_EQ(eventsOf(file, 0),
            (std::vector<EventView>{
                {0, 0, V{0xC0, 5}}, {250, 0, V{0x90, 60, 100}}, {1250, 0, V{0x80, 60, 0}}}));
}

}  // namespace
