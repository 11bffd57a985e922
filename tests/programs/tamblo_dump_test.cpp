// tamblo-dump as a user runs it: a real process on the virtual sequencer,
// whose loopback brings back what --play sends, its output read through a
// pipe while it runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LiveProgram.h"
#include "ProgramRunner.h"
#include "TempDir.h"

using tamblo::test::ChildResult;
using tamblo::test::fileMessages;
using tamblo::test::LiveProgram;
using tamblo::test::midiFixture;
using tamblo::test::runInChild;
using tamblo::test::runProgram;
using tamblo::test::TempDir;

namespace {

// Splits at newlines. A newline at the end adds no empty last line, and empty text gives no lines,
// so the size of the result is the number of lines printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) result.push_back(line);
  return result;
}

// A file of Debian's csvmidi, from its rows.
std::string csvFile(const TempDir& dir, const std::string& rows) {
  // The names are fixed, so a second call with the same directory replaces the first file.
  const std::string csv = dir.file("rows.csv");
  const std::string mid = dir.file("rows.mid");
  tamblo::test::writeFile(csv, rows);
  ChildResult r = runInChild([&] {
    // The cast matters because execlp takes variable arguments and needs a real null pointer to
    // end the list. It returns only if csvmidi could not be started; _exit then leaves the child
    // with 127, which the check below reports.
    execlp("csvmidi", "csvmidi", csv.c_str(), mid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and this function
  // must return a path.
  EXPECT_TRUE(r.exitedWith(0)) << r;
  return mid;
}

}  // namespace

TEST(TambloDump, DecodesEachKindOfMessage) {
  TempDir dir;
  // The rows count channels from 0 and the dump from 1, so channel 2 is shown as ch 3. Pitch bends
  // are written from 0 to 16383 and shown less 8192: 0 is -8192, 8192 is 0.
  const std::string file = csvFile(dir,
                                   "0, 0, Header, 0, 1, 480\n"
                                   "1, 0, Start_track\n"
                                   "1, 0, Program_c, 2, 5\n"
                                   "1, 10, Control_c, 2, 7, 100\n"
                                   "1, 20, Pitch_bend_c, 2, 0\n"
                                   "1, 30, Pitch_bend_c, 2, 16383\n"
                                   "1, 40, Pitch_bend_c, 2, 8192\n"
                                   "1, 50, Note_on_c, 9, 61, 90\n"
                                   "1, 60, Note_off_c, 9, 61, 0\n"
                                   "1, 70, Poly_aftertouch_c, 0, 21, 33\n"
                                   "1, 80, Channel_aftertouch_c, 15, 44\n"
                                   "1, 90, Control_c, 0, 64, 127\n"
                                   "1, 100, Control_c, 0, 3, 1\n"
                                   "1, 110, End_track\n"
                                   "0, 0, End_of_file\n");
  ChildResult r = runProgram("tamblo-dump", {"--virtual", "-p", "0", "--play", file, "-d", "2"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::vector<std::string> expected = {
      " 0  ch 3   program 5",
      " 0  ch 3   control 7   (volume)  value 100",
      " 0  ch 3   pitch-bend        -8192",
      " 0  ch 3   pitch-bend        8191",
      " 0  ch 3   pitch-bend        0",
      " 0  ch 10  note-on           C#4  (61)  velocity 90",
      " 0  ch 10  note-off          C#4  (61)  velocity 0",
      " 0  ch 1   key-pressure      A0   (21)  pressure 33",
      " 0  ch 16  channel-pressure  44",
      " 0  ch 1   control 64  (sustain)  value 127",
      " 0  ch 1   control 3    value 1",
  };
  const std::vector<std::string> got = lines(r.out);
  // Stops the test on a wrong count, because the loop below indexes expected by the lines
  // received.
  ASSERT_EQ(got.size(), expected.size()) << r.out;
  double last = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // "%9.3f  " the seconds, then the port and the message.
    ASSERT_GT(got[i].size(), 11u);
    // Nine columns of seconds and two spaces come first, so the port starts at column 11.
    EXPECT_EQ(got[i].substr(11), expected[i]) << got[i];
    const double seconds = std::stod(got[i].substr(0, 9));
    // Equal times are allowed: events close together may round to the same millisecond.
    EXPECT_GE(seconds, last) << got[i];
    last = seconds;
  }
  // The last message is at tick 100, about 0.1 s at 480 ticks a quarter note and the default 120 a
  // minute, so 2.0 leaves ample room.
  EXPECT_LT(last, 2.0);
  EXPECT_NE(r.err.find("tamblo-dump: 11 messages in "), std::string::npos) << r.err;
}

TEST(TambloDump, HexShowsTheBytesOfEveryPort) {
  ChildResult r = runProgram("tamblo-dump",
                             {"--virtual", "--hex", "--play", midiFixture("scale.mid"), "-d", "6"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  std::vector<std::string> bytes;
  for (const std::string& line : lines(r.out)) {
    // Columns 9 to 14 are two spaces, the port in two columns and two spaces, so the bytes start
    // at 15.
    ASSERT_EQ(line.substr(9, 6), "   0  ") << line;  // the loopback of output 0 is input 0
    bytes.push_back(line.substr(15));
  }
  EXPECT_EQ(bytes, fileMessages(midiFixture("scale.mid")));
  // Without -p both input ports are listened to, and the summary names port 1 even though nothing
  // arrived there.
  EXPECT_NE(r.err.find("(port 0: " + std::to_string(bytes.size()) + ", port 1: 0)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

// Each line reaches a pipe as the message arrives, not when the buffer is
// full or the program ends; a signal ends it with 128 + its number and the
// summary.
TEST(TambloDump, WritesEachLineAtOnceIntoAPipeAndEndsOnASignal) {
  for (int signal : {SIGINT, SIGTERM}) {
    // The port is chosen by its name here, where other tests use its number.
    LiveProgram dump("tamblo-dump",
                     {"--virtual", "-p", "Virtual MIDI 0", "--play", midiFixture("scale.mid")});
    ASSERT_TRUE(dump.started());
    std::string line;
    // A line must be in hand before the signal goes out: this proves that it came through the pipe
    // while the program was still running.
    ASSERT_TRUE(dump.readLine(line, 20000)) << dump.err();
    EXPECT_NE(line.find("ch 1   note-on           C4   (60)  velocity 105"), std::string::npos)
        << line;
    dump.signal(signal);
    // SIGINT is 2 and SIGTERM 15, so the statuses are 130 and 143.
    EXPECT_EQ(dump.wait(20000), 128 + signal) << dump.err();
    EXPECT_NE(dump.err().find("tamblo-dump: "), std::string::npos) << dump.err();
  }
}

TEST(TambloDump, AReaderThatGoesAwayEndsIt) {
  LiveProgram dump("tamblo-dump", {"--virtual", "--play", midiFixture("scale.mid")});
  ASSERT_TRUE(dump.started());
  std::string line;
  // Waiting for one line makes sure the dump is already writing when its reader leaves.
  ASSERT_TRUE(dump.readLine(line, 20000)) << dump.err();
  dump.closeOutput();
  // A closed pipe is noticed only at a later write, so the rest of the scale has to be still to
  // come. The status is 128 + 13 = 141, and the broken pipe is not reported as an error.
  EXPECT_EQ(dump.wait(20000), 128 + SIGPIPE) << dump.err();
  EXPECT_EQ(dump.err().find("cannot write"), std::string::npos) << dump.err();
}

TEST(TambloDump, RefusesAnUnknownPort) {
  // Port 0 exists and Keys does not: one unknown entry in the list refuses the whole run.
  ChildResult r = runProgram("tamblo-dump", {"--virtual", "-p", "0,Keys"});
  EXPECT_TRUE(r.exitedWith(2)) << r;
  EXPECT_EQ(r.err,
            "tamblo-dump: --port: no input port 'Keys'; the input ports are:\n"
            "   0: Virtual MIDI 0 (MIDI In)\n"
            "   1: Virtual MIDI 1 (MIDI In)\n\n"
            "usage: tamblo-dump [options]\n(--help lists the options)\n");
}

namespace {

// A note at the start, every system common and real-time message half a
// second in (an escape event carries their bytes), a system exclusive at one
// second and the note's end at 1.25 s.
const char kSystemRows[] =
    "0, 0, Header, 0, 1, 480\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, System_exclusive_packet, 14, 248, 250, 251, 252, 242, 16, 32, 243, 5, 241, 33, "
    "246, 254, 255\n"
    "1, 960, System_exclusive, 3, 67, 16, 247\n"
    "1, 1200, Note_off_c, 0, 60, 0\n"
    "1, 1210, End_track\n"
    "0, 0, End_of_file\n";

// One line of the dump with its port column left out; the text starts at column 15.
struct DumpLine {
  double seconds;
  std::string text;
};

std::vector<DumpLine> dumpLines(const std::string& out) {
  std::vector<DumpLine> result;
  for (const std::string& line : lines(out)) {
    EXPECT_GT(line.size(), 15u) << line;
    // A short line is already reported as a failure above; skipping it keeps stod and substr from
    // throwing on it.
    if (line.size() <= 15) continue;
    result.push_back({std::stod(line.substr(0, 9)), line.substr(15)});
  }
  return result;
}

}  // namespace

TEST(TambloDump, ShowsEverySystemMessageOnItsOwnLine) {
  TempDir dir;
  const std::string file = csvFile(dir, kSystemRows);
  // The 14 bytes of the one escape event must come apart into these ten messages. The data bytes
  // 16, 32 give 16 + 32 * 128 = 4112, and 33 is 0x21, so type 2 and value 1.
  const std::vector<std::string> system = {"clock",
                                           "start",
                                           "continue",
                                           "stop",
                                           "song-position 4112",
                                           "song-select 5",
                                           "mtc-quarter-frame  type 2  value 1",
                                           "tune-request",
                                           "active-sensing",
                                           "reset"};
  for (bool noClockQ : {false, true}) {
    std::vector<std::string> args = {"--virtual", "-p", "0", "--play", file, "-d", "2"};
    if (noClockQ) args.push_back("--no-clock");
    ChildResult r = runProgram("tamblo-dump", args);
    ASSERT_TRUE(r.exitedWith(0)) << r;
    std::vector<std::string> expected = {"ch 1   note-on           C4   (60)  velocity 100"};
    for (const std::string& text : system) {
      // The option hides only clock and active sensing; start, continue and stop still show. That
      // leaves 11 lines of the 13.
      if (noClockQ && (text == "clock" || text == "active-sensing")) continue;
      expected.push_back(text);
    }
    // The row lists 67, 16, 247, which are 43 10 F7; the F0 in front comes from the event itself
    // and makes four bytes.
    expected.push_back("sysex 4 bytes  F0 43 10 F7");
    expected.push_back("ch 1   note-off          C4   (60)  velocity 0");
    const std::vector<DumpLine> got = dumpLines(r.out);
    std::vector<std::string> texts;
    for (const DumpLine& line : got) texts.push_back(line.text);
    EXPECT_EQ(texts, expected) << r.out;
    // The summary counts the messages shown, so those hidden by --no-clock are not in it.
    EXPECT_NE(r.err.find("tamblo-dump: " + std::to_string(expected.size()) + " messages in "),
              std::string::npos)
        << r.err;
  }
}

// The dump's times count from the start of the file it plays: each message
// where the file places it (generous bounds for a loaded machine, never
// early).
TEST(TambloDump, TimesCountFromTheStartOfTheFileItPlays) {
  TempDir dir;
  const std::string file = csvFile(dir, kSystemRows);
  ChildResult r = runProgram("tamblo-dump", {"--virtual", "--play", file, "-d", "2", "-x"});
  ASSERT_TRUE(r.exitedWith(0)) << r;
  const std::vector<DumpLine> got = dumpLines(r.out);
  // One note-on, ten system messages, the system exclusive and the note-off. The indexes below
  // rely on this count.
  ASSERT_EQ(got.size(), 13u) << r.out;
  // At 500000 microseconds a quarter note of 480 ticks, tick 480 falls at 0.5 s, 960 at 1.0 s and
  // 1200 at 1.25 s.
  const double placed[] = {0.0, 0.5, 1.0, 1.25};
  const size_t at[] = {0, 1, 11, 12};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_GE(got[at[i]].seconds, placed[i]) << got[at[i]].text;
    EXPECT_LT(got[at[i]].seconds, placed[i] + 0.12) << got[at[i]].text;
  }
}
