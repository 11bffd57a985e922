// The streaming writer's flush: after it the file on disk is a whole MIDI
// file while the writer stays open, and later events go on from there.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "MidiFileTesting.h"
#include "MidiFileWrite.h"
#include "TempDir.h"

using namespace tamblo::test;

namespace {

const std::string kEndOfTrack = bytes({0x00, 0xFF, 0x2F, 0x00});

// What Debian's midicsv makes of the file as it is on disk now.
ChildResult csvOf(const std::string& path) {
  return runInChild([&] {
    execlp("midicsv", "midicsv", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
}

}  // namespace

TEST(StreamingWriterFlush, LeavesAWholeFileAndTheNextEventReplacesItsEnd) {
  TempDir dir;
  const std::string path = dir.file("take.mid");
  MidiFileWrite writer(path.c_str(), 0);
  writer.start(0);
  writer.writeAbsolute(10, 0x90, 60, 100);
  ASSERT_TRUE(writer.flush());
  std::string file = readFile(path);
  ASSERT_EQ(file.size(), 22u + 8);
  EXPECT_EQ(file.substr(18, 4), bytes({0, 0, 0, 8}));
  EXPECT_EQ(file.substr(22), bytes({10, 0x90, 60, 100}) + kEndOfTrack);
  ChildResult csv = csvOf(path);
  EXPECT_TRUE(csv.exitedWith(0)) << csv;
  EXPECT_EQ(csv.err, "");
  EXPECT_NE(csv.out.find("1, 10, Note_on_c, 0, 60, 100\n1, 10, End_track\n"), std::string::npos)
      << csv.out;

  // Flushing twice changes nothing; the next event goes where the end was.
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(readFile(path), file);
  writer.writeAbsolute(30, 0x80, 60, 0);
  ASSERT_TRUE(writer.flush());
  file = readFile(path);
  EXPECT_EQ(file.substr(18, 4), bytes({0, 0, 0, 12}));
  EXPECT_EQ(file.substr(22), bytes({10, 0x90, 60, 100, 20, 0x80, 60, 0}) + kEndOfTrack);
  writer.writeAbsolute(40, 0x90, 62, 90);
  writer.close();
  file = readFile(path);
  EXPECT_EQ(file.substr(18, 4), bytes({0, 0, 0, 16}));
  EXPECT_EQ(file.substr(22),
            bytes({10, 0x90, 60, 100, 20, 0x80, 60, 0, 10, 0x90, 62, 90}) + kEndOfTrack);
}

TEST(StreamingWriterFlush, WithoutAFileDoesNothing) {
  MidiFileWrite writer;
  EXPECT_TRUE(writer.flush());
}
