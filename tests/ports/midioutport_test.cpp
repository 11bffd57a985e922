// The MIDI output port on a real virtual sequencer: port selection, the
// shared trace switches and their texts, system exclusive checks, closing,
// the channel offset and the class tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <sstream>

#include "CapturedOut.h"
#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"

using namespace tamblo::test;

namespace {

// The tests that keep the fixture's device see three outputs: 0 is a MIDI port, 1 and 2 are
// synthesizers.
class MidiOutPortTest : public SequencerFixture {
 protected:
  void TearDown() override {
    // A one-byte trace leaves std::cout in hexadecimal, and the stream is shared by every test in
    // the process, so decimal is restored here before the base class cleans up.
    std::cout << std::dec;
    SequencerFixture::TearDown();
  }
};

TEST_F(MidiOutPortTest, NoteOnToAMidiPortIsThreePacketsAndItsTrace) {
  MidiOutPort_linux out;
  EXPECT_EQ(out.getPort(), 0);
  // setTrace returns the value it replaces, so 0 also shows that tracing starts switched off.
  EXPECT_EQ(out.setTrace(1), 0);
  CapturedOut capture;
  EXPECT_EQ(out.rawsend(0x90, 60, 100), 1);
  EXPECT_EQ(capture.text(), "(90:60,100)");
  // A MIDI port takes one 4-byte packet per MIDI byte: the type 5, the byte, the device number and
  // a zero.
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0x90, 0, 0}, {5, 60, 0, 0}, {5, 100, 0, 0}}));
}

// The command is traced in hexadecimal and the data in decimal. Arguments are cut to their low 8
// bits first: 0x1B0 becomes b0 and 0x107 becomes 7. The array forms print the word "array" in
// place of their bytes.
TEST_F(MidiOutPortTest, TraceTextsForEveryFormOfSend) {
  const struct {
    const char* what;
    int port;
    std::function<int(MidiOutPort_linux&)> send;
    int accepted;
    const char* text;
  } cases[] = {
      {"two bytes", 0, [](MidiOutPort_linux& o) { return o.rawsend(0xC0, 5); }, 1, "(c0:5)"},
      {"three bytes, truncated to 8 bits", 0,
       [](MidiOutPort_linux& o) { return o.rawsend(0x1B0, 0x107, 127); }, 1, "(b0:7,127)"},
      {"array", 0,
       [](MidiOutPort_linux& o) {
         const unsigned char b[] = {0x80, 1, 2};
         return o.rawsend(b, 3);
       },
       1, "(array)"},
      {"sysex", 0,
       [](MidiOutPort_linux& o) {
         const unsigned char b[] = {0xF0, 0x43, 0x10, 0xF7};
         return o.sysex(b, 4);
       },
       1, "(array)"},
      {"program change to a synthesizer", 1,
       [](MidiOutPort_linux& o) { return o.rawsend(0xC0, 5); }, 1, "(c0:5)"},
      {"note on to a synthesizer", 2, [](MidiOutPort_linux& o) { return o.rawsend(0x91, 60, 100); },
       1, "(91:60,100)"},
  };
  for (const auto& c : cases) {
    // Each case makes its own port object, since the cases go to different ports: 0 for MIDI, 1
    // and 2 for the synthesizers.
    MidiOutPort_linux out(c.port, 1);
    out.setTrace(1);
    CapturedOut capture;
    EXPECT_EQ(c.send(out), c.accepted) << c.what;
    EXPECT_EQ(capture.text(), c.text) << c.what;
    out.setTrace(0);
  }
}

TEST_F(MidiOutPortTest, FailedSendsAreTracedWithAnX) {
  MidiOutPort_linux out;
  out.setTrace(1);
  // Closing the device makes each send below return 0, while the trace switch stays on and still
  // reports the attempt.
  out.closeAll();
  // The array starts with F0 so that sysex() gets past its check of the first byte; otherwise it
  // would end the process instead of returning 0.
  const unsigned char bytes[] = {0xF0, 0xF7};
  CapturedOut capture;
  EXPECT_EQ(out.rawsend(0x90, 60), 0);
  EXPECT_EQ(out.rawsend(0x90, 60, 0), 0);
  EXPECT_EQ(out.rawsend(bytes, 2), 0);
  EXPECT_EQ(out.sysex(bytes, 2), 0);
  // The X replaces the colon after the command, and stands on both sides of "array".
  EXPECT_EQ(capture.text(), "(90X60)(90X60,0)(XarrayX)(XarrayX)");
}

TEST_F(MidiOutPortTest, OneByteTraceLeavesTheStreamInHexadecimal) {
  MidiOutPort_linux out;
  out.setTrace(1);
  CapturedOut capture;
  EXPECT_EQ(out.rawsend(0xFE), 1);
  // 255 printed as "ff" proves that the stream's base was left changed, which TearDown has to
  // undo.
  std::cout << 255;
  EXPECT_EQ(capture.text(), "(fe)ff");
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0xFE, 0, 0}}));
}

// The trace is the library's own text: flags the program left on the
// stream change neither its digits nor its spacing.
TEST_F(MidiOutPortTest, TheTraceKeepsItsFormatWhateverFlagsTheStreamHas) {
  MidiOutPort_linux out;
  out.setTrace(1);
  const unsigned char array[] = {0xF8, 0xFA};
  CapturedOut capture;
  // flags() covers the base, sign and case settings but not the width or the fill character, so
  // those two are reset separately at the end.
  const auto flags = std::cout.flags();
  // If these settings leaked into the trace, the first text would show 0XC0 and +5, padded with
  // asterisks, instead of c0 and 5.
  std::cout << std::uppercase << std::showbase << std::showpos << std::setfill('*');
  // A field width lasts until the next formatted output uses it up, so it is set anew before each
  // send.
  std::cout << std::setw(12);
  out.rawsend(0xC0, 5);
  std::cout << std::setw(12);
  out.rawsend(0x90, 60, 100);
  std::cout << std::setw(12);
  out.rawsend(0xFE);
  std::cout << std::setw(12);
  out.rawsend(array, 2);
  std::cout.flags(flags);
  std::cout.width(0);
  std::cout.fill(' ');
  EXPECT_EQ(capture.text(), "(c0:5)(90:60,100)(fe)(array)");
}

// Port 2 is the second synthesizer, hence device number 1 in the second byte. The status is split
// into command and channel, 0x93 giving 0x90 and 3; the leading 0x93 and 0x92 are packet types,
// not the status. The bend bytes 0x00 and 0x40 combine to 0x40 * 128 = 8192 = 0x2000, stored low
// byte first as 0x00, 0x20.
TEST_F(MidiOutPortTest, SynthesizerPortGetsTheCollectedPacket) {
  MidiOutPort_linux out(2, 1);
  EXPECT_EQ(out.rawsend(0x93, 60, 100), 1);
  EXPECT_EQ(out.rawsend(0xE2, 0x00, 0x40), 1);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0x93, 1, 0x90, 3, 60, 100, 0, 0},
                                               {0x92, 1, 0xE0, 2, 0, 0, 0x00, 0x20}}));
}

TEST_F(MidiOutPortTest, SysexGoesOutByteForByteWithoutLookingPastTheFirst) {
  MidiOutPort_linux out;
  const unsigned char bytes[] = {0xF0, 0x90, 0x7F};  // no closing F7, a status inside
  EXPECT_EQ(out.sysex(bytes, 3), 1);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0xF0, 0, 0}, {5, 0x90, 0, 0}, {5, 0x7F, 0, 0}}));
}

// Port -1 in the constructor makes an object with no port. Its sends return 0 without a trace, and
// its trace calls answer -1.
TEST_F(MidiOutPortTest, AnObjectWithoutAPortSendsNothing) {
  MidiOutPort_linux out(-1, 1);
  EXPECT_EQ(out.getPort(), -1);
  EXPECT_STREQ(out.getName(), "null");
  EXPECT_EQ(out.getTrace(), -1);
  EXPECT_EQ(out.setTrace(1), -1);
  out.toggleTrace();
  // The table is read directly because the object's own getTrace() answers -1 and could not show a
  // change to port 0.
  EXPECT_EQ(MidiOutPort_linux::trace[0], 0) << "nothing was switched";
  // A valid first byte is needed even here: sysex() checks it before it looks at the port, and a
  // bad one ends the process.
  const unsigned char bytes[] = {0xF0, 0xF7};
  CapturedOut capture;
  EXPECT_EQ(out.rawsend(0x90), 0);
  EXPECT_EQ(out.rawsend(0x90, 1), 0);
  EXPECT_EQ(out.rawsend(0x90, 1, 2), 0);
  EXPECT_EQ(out.rawsend(bytes, 2), 0);
  EXPECT_EQ(out.sysex(bytes, 2), 0);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(seq->packetCount(), 0);
}

TEST_F(MidiOutPortTest, TraceSwitchIsSharedByTheObjectsOfAPort) {
  MidiOutPort_linux a(1, 1);
  MidiOutPort_linux b(1, 1);
  MidiOutPort_linux other(0, 1);
  EXPECT_EQ(a.setTrace(1), 0);
  // The return value is the old setting, 1. The new one is stored as 1 rather than 5, as b sees
  // next.
  EXPECT_EQ(a.setTrace(5), 1);
  EXPECT_EQ(b.getTrace(), 1);
  b.toggleTrace();
  EXPECT_EQ(a.getTrace(), 0);
  a.toggleTrace();
  EXPECT_EQ(b.getTrace(), 1);
  EXPECT_EQ(other.getTrace(), 0);
}

TEST_F(MidiOutPortTest, SetPortKeepsThePortForMinusOneAndCountsObjectsPerPort) {
  MidiOutPort_linux a(2, 1);
  // On an object that has a port, setPort(-1) changes nothing. Assigning from an object without a
  // port, in the next test, does take the port away.
  a.setPort(-1);
  EXPECT_EQ(a.getPort(), 2);
  EXPECT_STREQ(a.getName(), "Test Wave (Wavetable)");
  EXPECT_STREQ(MidiOutPort_linux::getName(0), "Test MIDI (MIDI Out)");
  EXPECT_EQ(MidiOutPort_linux::getNumPorts(), 3);
  {
    MidiOutPort_linux b(2, 0);
    MidiOutPort_linux copy(b);
    EXPECT_EQ(copy.getPort(), 2);
    // The copy counts as well: a, b and copy make three on port 2.
    EXPECT_EQ(MidiOutPort_linux::portObjectCount[2], 3);
    b.setPort(0);
    // Moving b lowers the count of its old port from 3 to 2 and raises that of port 0 to 1; the
    // number of objects stays 3.
    EXPECT_EQ(MidiOutPort_linux::portObjectCount[2], 2);
    EXPECT_EQ(MidiOutPort_linux::portObjectCount[0], 1);
    EXPECT_EQ(MidiOutPort_linux::objectCount, 3);
  }
  // Kept by setPort only: destroyed objects still count.
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[2], 2);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[0], 1);
  // Unlike the counts per port, objectCount is lowered by destruction: b and copy are gone, so a
  // alone remains.
  EXPECT_EQ(MidiOutPort_linux::objectCount, 1);
}

TEST_F(MidiOutPortTest, AssignmentMovesTheObjectToTheOtherPort) {
  MidiOutPort_linux a(1, 1);
  MidiOutPort_linux b(2, 1);
  MidiOutPort_linux none(-1, 1);
  // Assignment moves the counts too: port 1 drops from 1 to 0 and port 2 rises from 1 to 2.
  a = b;
  EXPECT_EQ(a.getPort(), 2);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[1], 0);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[2], 2);
  b = none;
  EXPECT_EQ(b.getPort(), -1);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[2], 1);
  // Assigning an object to itself must leave the count of its port at 1.
  a = a;
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[2], 1);
}

TEST_F(MidiOutPortTest, ClassTablesLiveFromTheFirstObjectToTheLast) {
  EXPECT_EQ(MidiOutPort_linux::trace, nullptr);
  {
    MidiOutPort_linux out;
    EXPECT_EQ(MidiOutPort_linux::numDevices, 3);
    ASSERT_NE(MidiOutPort_linux::trace, nullptr);
    // Switched on so that the check at the end can tell new tables from ones carried over.
    out.setTrace(1);
  }
  EXPECT_EQ(MidiOutPort_linux::trace, nullptr);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount, nullptr);
  // The last output object closes the device as well as freeing the tables.
  EXPECT_EQ(Sequencer_linux::is_open(), 0);
  MidiOutPort_linux again;
  EXPECT_EQ(again.getTrace(), 0) << "a new first object starts with fresh tables";
}

// Moves the library to a device with other ports and reads its database anew.
void switchDevice(VirtualSequencer& device) {
  // The order matters: the old device is let go, the new one is in place before open() looks for
  // it, and the database is then read from the device just opened.
  Sequencer_linux::close();
  device.install();
  Sequencer_linux::open();
  Sequencer_linux::rebuildInfoDatabase();
}

// The ports are numbered MIDI first: M0 is 0, M1 is 1, S0 is 2 and S1 is 3.
VirtualSequencer::Config twoMidiTwoSynths() {
  VirtualSequencer::Config config;
  config.midiPorts = {"M0", "M1"};
  config.synths = {{"S0", 1, 0}, {"S1", 1, 0}};
  return config;
}

TEST_F(MidiOutPortTest, PortsOfARebuiltDatabaseCanBeChosenWithTheirOwnSwitches) {
  // Declared before the port object, so it is destroyed after it and the device outlives its user.
  VirtualSequencer bigger(twoMidiTwoSynths());
  MidiOutPort_linux out(1, 1);
  out.setTrace(1);
  switchDevice(bigger);
  ASSERT_EQ(MidiOutPort_linux::getNumPorts(), 4);
  // Port 3 did not exist when the tables were made for three ports, so choosing it requires tables
  // that cover the new database.
  out.setPort(3);
  EXPECT_EQ(out.getPort(), 3);
  EXPECT_STREQ(out.getName(), "S1 (Wavetable)");
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[1], 0);
  EXPECT_EQ(MidiOutPort_linux::portObjectCount[3], 1);
  EXPECT_EQ(out.getTrace(), 0) << "a new port starts with its switch off";
  out.setPort(1);
  EXPECT_EQ(out.getTrace(), 1) << "switches set before the rebuild are kept";
  {
    CapturedOut capture;
    EXPECT_EQ(out.rawsend(0xC2, 9), 1);
    EXPECT_EQ(capture.text(), "(c2:9)");
  }
  EXPECT_EQ(takePackets(), std::vector<Bytes>{});
  // Port 1 was a synthesizer on the old device and is the MIDI port M1 on this one, so the bytes
  // go out in MIDI packets with device number 1.
  EXPECT_EQ(packetBytes(bigger.packets()), (std::vector<Bytes>{{5, 0xC2, 1, 0}, {5, 9, 1, 0}}));
  out.setTrace(0);
}

TEST_F(MidiOutPortTest, APortOutsideTheTablesHasNoTraceSwitch) {
  VirtualSequencer smaller(VirtualSequencer::Config{{"Only"}, {}, false});
  // The child keeps the forced teardown of the class tables away from the other tests.
  auto result = inChild([&] {
    MidiOutPort_linux out(2, 1);
    out.setTrace(1);
    MidiOutPort_linux::deinitialize();  // the tables are gone, the object stays
    std::cout << out.getTrace() << out.setTrace(1) << ";";
    out.toggleTrace();
    out.open();
    // The send is accepted and prints just its 1: tracing was switched on earlier, but there is no
    // table left to hold the switch.
    std::cout << out.rawsend(0x90, 60, 100) << ";";
    switchDevice(smaller);
    MidiOutPort_linux::initialize();  // tables for one port, the object on port 2
    // The new tables cover port 0 alone while the object is still on port 2, so both calls answer
    // -1 again.
    std::cout << out.getTrace() << out.setTrace(1) << ";";
    out.toggleTrace();
    // Port 0 lies inside the tables, so the object has a switch once more, and it is off.
    out.setPort(0);
    std::cout << out.getTrace();
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "-1-1;1;-1-1;0");
  EXPECT_EQ(result.err, "");
}

TEST_F(MidiOutPortTest, CloseOfOneObjectKeepsTheDeviceCloseAllClosesIt) {
  MidiOutPort_linux a;
  MidiOutPort_linux b(1, 1);
  // close() and setPortStatus(0) on one object leave the device open for the others; closeAll()
  // below closes it for every object at once.
  a.close();
  EXPECT_EQ(b.getPortStatus(), 1);
  a.setPortStatus(0);
  EXPECT_EQ(b.getPortStatus(), 1);
  b.closeAll();
  EXPECT_EQ(a.getPortStatus(), 0);
  EXPECT_EQ(seq->openCount(), 0);
  // Opening through either object reopens the shared device, so b reports it open too.
  EXPECT_EQ(a.open(), 1);
  EXPECT_EQ(b.getPortStatus(), 1);
}

TEST_F(MidiOutPortTest, LastOutputObjectClosesTheDeviceForOtherUsers) {
  Sequencer_linux otherUser;  // stands for an input port sharing the device
  {
    MidiOutPort_linux out;
    EXPECT_EQ(Sequencer_linux::is_open(), 1);
  }
  // The device is closed although otherUser still lives; what that object keeps alive is the port
  // database.
  EXPECT_EQ(Sequencer_linux::is_open(), 0);
  EXPECT_EQ(Sequencer_linux::getNumOutputs(), 3) << "the database stays while a user lives";
}

TEST_F(MidiOutPortTest, ChannelOffsetIsSharedAndNeverChangesTheBytes) {
  MidiOutPort_linux a;
  MidiOutPort_linux b(1, 1);
  a.setChannelOffset(1);
  EXPECT_EQ(b.getChannelOffset(), 1);
  // The offset is 1 at this point, yet the status goes out as 0x90 and not as 0x91.
  a.rawsend(0x90, 60, 100);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0x90, 0, 0}, {5, 60, 0, 0}, {5, 100, 0, 0}}));
  b.setChannelOffset(0);
  EXPECT_EQ(a.getChannelOffset(), 0);
}

// Both texts are compared for each case, so an empty one means that stream must stay silent.
struct FatalCase {
  const char* what;
  std::function<void()> body;
  std::string out;
  std::string err;
};

// Each body ends its process, so each runs in a child of its own and must exit with status 1. Port
// number and object count errors go to standard error, channel offset and sysex errors to standard
// output.
TEST_F(MidiOutPortTest, FatalChecksWriteTheirMessageOnTheirStream) {
  const FatalCase cases[] = {
      {"port past the end", [] { MidiOutPort_linux out(3, 1); }, "",
       "Error: maximum port number is: 2, but you tried to access port: 3\n"},
      {"setPort(getNumPorts())",
       [] {
         MidiOutPort_linux out;
         // Ports are numbered from 0, so with three ports the count itself, 3, is the first number
         // past the end.
         out.setPort(MidiOutPort_linux::getNumPorts());
       },
       "", "Error: maximum port number is: 2, but you tried to access port: 3\n"},
      {"negative port", [] { MidiOutPort_linux(0, 0).setPort(-2); }, "",
       "Error: maximum port number is: 2, but you tried to access port: -2\n"},
      {"channel offset 2", [] { MidiOutPort_linux().setChannelOffset(2); },
       "Error:  Channel offset can be only 0 or 1.\n", ""},
      {"empty sysex",
       [] {
         // The array holds a valid F0, but the length of 0 alone makes the message invalid.
         const unsigned char b[] = {0xF0};
         MidiOutPort_linux().sysex(b, 0);
       },
       "Error: invalid sysex message\n", ""},
      {"sysex starting with F7",
       [] {
         const unsigned char b[] = {0xF7, 0x01};
         MidiOutPort_linux().sysex(b, 2);
       },
       "Error: invalid sysex message\n", ""},
      {"sysex on an object without a port",
       [] {
         // The first byte is not F0, so the process ends, although an object without a port would
         // have sent nothing anyway.
         const unsigned char b[] = {0x90};
         MidiOutPort_linux(-1, 0).sysex(b, 1);
       },
       "Error: invalid sysex message\n", ""},
      {"object count below zero",
       [] {
         auto* out = new MidiOutPort_linux;
         // Forcing the count to 0 while one object lives makes its destruction take the count to
         // -1, which is the value in the message.
         MidiOutPort_linux::objectCount = 0;
         delete out;
       },
       "", "Error: bad MidiOutPort object count!: -1\n"},
      {"synthesizer collector through rawsend",
       [] {
         MidiOutPort_linux out(1, 1);
         out.rawsend(0xC1, 5);
         // The program change before it is complete, so the collector expects a command byte here
         // and does not take 5 as running status.
         out.rawsend(5);
       },
       "", "Error: MIDI output byte: 5 is not a command byte.\n"},
  };
  for (const FatalCase& c : cases) {
    auto result = inChild(c.body);
    EXPECT_TRUE(result.exitedWith(1)) << c.what << "\n" << result;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
  }
}

class NoOutputTest : public SequencerFixture {
 protected:
  // An empty configuration has neither MIDI ports nor synthesizers, so the highest port number
  // becomes -1.
  VirtualSequencer::Config config() override { return {}; }
};

TEST_F(NoOutputTest, WithoutOutputPortsTheDefaultObjectWarnsThenEnds) {
  auto result = inChild([] { MidiOutPort_linux out; });
  EXPECT_TRUE(endedFatally(result, Stream::Err,
                           "Warning: no MIDI output devices\n"
                           "Error: maximum port number is: -1, but you tried to access port: 0\n"));

  auto portless = inChild([] {
    MidiOutPort_linux out(-1, 1);
    // Prints "01": the send is refused with 0, and the comparison gives 1 because no tables are
    // made when there are no ports.
    std::cout << out.rawsend(0x90, 1, 2) << (MidiOutPort_linux::trace == nullptr);
  });
  EXPECT_TRUE(portless.exitedWith(0)) << portless;
  EXPECT_EQ(portless.out, "01");
}

TEST_F(NoOutputTest, AnObjectMadeWithoutPortsCanTakeOneAfterARebuild) {
  VirtualSequencer withPorts(oneMidiTwoSynths());
  auto result = inChild([&] {
    MidiOutPort_linux out(-1, 1);
    switchDevice(withPorts);
    // The object began without ports or tables, so choosing a port has to provide the tables
    // before setTrace(1) can take effect.
    out.setPort(2);
    out.setTrace(1);
    std::cout << out.rawsend(0x90, 60, 100);
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.err, "Warning: no MIDI output devices\n");
  // The trace comes before the 1 because rawsend() runs, and prints, before its result is written.
  EXPECT_EQ(result.out, "(90:60,100)1");
}

TEST(MidiOutPortWithoutDevice, FirstPortObjectEndsWithCannotOpenOnStandardOutput) {
  // A machine with a real device would open it, and the expected failure could not happen.
  if (access("/dev/sequencer", F_OK) == 0) {
    GTEST_SKIP() << "this machine has a /dev/sequencer";
  }
  auto result = runInChild([] {
    // Without this variable the library falls back to /dev/sequencer, the name in the expected
    // message. It is unset in the child, so the tests' own environment keeps it.
    unsetenv("TAMBLO_SEQUENCER");
    MidiOutPort_linux out;
  });
  EXPECT_TRUE(endedFatally(result, Stream::Out, "Error: cannot open /dev/sequencer\n"));
}

}  // namespace
