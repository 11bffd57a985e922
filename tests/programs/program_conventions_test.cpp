// What every program does alike, as real processes: --help and --version,
// the exit status of each kind of ending, bad numbers and unknown ports
// refused with the option's name, standard output checked, no status line in
// a pipe, and the device the machine has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::midiFixture;
using tamblo::test::runProgram;
using tamblo::test::runProgramAfter;
using tamblo::test::TempDir;

namespace {

// Each test starts built programs as child processes and judges them by exit status and by the
// text on the two separately captured streams. The statuses form one scheme: 0 for work done, 2
// for a command line that is refused, 1 for a failure met while running, such as a missing device
// or an output that cannot be written. Most tests loop over this list or over a table of their
// own, so a new program or case is one more row. The expected texts are literal, so a change to a
// program's wording has to be made here too.
const std::vector<std::string> kPrograms = {"tamblo-ports", "tamblo-smf", "tamblo-play",
                                            "tamblo-record", "tamblo-dump"};

// Runs in the child before execv, and the program inherits the replaced descriptor 1. /dev/full
// can be opened like a file, but each write to it fails with ENOSPC. Status 126 keeps a failed
// setup apart from the program's own 1 and from 127, which means execv failed.
void toDevFull() {
  const int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) _exit(126);
  dup2(fd, 1);
}

}  // namespace

TEST(ProgramConventions, HelpDescribesEveryOptionWithAnExample) {
  for (const std::string& program : kPrograms) {
    ChildResult r = runProgram(program, {"--help"});
    EXPECT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.out.rfind("Usage: " + program + " [options]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  -h, --help            print this help and end\n"), std::string::npos)
        << r.out;
    // --virtual only where there is a device to choose.
    EXPECT_EQ(r.out.find("\n      --virtual ") != std::string::npos, program != "tamblo-smf")
        << r.out;
    EXPECT_NE(r.out.find("\nExamples:\n  " + program), std::string::npos) << r.out;
    // Never the parser's raw definitions.
    for (const char* raw : {"=b", "=i", "=s", "=d", "h|help"}) {
      EXPECT_EQ(r.out.find(raw), std::string::npos) << program << " shows " << raw;
    }
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
      EXPECT_LE(end - at, 79u) << program << ": " << r.out.substr(at, end - at);
    }
  }
}

TEST(ProgramConventions, VersionNamesTheProgramAndTheLibrary) {
  for (const std::string& program : kPrograms) {
    ChildResult r = runProgram(program, {"--version"});
    EXPECT_TRUE(r.exitedWith(0)) << r;
    // The programs carry the library in themselves.
    EXPECT_EQ(r.out, program + " (tamblo) " TAMBLO_VERSION "\nlibrary: tamblo " TAMBLO_VERSION
                               ", linked into the program\n");
  }
}

TEST(ProgramConventions, UsageErrorsEndWithTwoOnStandardError) {
  for (const std::string& program : kPrograms) {
    const bool deviceQ = program != "tamblo-smf";
    ChildResult r = runProgram(program, deviceQ ? std::vector<std::string>{"--virtual", "--bogus"}
                                                : std::vector<std::string>{"--bogus"});
    EXPECT_TRUE(r.exitedWith(2)) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(program + ": unknown option --bogus\nusage: " + program, 0), 0u) << r.err;
  }
}

// A word is never read as a number, and a number out of range is refused
// with the option's name, before anything is done.
TEST(ProgramConventions, BadNumbersAreRefusedWithTheOptionsName) {
  TempDir dir;
  const std::string take = dir.file("take.mid");
  const std::string scale = midiFixture("scale.mid");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"tamblo-play",
       {"--virtual", "--max-amp", "-5", scale},
       "--max-amp: -5 is out of range (0 to 127)"},
      {"tamblo-play", {"--virtual", "-t", "fast", scale}, "-t/--tempo: 'fast' is not a number"},
      {"tamblo-play",
       {"--virtual", "-m", "1.5", scale},
       "-m/--method: '1.5' is not a whole number"},
      {"tamblo-play", {"--virtual", "-t", "nan", scale}, "-t/--tempo: 'nan' is not a number"},
      {"tamblo-play", {"--virtual", "--amp=", scale}, "-a/--amp: '' is not a number"},
      {"tamblo-record", {"--virtual", "-d", "soon", take}, "-d/--duration: 'soon' is not a number"},
      {"tamblo-record",
       {"--virtual", "-b", "0", take},
       "-b/--bpm: 0 is out of range (3.58 to 1000)"},
      {"tamblo-record",
       {"--virtual", "-t", "40000", take},
       "-t/--ticks: 40000 is out of range (1 to 32767)"},
      {"tamblo-record",
       {"--virtual", "--timesig", "3/5", take},
       "--timesig: '3/5' is not a time signature"},
      {"tamblo-record",
       {"--virtual", "--out-port", "-1", "--play", scale, take},
       "--out-port: no output port '-1'; the output ports are:\n   0: Virtual MIDI 0"},
      {"tamblo-smf", {"-f", "zero", scale}, "-f/--format: 'zero' is not a whole number"},
      {"tamblo-smf", {"-f"}, "-f/--format needs a value: N"},
      {"tamblo-dump", {"--virtual", "-d", "-2"}, "-d/--duration: -2 is out of range"},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgram(c.program, c.args);
    EXPECT_TRUE(r.exitedWith(2)) << r;
    EXPECT_EQ(r.err.rfind(c.program + ": " + c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(access(take.c_str(), F_OK), 0) << "nothing was recorded";
}

TEST(ProgramConventions, PortsAreTakenByNameAndUnknownNamesRefused) {
  // A unique prefix and the exact name choose the port; --packets shows where
  // the notes went.
  for (const std::string& name : {std::string("Virtual MIDI 1"), std::string("1"),
                                  std::string("Virtual MIDI 1 (MIDI Out)")}) {
    // Of the three names, "1" is the port's number, as in the listing, and the others are a
    // beginning of its name and the name in full.
    ChildResult r = runProgram("tamblo-play", {"--virtual", "--packets", "-t", "2000", "-p", name,
                                               midiFixture("scale.mid")});
    EXPECT_TRUE(r.exitedWith(0)) << r;
    // 90 is the status byte of a note-on for the first MIDI channel. Finding it on port 1 alone
    // would not rule out notes sent to both ports, hence the second check for port 0.
    EXPECT_NE(r.out.find(" ms  port 1  90"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" ms  port 0  90"), std::string::npos) << r.out;
  }
  const std::string list =
      "; the output ports are:\n"
      "   0: Virtual MIDI 0 (MIDI Out)\n"
      "   1: Virtual MIDI 1 (MIDI Out)\n"
      "   2: Virtual FM (FM OPL3)\n";
  // "Virtual" begins all three names and so is ambiguous, and 3 is one past the last number, 2. An
  // empty name is a beginning of any name, so it needs a refusal of its own instead of being
  // treated as a match.
  struct Case {
    std::string port;
    std::string why;
  } cases[] = {
      {"Synth", "no output port 'Synth'"},
      {"Virtual", "'Virtual' names more than one output port"},
      {"3", "no output port 3"},
      {"", "an empty port name"},
  };
  for (const Case& c : cases) {
    ChildResult r =
        runProgram("tamblo-play", {"--virtual", "-p", c.port, midiFixture("scale.mid")});
    EXPECT_TRUE(r.exitedWith(2)) << r;
    EXPECT_EQ(r.err.rfind("tamblo-play: --port: " + c.why + list, 0), 0u) << r.err;
  }
}

// The rows cover listings, file data, --help, --version and live output, since each must turn a
// failed write into status 1. Output that does not go to a terminal is usually buffered, so a
// short text may meet the error only when it is flushed at the end; a program that checked just
// its print calls could still end with 0.
TEST(ProgramConventions, AFullStandardOutputIsAFailure) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"tamblo-ports", {"--virtual"}},
      {"tamblo-smf", {midiFixture("voices.mid")}},
      {"tamblo-smf", {"--count", midiFixture("scale.mid")}},
      {"tamblo-smf", {"-o", "-", midiFixture("scale.mid")}},
      {"tamblo-smf", {"--help"}},
      {"tamblo-record", {"--version"}},
      {"tamblo-dump", {"--virtual", "--play", midiFixture("scale.mid"), "-d", "2"}},
      // played to its natural end, where the performer used to end the process
      {"tamblo-play", {"--virtual", "--packets", midiFixture("scale.mid")}},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgramAfter(toDevFull, c.program, c.args);
    EXPECT_TRUE(r.exitedWith(1)) << c.program << " " << r;
    // Searched for anywhere in the text, because other lines may stand before it on standard
    // error.
    EXPECT_NE(r.err.find(c.program + ": cannot write standard output"), std::string::npos) << r.err;
  }
}

TEST(ProgramConventions, DashWritesTheFileToStandardOutput) {
  TempDir dir;
  const std::string named = dir.file("one.mid");
  ChildResult toFile =
      runProgram("tamblo-smf", {"--format", "0", "-o", named, midiFixture("chords.mid")});
  ASSERT_TRUE(toFile.exitedWith(0)) << toFile;
  ChildResult toOut =
      runProgram("tamblo-smf", {"--format", "0", "-o", "-", midiFixture("chords.mid")});
  ASSERT_TRUE(toOut.exitedWith(0)) << toOut;
  EXPECT_EQ(toOut.out, tamblo::test::readFile(named));
  EXPECT_NE(access((dir.path() + "/-").c_str(), F_OK), 0);
  // Written straight to where it goes: no temporary folder is needed.
  const std::vector<std::string> noTemporary = {"TMPDIR=" + dir.file("missing")};
  ChildResult direct = runProgram(
      "tamblo-smf", {"--format", "0", "-o", "-", midiFixture("chords.mid")}, noTemporary);
  ASSERT_TRUE(direct.exitedWith(0)) << direct;
  EXPECT_EQ(direct.out, toOut.out);
  const std::string again = dir.file("again.mid");
  direct = runProgram("tamblo-smf", {"--format", "0", "-o", again, midiFixture("chords.mid")},
                      noTemporary);
  ASSERT_TRUE(direct.exitedWith(0)) << direct;
  EXPECT_EQ(tamblo::test::readFile(again), toOut.out);
  EXPECT_NE(access("-", F_OK), 0) << "no file named -";

  // A take to standard output: the whole file when the recording ends.
  const std::string copy = dir.file("take.mid");
  ChildResult take =
      runProgram("tamblo-record", {"--virtual", "-q", "--play", midiFixture("scale.mid"), "-"});
  ASSERT_TRUE(take.exitedWith(0)) << take;
  tamblo::test::writeFile(copy, take.out);
  EXPECT_EQ(tamblo::test::fileMessages(copy), tamblo::test::fileMessages(midiFixture("scale.mid")));
}

// Without TAMBLO_SEQUENCER, /dev/sequencer or the ALSA sequencer, the
// programs say what they tried and how to choose, and never play into a
// virtual device of their own.
TEST(ProgramConventions, WithoutADeviceTheProgramsSayHowToChoose) {
  // With either device present the programs could open it and would have no reason to print the
  // message.
  if (access("/dev/sequencer", F_OK) == 0 || access("/dev/snd/seq", F_OK) == 0) {
    GTEST_SKIP() << "this machine has a sequencer device";
  }
  TempDir dir;
  const std::string message =
      ": no MIDI device: neither /dev/sequencer nor the ALSA sequencer (/dev/snd/seq) is here; "
      "choose one with TAMBLO_SEQUENCER=alsa|kernel|virtual or --virtual\n";
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"tamblo-ports", {}},
      {"tamblo-play", {midiFixture("scale.mid")}},
      {"tamblo-record", {"-d", "1", dir.file("take.mid")}},
      {"tamblo-dump", {"-d", "1"}},
  };
  for (const Case& c : cases) {
    // The variable is removed in the child only, so a value set for the whole test run neither
    // chooses a device here nor is lost to later tests.
    ChildResult r = runProgramAfter([] { unsetenv("TAMBLO_SEQUENCER"); }, c.program, c.args);
    EXPECT_TRUE(r.exitedWith(1)) << r;
    EXPECT_EQ(r.err, c.program + message);
    EXPECT_EQ(r.out, "");
  }
  // The recording fails before its output file is created, so no empty take stays behind.
  EXPECT_NE(access(dir.file("take.mid").c_str(), F_OK), 0);
  // The ALSA sequencer asked for by name, where there is none: the error
  // names it and not the kernel's device.
  ChildResult r = runProgram("tamblo-ports", {}, {"TAMBLO_SEQUENCER=alsa"});
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_NE(r.err.find("tamblo-ports: cannot open the ALSA sequencer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("/dev/sequencer"), std::string::npos) << r.err;
}

TEST(ProgramConventions, EveryDeviceProgramTakesVirtual) {
  ChildResult r = runProgram("tamblo-ports", {"--virtual", "--inputs"});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out,
            "Input ports:\n   0: Virtual MIDI 0 (MIDI In)\n   1: Virtual MIDI 1 (MIDI In)\n");
  // tamblo-smf uses no MIDI device: it has none to choose.
  r = runProgram("tamblo-smf", {"--virtual", "--count", midiFixture("scale.mid")});
  EXPECT_TRUE(r.exitedWith(2)) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("tamblo-smf: unknown option --virtual\nusage: tamblo-smf", 0), 0u) << r.err;
}

// Into a pipe, no status line is drawn: no carriage return anywhere, and the
// last state as a plain line.
TEST(ProgramConventions, NoCarriageReturnsIntoAPipe) {
  TempDir dir;
  // An empty lastLine means that the ending of standard error is not compared for that row.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string lastLine;
  } cases[] = {
      {"tamblo-record",
       {"--virtual", "--play", midiFixture("scale.mid"), dir.file("take.mid")},
       "30 messages recorded into " + dir.file("take.mid") + "\n"},
      {"tamblo-dump", {"--virtual", "--play", midiFixture("scale.mid"), "-d", "5"}, ""},
      {"tamblo-play", {"--virtual", "-t", "1200", midiFixture("scale.mid")}, ""},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgram(c.program, c.args);
    EXPECT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << c.program;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << c.program;
    // The escape character opens terminal control sequences, which could redraw a line even
    // without a carriage return.
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << c.program;
    if (!c.lastLine.empty()) {
      // Guards the subtraction below: the sizes are unsigned, so with 10 characters of output and
      // 40 expected the difference would wrap to a huge position and substr would throw. ASSERT
      // leaves the test at once, skipping the remaining rows.
      ASSERT_GE(r.err.size(), c.lastLine.size());
      EXPECT_EQ(r.err.substr(r.err.size() - c.lastLine.size()), c.lastLine) << r.err;
    }
  }
}

// A device with synthesizers and no MIDI port: the listing says what there is.
TEST(ProgramConventions, PortsOfADeviceWithoutMidiPortsAreListed) {
  // Without --inputs both lists are printed, outputs first. The synthesizer takes number 0 as an
  // output port, and the empty input list is shown as "(none)" and counts as success, not as a
  // missing device.
  ChildResult r = runProgram("tamblo-ports", {}, {"TAMBLO_SEQUENCER=virtual:synth=fm/0"});
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "Output ports:\n   0: fm (FM Adlib)\nInput ports:\n   (none)\n");
  EXPECT_EQ(r.err, "");
}
