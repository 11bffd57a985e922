// tamblo-play run as a user runs it: a real process on the virtual sequencer,
// and a real pseudo-terminal for the space bar, q and Ctrl-C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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
    // Other lines, such as the status line that a terminal mixes with the packets, lack this text
    // and are passed over.
    if (at == std::string::npos) continue;
    // The text searched for is 13 characters long, so the hex byte starts right after it.
    const std::string byte = line.substr(at + 13);
    if (byte.empty()) continue;
    // The first hex digit tells the two kinds apart: status bytes start with 8 to F, and in ASCII
    // the letters sort after the digits; data bytes start with 0 to 7. So 90, 3C, 64 become "90 3C
    // 64". A data byte with no message before it starts one too, as back() needs a non-empty
    // vector.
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
    // The low four bits of the status byte are the channel: "93 3C 64" goes to 3.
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
  EXPECT_EQ(r.err.find("Track count"), std::string::npos) << "the reader's progress lines stay out";
  const std::vector<std::string> sent = sentMessages(r.out);
  const std::vector<std::string> file = fileMessages(midiFixture("scale.mid"));
  EXPECT_EQ(sent.size(), file.size());
  EXPECT_EQ(byChannel(sent), byChannel(file));
  ASSERT_EQ(byChannel(file).size(), 2u) << "one channel a track";
}

TEST(TambloPlay, ScalesAndCollapsesNotes) {
  // The first note of the scale has velocity 105, and half of that is still above 40, so both the
  // factor and the limit matter. The high tempo shortens the run.
  ChildResult r = runProgram("tamblo-play", {"--virtual", "--packets", "-t", "480", "-a", "0.5",
                                             "--max-amp", "40", "-c", midiFixture("scale.mid")});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::vector<std::string> sent = sentMessages(r.out);
  // With no messages the loop below would check nothing and pass.
  ASSERT_FALSE(sent.empty());
  for (const std::string& message : sent) {
    unsigned status = 0, key = 0, velocity = 0;
    ASSERT_EQ(std::sscanf(message.c_str(), "%x %x %x", &status, &key, &velocity), 3) << message;
    // The mask keeps the top three bits, so note-offs (8x) and note-ons (9x) both give 0x80 and go
    // on to the checks; a control change (Bx) gives 0xA0 and is skipped.
    if ((status & 0xE0) != 0x80) continue;
    // -c puts the notes of both channels on channel 0.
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
  // The beat realigns the performance: with -m 1 it plays on from the next
  // beat, and the status line follows.
  EXPECT_TRUE(program.waitFor("beat 1  tempo 30.0", 20000)) << program.output();
  program.type("q");
  EXPECT_EQ(program.wait(20000), 0) << program.output();
  EXPECT_NE(program.output().find("stopped"), std::string::npos) << program.output();
  // The performance's own lines about beats are not shown.
  EXPECT_EQ(program.output().find("Beat CONSTANT"), std::string::npos) << program.output();
  EXPECT_EQ(program.output().find("Current Tempo"), std::string::npos) << program.output();
}

// The status line shows the tempo being played: the file's, from 120 to 60 a
// minute two beats in, and as -t scales it.
TEST(TambloPlay, TheStatusLineFollowsTheFilesTempo) {
  TempDir dir;
  const std::string csv = dir.file("slowing.csv");
  const std::string file = dir.file("slowing.mid");
  tamblo::test::writeFile(csv,
                          "0, 0, Header, 0, 1, 480\n"
                          "1, 0, Start_track\n"
                          "1, 0, Tempo, 500000\n"
                          "1, 0, Note_on_c, 0, 60, 100\n"
                          "1, 960, Tempo, 1000000\n"
                          "1, 960, Note_off_c, 0, 60, 0\n"
                          "1, 960, Note_on_c, 0, 62, 100\n"
                          "1, 1920, Note_off_c, 0, 62, 0\n"
                          "1, 1930, End_track\n"
                          "0, 0, End_of_file\n");
  ChildResult made = tamblo::test::runInChild([&] {
    execlp("csvmidi", "csvmidi", csv.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  ASSERT_TRUE(made.exitedWith(0)) << made;
  struct Case {
    std::vector<std::string> options;
    const char* first;
    const char* later;
  } cases[] = {{{}, "tempo 120.0", "tempo 60.0"}, {{"-t", "240"}, "tempo 240.0", "tempo 120.0"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--virtual", file});
    PtyProcess program("tamblo-play", args);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.waitFor("beat 0  " + std::string(c.first), 20000)) << program.output();
    EXPECT_TRUE(program.waitFor("beat 2  " + std::string(c.later), 20000)) << program.output();
    EXPECT_EQ(program.wait(20000), 0) << program.output();
  }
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
  // Silence's 2048 note-offs, channel 1 key 0 to channel 16 key 127, then on
  // every channel the sustain pedal up and all notes off.
  const std::vector<std::string> sent = sentMessages(out);
  ASSERT_GE(sent.size(), 2048u + 32u);
  const size_t released = sent.size() - 32;
  EXPECT_EQ(sent[released - 2048], "90 00 00");
  EXPECT_EQ(sent[released - 1], "9F 7F 00");
  for (int channel = 0; channel < 16; ++channel) {
    char sustain[16], allOff[16];
    std::snprintf(sustain, sizeof sustain, "B%X 40 00", channel);
    std::snprintf(allOff, sizeof allOff, "B%X 7B 00", channel);
    EXPECT_EQ(sent[released + 2 * static_cast<size_t>(channel)], sustain) << channel;
    EXPECT_EQ(sent[released + 2 * static_cast<size_t>(channel) + 1], allOff) << channel;
  }
}

// q stops as Ctrl-C does: nothing the file started goes on sounding.
TEST(TambloPlay, QReleasesEveryChannelToo) {
  PtyProcess program("tamblo-play",
                     {"--virtual", "--packets", "-t", "30", midiFixture("scale.mid")});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitFor("port 0  90", 20000)) << program.output();
  program.type("q");
  EXPECT_EQ(program.wait(20000), 0) << program.output();
  const std::vector<std::string> sent = sentMessages(program.output());
  ASSERT_GE(sent.size(), 32u);
  EXPECT_EQ(sent[sent.size() - 32], "B0 40 00");
  EXPECT_EQ(sent[sent.size() - 31], "B0 7B 00");
  EXPECT_EQ(sent.back(), "BF 7B 00");
}
