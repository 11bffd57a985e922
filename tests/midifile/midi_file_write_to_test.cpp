// MidiFile written to a stream and to an open descriptor: the same bytes as
// a file written by name, from where the stream or descriptor stands, and a
// failure answered with 0 instead of an ending.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MidiFile.h"
#include "MidiFileTesting.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

// The models written: empty, one track, two tracks, a long track.
struct Model {
  const char* name;
  std::function<void(MidiFile&)> make;
};

const std::vector<Model>& models() {
  // Built once, on the first call. The long track must stay last, because the pipe test picks it
  // with back().
  static const std::vector<Model> all = {
      {"empty", [](MidiFile&) {}},
      {"one track",
       [](MidiFile& file) {
         appendEvent(file, 0, 0, {0x90, 0x3C, 0x40});
         appendEvent(file, 0, 200, {0x80, 0x3C, 0x00});
       }},
      {"two tracks",
       [](MidiFile& file) {
         // A new model has one track, so track 1 must be added before events can go into it.
         file.addTrack();
         appendEvent(file, 0, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
         appendEvent(file, 1, 10, {0xF0, 0x03, 0x7E, 0x01, 0xF7});
         appendEvent(file, 1, 1000, {0xC0, 0x05});
       }},
      {"a track longer than a pipe holds",
       [](MidiFile& file) {
         // Each event takes 4 bytes, one of delta and three of message, which makes about 160000
         // in all.
         for (int i = 0; i < 40000; ++i) appendEvent(file, 0, 1, {0x90, i & 0x7F, 0x40});
       }},
  };
  return all;
}

std::string writtenByName(MidiFile& file, TempDir& dir) {
  // Each call uses the same name, so the file of the previous model is removed first; otherwise
  // the write would refuse it and end the process.
  const std::string path = dir.file("by-name.mid");
  ::unlink(path.c_str());
  EXPECT_EQ(file.write(path.c_str()), 1);
  return readFile(path);
}

}  // namespace

TEST(MidiFileWriteTo, AStreamGetsTheBytesOfTheFileByName) {
  TempDir dir;
  for (const Model& model : models()) {
    MidiFile file;
    model.make(file);
    std::ostringstream out;
    out << "before";
    EXPECT_EQ(file.write(out), 1) << model.name;
    EXPECT_EQ(out.str(), "before" + writtenByName(file, dir)) << model.name;
  }
}

TEST(MidiFileWriteTo, ADescriptorGetsTheBytesFromWhereItStandsAndStaysOpen) {
  TempDir dir;
  for (const Model& model : models()) {
    MidiFile file;
    model.make(file);
    const std::string path = dir.file("by-fd.mid");
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "AB", 2), 2);
    EXPECT_EQ(file.write(fd), 1) << model.name;
    // The extra byte shows two things: the descriptor still works, and its position is just past
    // the last MIDI byte.
    EXPECT_EQ(::write(fd, "Z", 1), 1) << "the descriptor is left open";
    ::close(fd);
    EXPECT_EQ(readFile(path), "AB" + writtenByName(file, dir) + "Z") << model.name;
  }
}

TEST(MidiFileWriteTo, APipeGetsEveryByteWhileItsReaderTakesThemInPieces) {
  TempDir dir;
  MidiFile file;
  models().back().make(file);
  const std::string expected = writtenByName(file, dir);
  // A Linux pipe holds 65536 bytes by default, so a track over twice that size forces the writer
  // to wait for its reader and carry on.
  ASSERT_GT(expected.size(), 65536u * 2);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  // The reader must run beside the write, which would otherwise block for good once the pipe is
  // full.
  std::thread reader([&] {
    char block[1000];
    ssize_t got;
    while ((got = ::read(ends[0], block, sizeof block)) > 0) received.append(block, got);
  });
  EXPECT_EQ(file.write(ends[1]), 1);
  ::close(ends[1]);
  // The loop in the reader ends when read returns 0, which happens only after the write end is
  // closed; joining before that would hang.
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received, expected);
}

TEST(MidiFileWriteTo, AFailedWriteIsAnsweredWithZeroAndTheProcessGoesOn) {
  MidiFile file;
  appendEvent(file, 0, 0, {0x90, 0x3C, 0x40});
  // Writes to this device fail with ENOSPC, as on a full disk.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Cleared first, so that an older error cannot pass for the one expected.
  errno = 0;
  EXPECT_EQ(file.write(full), 0);
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  errno = 0;
  EXPECT_EQ(file.write(ends[1]), 0) << "a closed descriptor";
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(file.write(ends[0]), 0) << "a descriptor open for reading only";
  EXPECT_EQ(errno, EBADF);
  ::close(ends[0]);

  std::ostringstream refused;
  // With badbit set beforehand the stream accepts no output, so its buffer must still be empty
  // afterwards.
  refused.setstate(std::ios::badbit);
  EXPECT_EQ(file.write(refused), 0);
  EXPECT_EQ(refused.str(), "");
}
