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
