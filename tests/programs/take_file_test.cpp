// The take's file in-process: a quiet longer than a delta time holds is
// carried by several deltas, read back by midicsv at the tick it happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TakeFile.h"
#include "TempDir.h"

using tamblo::programs::TakeFile;
using tamblo::test::ChildResult;
using tamblo::test::midicsv;
using tamblo::test::TempDir;

TEST(TakeFile, ALongQuietKeepsItsLength) {
  constexpr std::uint64_t kLongestDelta = 0x0FFFFFFF;
  const std::uint64_t cases[] = {kLongestDelta, kLongestDelta + 1, 3 * kLongestDelta + 7};
  for (const int tracks : {1, 2}) {
    for (const std::uint64_t quiet : cases) {
      TempDir dir;
      const std::string name = dir.file("take.mid");
      TakeFile take;
      TakeFile::Layout layout;
      layout.tracks = tracks;
      ASSERT_TRUE(take.create(name, layout)) << take.error();
      const unsigned char on[] = {0x90, 60, 100};
      const unsigned char off[] = {0x80, 60, 0};
      take.add(tracks - 1, 1000, on, sizeof on);
      take.add(tracks - 1, 1000 + quiet, off, sizeof off);
      ASSERT_TRUE(take.close()) << take.error();
      ChildResult csv = midicsv(name);
      ASSERT_TRUE(csv.exitedWith(0)) << csv;
      // midicsv counts tracks from 1; with several, the first holds the tempo.
      const std::string track = std::to_string(tracks == 1 ? 1 : tracks + 1);
      EXPECT_NE(csv.out.find(track + ", 1000, Note_on_c, 0, 60, 100\n"), std::string::npos)
          << csv.out;
      EXPECT_NE(
          csv.out.find(track + ", " + std::to_string(1000 + quiet) + ", Note_off_c, 0, 60, 0\n"),
          std::string::npos)
          << quiet << "\n"
          << csv.out;
    }
  }
}

// A port taken up while recording adds a track: the take is a whole format
// 1 file at the next flush, the messages recorded before still at their
// ticks, the tempo in the first track.
TEST(TakeFile, ATrackAddedWhileRecordingJoinsAWholeFormat1File) {
  for (const int tracks : {1, 2}) {
    TempDir dir;
    const std::string name = dir.file("take.mid");
    TakeFile take;
    TakeFile::Layout layout;
    layout.tracks = tracks;
    layout.tempo = 400000;
    ASSERT_TRUE(take.create(name, layout)) << take.error();
    const unsigned char early[] = {0x90, 60, 100};
    const unsigned char late[] = {0x91, 72, 90};
    take.add(0, 250, early, sizeof early);
    ASSERT_TRUE(take.flush()) << take.error();
    EXPECT_EQ(take.addTrack(), tracks);
    take.add(tracks, 900, late, sizeof late);
    take.add(0, 1000, early, sizeof early);
    ASSERT_TRUE(take.flush()) << take.error();
    for (int pass = 0; pass < 2; ++pass) {
      // After the flush, and again after the close.
      ChildResult csv = midicsv(name);
      ASSERT_TRUE(csv.exitedWith(0)) << csv;
      const std::string header = "0, 0, Header, 1, " + std::to_string(tracks + 2) + ", 500\n";
      const std::string added = std::to_string(tracks + 2);
      for (const std::string& line : {header, std::string("1, 0, Tempo, 400000\n"),
                                      std::string("2, 250, Note_on_c, 0, 60, 100\n"),
                                      std::string("2, 1000, Note_on_c, 0, 60, 100\n"),
                                      added + ", 900, Note_on_c, 1, 72, 90\n"}) {
        EXPECT_NE(csv.out.find(line), std::string::npos) << tracks << ": " << line << csv.out;
      }
      if (pass == 0) {
        ASSERT_TRUE(take.close()) << take.error();
      }
    }
  }
}
