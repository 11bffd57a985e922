// tamblo-play run as a user runs it: a real process on the virtual sequencer,
// and a real pseudo-terminal for the space bar, q and Ctrl-C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MidiFile.h"
#include "ProgramRunner.h"
#include "PtyProcess.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::fileMessages;
using tamblo::test::midiFixture;
using tamblo::test::PtyProcess;
using tamblo::test::runInChild;
using tamblo::test::runProgram;
using tamblo::test::TempDir;

namespace {

// The bytes of the packet lines ("<ms> ms  port <n>  <hex byte>") of port 0,
// joined into messages: each status byte starts one.
std::vector<std::string> sentMessages(const std::string& output) {
  std::vector<std::string> messages;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a terminal's line ends
    const auto at = line.find(" ms  port 0  ");
    if (at == std::string::npos) continue;
    const std::string byte = line.substr(at + 13);
    if (byte.empty()) continue;
    if (byte[0] >= '8' || messages.empty()) {
      messages.push_back(byte);
    } else {
      messages.back() += " " + byte;
    }
  }
  return messages;
}

// The messages of each channel apart, in their order. A check that comes
// late sends what fell due meanwhile track by track, so only the order
// within a track (each of the fixture's tracks has a channel of its own) is
// the same on a loaded machine.
std::map<int, std::vector<std::string>> byChannel(const std::vector<std::string>& messages) {
  std::map<int, std::vector<std::string>> channels;
  for (const std::string& message : messages) {
    channels[static_cast<int>(std::stoul(message.substr(0, 2), nullptr, 16) & 0x0F)].push_back(
        message);
  }
  return channels;
}

}  // namespace

TEST(TambloPlay, PlaysTheWholeFileAndEnds) {
  ChildResult r = runProgram("tamblo-play", {"--virtual", "--packets", midiFixture("scale.mid")});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  // The message on standard error; standard output holds the packets only,
  // and no status line is drawn into a pipe.
  EXPECT_NE(
      r.err.find("playing " + midiFixture("scale.mid") + " on port 0: Virtual MIDI 0 (MIDI Out)\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("playing"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("beat"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  const std::vector<std::string> sent = sentMessages(r.out);
  const std::vector<std::string> file = fileMessages(midiFixture("scale.mid"));
  EXPECT_EQ(sent.size(), file.size());
  EXPECT_EQ(byChannel(sent), byChannel(file));
  ASSERT_EQ(byChannel(file).size(), 2u) << "one channel a track";
}

TEST(TambloPlay, ScalesAndCollapsesNotes) {
  ChildResult r = runProgram("tamblo-play", {"--virtual", "--packets", "-t", "480", "-a", "0.5",
                                             "--max-amp", "40", "-c", midiFixture("scale.mid")});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::vector<std::string> sent = sentMessages(r.out);
  ASSERT_FALSE(sent.empty());
  for (const std::string& message : sent) {
    unsigned status = 0, key = 0, velocity = 0;
    ASSERT_EQ(std::sscanf(message.c_str(), "%x %x %x", &status, &key, &velocity), 3) << message;
    if ((status & 0xE0) != 0x80) continue;
    EXPECT_EQ(status & 0x0F, 0u) << message;
    EXPECT_LE(velocity, 40u) << message;
  }
}

TEST(TambloPlay, RefusesBadInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--virtual"}, 2, "tamblo-play: one MIDI file is needed\n"},
      {{"--virtual", "-t", "0", "x.mid"},
       2,
       "tamblo-play: -t/--tempo: 0 is out of range (1 to 10000)\n"},
      {{"--virtual", "-m", "6", "x.mid"},
       2,
       "tamblo-play: -m/--method: 6 is out of range (0 to 5)\n"},
      {{"--virtual", "-a", "-1", "x.mid"},
       2,
       "tamblo-play: -a/--amp: -1 is out of range (0 to 1000)\n"},
      {{"--virtual", "-p", "9", midiFixture("scale.mid")},
       2,
       "tamblo-play: --port: no output port 9; the output ports are:\n"},
      {{"--virtual", "/nonexistent.mid"},
       1,
       "tamblo-play: cannot read MIDI file: /nonexistent.mid: No such file or directory\n"},
      {{"--virtual", "--bogus", "x.mid"}, 2, "tamblo-play: unknown option --bogus\n"},
  };
  for (const Case& c : cases) {
    ChildResult r = runProgram("tamblo-play", c.args);
    EXPECT_TRUE(r.exitedWith(c.status)) << r;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  ChildResult help = runProgram("tamblo-play", {"--help"});
  EXPECT_TRUE(help.exitedWith(0)) << help;
  EXPECT_EQ(help.out.rfind("Usage: tamblo-play [options] FILE.mid\n", 0), 0u);
  EXPECT_NE(help.out.find(
                "  -t, --tempo BPM       the file's opening tempo played at BPM quarter notes a\n"
                "                        minute, the later ones in proportion (default as\n"
                "                        written)\n"),
            std::string::npos)
      << help.out;
}

TEST(TambloPlay, RefusesAFileItCannotRead) {
  TempDir dir;
  const std::string text = dir.file("notes.txt");
  tamblo::test::writeFile(text, "hello\n");
  const std::string truncated = dir.file("truncated.mid");
  tamblo::test::writeFile(truncated,
                          tamblo::test::readFile(midiFixture("scale.mid")).substr(0, 30));
  for (const std::string& name : std::vector<std::string>{text, truncated, dir.path()}) {
    ChildResult r = runProgram("tamblo-play", {"--virtual", name});
    EXPECT_TRUE(r.exitedWith(1)) << r;
    const std::string reason = name == dir.path() ? ": Is a directory" : "";
    EXPECT_NE(r.err.find("tamblo-play: cannot read MIDI file: " + name + reason + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("playing"), std::string::npos) << r.out;
  }
}

TEST(TambloPlay, TheSpaceBarBeatsAndQStops) {
  PtyProcess program("tamblo-play", {"--virtual", "-m", "1", "-t", "30", midiFixture("scale.mid")});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitFor("beat 0  tempo 30.0", 20000)) << program.output();
  program.type(" ");
  EXPECT_TRUE(program.waitFor("Beat CONSTANT", 20000)) << program.output();
  program.type("q");
  EXPECT_EQ(program.wait(20000), 0) << program.output();
  EXPECT_NE(program.output().find("stopped"), std::string::npos) << program.output();
}

TEST(TambloPlay, CtrlCSilencesEveryChannel) {
  PtyProcess program("tamblo-play",
                     {"--virtual", "--packets", "-t", "30", midiFixture("scale.mid")});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitFor("port 0  90", 20000)) << program.output();
  program.type("\x03");
  EXPECT_EQ(program.wait(20000), 130) << program.output();
  const std::string& out = program.output();
  EXPECT_NE(out.find("interrupted: every channel silenced"), std::string::npos) << out;
  // The last of silence's 2048 note-offs: channel 15, key 127.
  const std::vector<std::string> sent = sentMessages(out);
  ASSERT_GE(sent.size(), 2048u);
  EXPECT_EQ(sent.back(), "9F 7F 00");
  EXPECT_EQ(sent[sent.size() - 2048], "90 00 00");
}
