// tamblo-ports and tamblo-record run as a user runs them: real processes, a
// real pseudo-terminal for the keys and Ctrl-C, files in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "ProgramRunner.h"
#include "PtyProcess.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::fileMessages;
using tamblo::test::midicsv;
using tamblo::test::midiFixture;
using tamblo::test::PtyProcess;
using tamblo::test::runInChild;
using tamblo::test::runProgram;
using tamblo::test::TempDir;

namespace {

// Passed to runProgram as an extra environment entry, so the program uses the virtual sequencer
// without --virtual among its arguments.
const std::string virtualDevice = "TAMBLO_SEQUENCER=virtual";

// A file that midicsv reads without complaint.
void expectReadableByMidicsv(const std::string& path) {
  // The checks here are EXPECTs, so one failure doesn't hide the others and the calling test goes
  // on.
  ChildResult csv = midicsv(path);
  EXPECT_TRUE(csv.exitedWith(0)) << csv;
  // Any text on standard error fails the check, even when midicsv exits with 0.
  EXPECT_EQ(csv.err, "");
  // End_of_file is the last row midicsv writes, so finding it shows that the conversion reached
  // the end.
  EXPECT_NE(csv.out.find("End_of_file"), std::string::npos);
}

}  // namespace

TEST(TambloPorts, ListsBothDirections) {
  ChildResult r = runProgram("tamblo-ports", {}, {virtualDevice});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out,
            "Output ports:\n"
            "   0: Virtual MIDI 0 (MIDI Out)\n"
            "   1: Virtual MIDI 1 (MIDI Out)\n"
            "   2: Virtual FM (FM OPL3)\n"
            "Input ports:\n"
            "   0: Virtual MIDI 0 (MIDI In)\n"
            "   1: Virtual MIDI 1 (MIDI In)\n");

  // The value after "virtual:" replaces the default ports with a single one named Keys, and
  // --inputs drops the output list along with its heading.
  r = runProgram("tamblo-ports", {"--inputs"}, {"TAMBLO_SEQUENCER=virtual:midi=Keys"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Input ports:\n   0: Keys (MIDI In)\n");

  r = runProgram("tamblo-ports", {"extra"}, {virtualDevice});
  EXPECT_TRUE(r.exitedWith(2)) << r;
  // rfind with position 0 matches only at the start, so this is a prefix check: whatever follows
  // the first line is not compared.
  EXPECT_EQ(r.err.rfind("tamblo-ports: no arguments are taken\n", 0), 0u);
}

// The expected text includes the system's reason for a missing file, so the test can only run
// where /dev/sequencer does not exist.
TEST(TambloPorts, SaysWhenThereIsNoDevice) {
  if (access("/dev/sequencer", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/sequencer";
  ChildResult r = runProgram("tamblo-ports", {"-o"}, {"TAMBLO_SEQUENCER=kernel"});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tamblo-ports: cannot open /dev/sequencer: No such file or directory; choose one with "
            "TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual\n");
}

TEST(TambloRecord, RecordsWhatComesBackThroughLoopback) {
  TempDir dir;
  // The name must not exist yet, because the recorder refuses to replace a file; a new TempDir for
  // each test ensures that.
  const std::string take = dir.file("take.mid");
  // The recording ends a second after the scale (about four seconds) ends.
  ChildResult r =
      runProgram("tamblo-record", {"--virtual", "--play", midiFixture("scale.mid"), "-q", take});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  expectReadableByMidicsv(take);
  // Only the messages and their order are compared, not their times, so a slow machine does not
  // fail this.
  EXPECT_EQ(fileMessages(take), fileMessages(midiFixture("scale.mid")));
}

TEST(TambloRecord, AKeyStopsAndTheFileIsComplete) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  PtyProcess program("tamblo-record", {"--virtual", "--play", midiFixture("scale.mid"), take});
  ASSERT_TRUE(program.started());
  // The key is typed only after both the prompt and a status line have appeared, so it reaches a
  // recording that is already under way.
  ASSERT_TRUE(program.waitFor("(a key stops)", 20000)) << program.output();
  ASSERT_TRUE(program.waitFor("messages", 20000)) << program.output();  // the status line
  // No newline follows, so the program has to act on the single key rather than wait for a whole
  // line.
  program.type("x");
  EXPECT_EQ(program.wait(20000), 0) << program.output();
  EXPECT_NE(program.output().find("messages recorded into " + take), std::string::npos)
      << program.output();
  // Read only after wait has returned, when the program has ended and can no longer be writing the
  // take.
  expectReadableByMidicsv(take);
}

TEST(TambloRecord, CtrlCStopsAndTheFileIsComplete) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  PtyProcess program("tamblo-record", {"--virtual", "--play", midiFixture("scale.mid"), take});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitFor("messages", 20000)) << program.output();
  // Byte 3 is what a terminal sends for Ctrl-C; the expected status 130 is 128 plus SIGINT's
  // number, 2.
  program.type("\x03");
  EXPECT_EQ(program.wait(20000), 130) << program.output();
  expectReadableByMidicsv(take);
}

// Each case gives arguments, an exit status and the start of the error text. Status 2 marks a
// mistake in the arguments, such as a missing file name or an unknown port; status 1 marks a file
// that cannot be read, created or replaced.
TEST(TambloRecord, RefusesBadInput) {
  TempDir dir;
  const std::string existing = dir.file("existing.mid");
  tamblo::test::writeFile(existing, "keep");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "tamblo-record: one output file is needed\n"},
      {{"-d", "-1", dir.file("a.mid")},
       2,
       "tamblo-record: -d/--duration: -1 is out of range (0 to 1e+07)\n"},
      {{existing}, 1, "tamblo-record: will not replace " + existing + "\n"},
      {{"-d", "0.1", dir.file("none/d.mid")},
       1,
       "tamblo-record: cannot create " + dir.file("none/d.mid") + ": No such file or directory\n"},
      {{"-p", "5", dir.file("b.mid")},
       2,
       "tamblo-record: --port: no input port 5; the input ports are:\n"
       "   0: Virtual MIDI 0 (MIDI In)\n   1: Virtual MIDI 1 (MIDI In)\n"},
      {{"--play", dir.file("none.mid"), dir.file("c.mid")},
       1,
       "tamblo-record: cannot read MIDI file: " + dir.file("none.mid") +
           ": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgram("tamblo-record", c.args, {virtualDevice});
    EXPECT_TRUE(r.exitedWith(c.status)) << r;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // The refusal must also leave the file alone: its contents are still those written before the
  // cases ran.
  EXPECT_EQ(tamblo::test::readFile(existing), "keep");
}
