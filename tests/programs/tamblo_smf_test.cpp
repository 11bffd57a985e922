// tamblo-smf run as a user runs it: a real process on files in a temporary folder.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::midicsv;
using tamblo::test::midiFixture;
using tamblo::test::runInChild;
using tamblo::test::runProgram;
using tamblo::test::TempDir;

namespace {

// Runs the tool with chosen arguments and judges it by its exit status, the text it prints and the
// files it writes. A written MIDI file is judged in two ways: shapeOf reads it back with MidiFile
// and returns its track and event counts, and midicsv lists it so that headerLine can pick out the
// format and track count. The conversion and merge tests take the fixture's shape first and
// compare the result with it, so the expected event totals are not written into the tests.
struct Shape {
  int tracks = 0;
  int events = 0;
};

// The counts travel back as text on the child's standard error, because a forked child has its own
// memory: setting shape inside the body would change the child's copy and leave the parent's at
// zero.
Shape shapeOf(const std::string& path) {
  Shape shape;
  ChildResult r = runInChild([&] {
    MidiFile file;
    // A failed read leaves with status 3, while a body that returns ends with 0, so the parent can
    // tell the two apart.
    if (!file.read(path.c_str())) _exit(3);
    int events = 0;
    for (int t = 0; t < file.getNumTracks(); ++t) events += file.getNumEvents(t);
    std::cerr << file.getNumTracks() << ' ' << events;
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  // If no numbers are found, both counts keep their zeros and the test runs on, since the
  // expectation above does not stop it.
  std::sscanf(r.err.c_str(), "%d %d", &shape.tracks, &shape.events);
  return shape;
}

// Without a line end, find gives npos and the whole output is returned.
std::string headerLine(const ChildResult& csv) { return csv.out.substr(0, csv.out.find('\n')); }

}  // namespace

TEST(TambloSmf, ListsAndCounts) {
  ChildResult listing = runProgram("tamblo-smf", {midiFixture("two-tracks.mid")});
  ASSERT_TRUE(listing.exitedWith(0)) << listing;
  EXPECT_NE(listing.out.find("Number of Tracks: 2\n"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("Divisions per Quarter Note: 96\n"), std::string::npos);

  ChildResult count = runProgram("tamblo-smf", {"--count", midiFixture("chords.mid")});
  ASSERT_TRUE(count.exitedWith(0)) << count;
  EXPECT_EQ(count.out, std::to_string(shapeOf(midiFixture("chords.mid")).events) + "\n");
}

TEST(TambloSmf, ConvertsBetweenFormatsKeepingEveryEvent) {
  TempDir dir;
  const std::string one = dir.file("one.mid"), many = dir.file("many.mid");
  const Shape original = shapeOf(midiFixture("chords.mid"));
  // With a single track in the fixture, joining would prove nothing.
  ASSERT_GT(original.tracks, 1);

  ChildResult join =
      runProgram("tamblo-smf", {"--format", "0", "-o", one, midiFixture("chords.mid")});
  ASSERT_TRUE(join.exitedWith(0)) << join;
  EXPECT_EQ(join.out, "");
  ChildResult csv = midicsv(one);
  ASSERT_TRUE(csv.exitedWith(0)) << csv;
  EXPECT_EQ(csv.err, "");
  // The fields after Header are format 0, one track and 480 ticks per quarter note.
  EXPECT_EQ(headerLine(csv), "0, 0, Header, 0, 1, 480");
  EXPECT_EQ(shapeOf(one).events, original.events);

  // The split starts from the joined file, not the fixture, so the event count checked below has
  // come through both conversions.
  ChildResult split = runProgram("tamblo-smf", {"-f", "1", "-o", many, one});
  ASSERT_TRUE(split.exitedWith(0)) << split;
  csv = midicsv(many);
  ASSERT_TRUE(csv.exitedWith(0)) << csv;
  EXPECT_EQ(csv.err, "");
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the track count and division open.
  EXPECT_EQ(headerLine(csv).rfind("0, 0, Header, 1, ", 0), 0u) << headerLine(csv);
  const Shape split_shape = shapeOf(many);
  EXPECT_GT(split_shape.tracks, 1);
  EXPECT_EQ(split_shape.events, original.events);
}

TEST(TambloSmf, MergesTwoTracks) {
  TempDir dir;
  const std::string merged = dir.file("merged.mid");
  const Shape original = shapeOf(midiFixture("chords.mid"));
  ChildResult r =
      runProgram("tamblo-smf", {"--merge", "1,2", "-o", merged, midiFixture("chords.mid")});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const Shape after = shapeOf(merged);
  // One merged track stands in place of two, so the track count drops by one while the event total
  // stays.
  EXPECT_EQ(after.tracks, original.tracks - 1);
  EXPECT_EQ(after.events, original.events);
}

TEST(TambloSmf, RefusesBadInput) {
  TempDir dir;
  const std::string existing = dir.file("existing.mid");
  tamblo::test::writeFile(existing, "keep me");
  struct Case {
    std::vector<std::string> args;
    // Status 2 marks a command line that is itself wrong, 1 a file or a choice of tracks that
    // cannot be used.
    int status;
    std::string err;  // a line of standard error (after the reader's progress lines)
  } cases[] = {
      {{}, 2, "tamblo-smf: a MIDI file is needed\nusage: tamblo-smf"},
      {{"-o", dir.file("x.mid"), "a.mid", "b.mid"},
       2,
       "tamblo-smf: --count, --csv, --format, --merge, -o and --svg take one MIDI file\n"},
      {{"--info", "a.mid", midiFixture("scale.mid")},
       1,
       "tamblo-smf: cannot read MIDI file: a.mid: No such file or directory\n"},
      {{"--format", "2", midiFixture("scale.mid")},
       2,
       "tamblo-smf: -f/--format: 2 is out of range (-1 to 1)\n"},
      {{"--merge", "1", midiFixture("scale.mid")},
       2,
       "tamblo-smf: --merge takes two track numbers"},
      {{"--merge", "0,7", "-o", dir.file("x.mid"), midiFixture("chords.mid")},
       1,
       "tamblo-smf: --merge needs two different tracks"},
      {{dir.file("missing.mid")},
       1,
       "tamblo-smf: cannot read MIDI file: " + dir.file("missing.mid") +
           ": No such file or directory\n"},
      {{midiFixture("scale.abc")}, 1, ""},
      {{dir.path()}, 1, "tamblo-smf: cannot read MIDI file: " + dir.path() + ": Is a directory\n"},
      {{"-o", existing, midiFixture("scale.mid")}, 1, "tamblo-smf: will not replace " + existing},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgram("tamblo-smf", c.args);
    EXPECT_TRUE(r.exitedWith(c.status)) << r;
    // A search, not a comparison, because other lines may come first; a row without a final line
    // end gives just the start of its message.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(tamblo::test::readFile(existing), "keep me");
}

TEST(TambloSmf, HelpListsTheOptions) {
  ChildResult r = runProgram("tamblo-smf", {"--help"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out.rfind("Usage: tamblo-smf [options] FILE.mid...\n", 0), 0u);
  // One line an option, with its meaning and default, never the raw definition.
  for (const char* option :
       {"  -h, --help            print this help and end\n",
        "  -c, --count           print the number of channel events instead of the\n"
        "                        listing\n",
        "  -f, --format N        0: join all tracks into one; 1: one track per channel;\n"
        "                        -1: as read (default -1)\n",
        "  -m, --merge FIRST,SECOND\n",
        "  -o, --output FILE     write the result to this new file (- standard output)\n"}) {
    // Blanks and line breaks are part of the match, so a change in the column layout fails here
    // too.
    EXPECT_NE(r.out.find(option), std::string::npos) << option << r.out;
  }
  EXPECT_EQ(r.out.find("=b"), std::string::npos) << r.out;
}
