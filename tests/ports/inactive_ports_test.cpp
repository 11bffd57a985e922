// The inactive ports: fixed port counts, open flags per port, trace switches
// per object, queues that only the application fills, and no device at all.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "MidiInPort_linux.h"
#include "MidiInPort_unsupported.h"
#include "MidiOutPort_unsupported.h"
#include "Sequencer_linux.h"

using namespace tamblo::test;

namespace {

// Swaps the buffer behind std::cout for a string's while the object lives; the destructor puts the
// old one back, so a test that returns early leaves std::cout usable. Only the buffer is swapped:
// format flags set on std::cout meanwhile outlast the capture.
class CoutCapture {
 public:
  CoutCapture() : saved(std::cout.rdbuf(text.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved); }
  std::string str() const { return text.str(); }

 private:
  // Declared before saved, whose initializer already takes this stream's buffer: members are built
  // in the order of declaration.
  std::ostringstream text;
  std::streambuf* saved;
};

// The body is expected to end its process, so it runs in a child and the parent judges what came
// out; the newline is added here, so callers pass the bare message.
void expectFatalOnStdout(const std::function<void()>& body, const std::string& message) {
  ChildResult r = runInChild(body);
  EXPECT_TRUE(endedFatally(r, Stream::Out, message + "\n"));
}

TEST(InactivePorts, PortCountsAndRefusedPorts) {
  MidiInPort_unsupported in;
  MidiOutPort_unsupported out;
  // Nine inputs are numbered 0 to 8, so the messages below name 8 as the maximum and port 9 is the
  // first one refused.
  EXPECT_EQ(MidiInPort_unsupported::getNumPorts(), 9);
  EXPECT_EQ(MidiOutPort_unsupported::getNumPorts(), 16);
  EXPECT_EQ(in.getPort(), 0);
  EXPECT_EQ(out.getPort(), 0);
  const struct {
    const char* what;
    std::function<void()> body;
    const char* message;
  } rows[] = {
      {"input -1", [] { MidiInPort_unsupported bad(-1, 0); },
       "Error: maximum port number is: 8, but you tried to access port: -1"},
      {"input 9", [] { MidiInPort_unsupported bad(9, 0); },
       "Error: maximum port number is: 8, but you tried to access port: 9"},
      {"output 16", [] { MidiOutPort_unsupported bad(16, 1); },
       "Error: maximum port number is: 15, but you tried to access port: 16"},
      {"output setPort(-1)", [] { MidiOutPort_unsupported(3, 0).setPort(-1); },
       "Error: maximum port number is: 15, but you tried to access port: -1"},
  };
  // Each body builds its bad port only inside the child, so the parent survives to run the next
  // row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    expectFatalOnStderr(row.body, row.message);
  }
  // Children change only their own memory, so these two read what in and out did in this process.
  EXPECT_EQ(Sequencer_linux::is_open(), 0) << "an inactive port touched the device";
  EXPECT_EQ(Sequencer_linux::initialized, 0);
}

TEST(InactivePorts, OpenFlagsArePerPort) {
  MidiOutPort_unsupported out(15, 1);
  // Opened with 0 on a port that is already open: the zero leaves the flag alone, so this object
  // reports open as well.
  MidiOutPort_unsupported same(15, 0);
  MidiOutPort_unsupported other(14, 0);
  EXPECT_EQ(out.getPortStatus(), 1);
  EXPECT_EQ(same.getPortStatus(), 1);
  EXPECT_EQ(other.getPortStatus(), 0);
  out.close();
  EXPECT_EQ(same.getPortStatus(), 0);
  // Nonzero values are stored as 1, so 7 reads back as 1.
  other.setPortStatus(7);
  EXPECT_EQ(other.getPortStatus(), 1);
  EXPECT_EQ(out.open(), 1);
  // Called on port 15 but closes port 14 too: with flags of 0 or 1, the sum is 0 only if both are
  // closed.
  out.closeAll();
  EXPECT_EQ(out.getPortStatus() + other.getPortStatus(), 0);

  MidiInPort_unsupported in(8, 1);
  EXPECT_EQ(in.getPortStatus(), 1);
  in.close();
  EXPECT_EQ(in.getPortStatus(), 0);
  in.setPortStatus(1);
  EXPECT_EQ(in.getPortStatus(), 1);
}

TEST(InactivePorts, OutputTraceShowsThreeByteSendsOnly) {
  MidiOutPort_unsupported out(3, 1);
  MidiOutPort_unsupported sameAsOut(3, 1);
  EXPECT_EQ(out.setTrace(1), 0);
  EXPECT_EQ(sameAsOut.getTrace(), 0) << "trace switches are per object";
  const unsigned char bytes[] = {0xF0, 0x01, 0xF7};
  CoutCapture capture;
  // A trace that took its format from the stream would print 0X90; the expected text has a bare
  // hexadecimal 90 followed by decimal data bytes.
  std::cout << std::uppercase << std::showbase;
  EXPECT_EQ(out.rawsend(0x90, 60, 100), 1);
  // From here on nothing may be added to the text: shorter sends, byte arrays, an empty sysex, and
  // a three-byte send from the object whose own trace is off. Each still reports success with 1.
  EXPECT_EQ(out.rawsend(0xC0, 5), 1);
  EXPECT_EQ(out.rawsend(0xFE), 1);
  EXPECT_EQ(out.rawsend(bytes, 3), 1);
  EXPECT_EQ(out.sysex(bytes, 0), 1);
  EXPECT_EQ(sameAsOut.rawsend(0x80, 60, 0), 1);
  // The capture gives back only the buffer, so the flags are cleared by hand.
  std::cout << std::nouppercase << std::noshowbase;
  EXPECT_EQ(capture.str(), "{90:60,100}");
  out.toggleTrace();
  EXPECT_EQ(out.getTrace(), 0);
}

TEST(InactivePorts, OutputNameIsOneBufferForAll) {
  MidiOutPort_unsupported one(1, 0);
  MidiOutPort_unsupported two(2, 0);
  // Copied into a string at once, since the next getName call overwrites the text.
  std::string first = one.getName();
  const char* second = two.getName();
  EXPECT_EQ(first, "Inactive MIDI output test port #1");
  EXPECT_STREQ(second, "Inactive MIDI output test port #2");
  // Compares the two addresses, not the characters.
  EXPECT_EQ(one.getName(), second) << "the same buffer serves every call";
}

TEST(InactivePorts, TheLostCountCountsOverwrittenInserts) {
  MidiInPort_unsupported in(0, 1);
  MidiInPort_unsupported elsewhere(1, 1);
  in.setBufferSize(4);
  // With four slots, messages 6 to 9 stay and 0 to 5 are overwritten: six lost, and the oldest one
  // left carries 6.
  for (int i = 0; i < 10; ++i) in.insert(MidiMessage(0x90, i, 1, 0));
  EXPECT_EQ(in.getLostCount(), 6);
  EXPECT_EQ(in.extract().getP1(), 6);
  EXPECT_EQ(elsewhere.getLostCount(), 0);
}

TEST(InactivePorts, InputDeliversOnlyWhatTheApplicationInserts) {
  MidiInPort_unsupported in(4, 1);
  MidiInPort_unsupported elsewhere(5, 1);
  EXPECT_STREQ(in.getName(), "none");
  EXPECT_STREQ(MidiInPort_unsupported::getName(2), "none");
  EXPECT_EQ(in.getCount(), 0);
  // Pausing does not hold back insert: the message put in while paused is in the count of 2 below.
  in.pause();
  in.insert(MidiMessage(0x90, 60, 100, 5));
  in.unpause();
  in.insert(MidiMessage(0x80, 60, 0, 6));
  EXPECT_EQ(in.getCount(), 2);
  EXPECT_EQ(elsewhere.getCount(), 0);
  // message(0) looks at the newest entry, while extract removes the oldest.
  EXPECT_EQ(in.message(0).time, 6u);
  EXPECT_EQ(in.extract().time, 5u);
  // One message is still queued here; changing the size discards it. Three inserts into two slots
  // then push out time 1, so time 2 comes first.
  in.setBufferSize(2);
  EXPECT_EQ(in.getCount(), 0);
  for (int t = 1; t <= 3; ++t) in.insert(MidiMessage(0x90, t, 1, t));
  EXPECT_EQ(in.getCount(), 2);
  EXPECT_EQ(in.extract().time, 2u);
  expectFatalOnStderr([] { MidiInPort_unsupported(0, 0).extract(); },
                      "Error: no elements in buffer to extract.");
}

// A monitor written for the active ports builds against these as well.
template <class InPort>
bool monitorSystemMessages(bool deliver) {
  InPort::setSystemMessages(deliver);
  return InPort::getSystemMessages();
}

// Nothing arrives here to be filtered: the switch is kept for the class,
// while objects come and go, and what the application inserts is queued
// either way.
TEST(InactivePorts, TheSystemMessageSwitchIsKeptAndFiltersNothing) {
  EXPECT_FALSE(MidiInPort_unsupported::getSystemMessages()) << "off unless set";
  // Set while no object of the class exists, then read with one alive and again after it is gone.
  EXPECT_TRUE(monitorSystemMessages<MidiInPort_unsupported>(true));
  {
    MidiInPort_unsupported in(6, 1);
    EXPECT_TRUE(MidiInPort_unsupported::getSystemMessages());
  }
  EXPECT_TRUE(MidiInPort_unsupported::getSystemMessages()) << "the class tables went, not it";
  EXPECT_FALSE(MidiInPort_linux::getSystemMessages()) << "the active ports have their own";
  EXPECT_FALSE(monitorSystemMessages<MidiInPort_unsupported>(false));
  MidiInPort_unsupported in(6, 1);
  in.insert(MidiMessage(0xF8, 0, 0, 1));
  in.insert(MidiMessage(0xFE, 0, 0, 2));
  // Has to stop the test on failure, because extract on an empty queue ends the process.
  ASSERT_EQ(in.getCount(), 2);
  EXPECT_EQ(in.extract().getP0(), 0xF8);
  EXPECT_EQ(in.extract().getP0(), 0xFE);
  EXPECT_TRUE(monitorSystemMessages<MidiInPort_linux>(true));
  EXPECT_FALSE(MidiInPort_unsupported::getSystemMessages());
  // The switch belongs to the class and would stay on for later tests in this process.
  MidiInPort_linux::setSystemMessages(false);
}

TEST(InactivePorts, InputTraceIsPerObject) {
  MidiInPort_unsupported a(0, 0);
  MidiInPort_unsupported b(0, 0);
  // Returns 0 although the switch is now on, so the result is not the new value; the 5 is kept as
  // 1.
  EXPECT_EQ(a.setTrace(5), 0);
  EXPECT_EQ(a.getTrace(), 1);
  EXPECT_EQ(b.getTrace(), 0);
  b.toggleTrace();
  EXPECT_EQ(b.getTrace(), 1);
}

TEST(InactivePorts, ChannelOffsetIsSharedAndChecked) {
  MidiInPort_unsupported in;
  MidiInPort_unsupported in2;
  MidiOutPort_unsupported out;
  in.setChannelOffset(1);
  EXPECT_EQ(in2.getChannelOffset(), 1);
  // Input objects share one offset, but the output class does not see it.
  EXPECT_EQ(out.getChannelOffset(), 0);
  in.setChannelOffset(0);
  // 2 and -1 are the nearest values outside the accepted range on either side.
  expectFatalOnStdout([] { MidiOutPort_unsupported().setChannelOffset(2); },
                      "Error:  Channel offset can be only 0 or 1.");
  expectFatalOnStdout([] { MidiInPort_unsupported().setChannelOffset(-1); },
                      "Error:  Channel offset can be only 0 or 1.");
}

// Kept by setPort only: a destroyed object still counts, while the tables
// last (another object of the class keeps them).
TEST(InactivePorts, DestructionDoesNotLowerThePortObjectCount) {
  // These two outlive the inner block, so the object counts stay above zero and the tables can
  // still be read after it.
  MidiInPort_unsupported in(1, 0);
  MidiOutPort_unsupported out(1, 0);
  {
    MidiInPort_unsupported otherIn(3, 0);
    MidiOutPort_unsupported otherOut(3, 0);
    // Moves one count from port 3 to port 1, giving 0 and 2. The 2 remains after otherIn is
    // destroyed, just as otherOut leaves its 1 on port 3.
    otherIn.setPort(1);
    EXPECT_EQ(MidiInPort_unsupported::portObjectCount[3], 0) << "setPort lowers the old port";
  }
  EXPECT_EQ(MidiInPort_unsupported::portObjectCount[1], 2);
  EXPECT_EQ(MidiOutPort_unsupported::portObjectCount[1], 1);
  EXPECT_EQ(MidiOutPort_unsupported::portObjectCount[3], 1);
}

TEST(InactivePorts, ClassTablesComeAndGoWithTheObjects) {
  {
    MidiInPort_unsupported in(2, 1);
    // A copy has to be counted like any other object: both destructors lower objectCount, and a
    // count below zero ends the process.
    MidiInPort_unsupported copy(in);
    EXPECT_EQ(MidiInPort_unsupported::objectCount, 2);
    EXPECT_EQ(MidiInPort_unsupported::portObjectCount[2], 2);
    EXPECT_NE(MidiInPort_unsupported::sysexBuffers, nullptr);
  }
  EXPECT_EQ(MidiInPort_unsupported::objectCount, 0);
  EXPECT_EQ(MidiInPort_unsupported::sysexBuffers, nullptr);
  EXPECT_EQ(MidiInPort_unsupported::openQ, nullptr);
  {
    MidiOutPort_unsupported out(2, 1);
    EXPECT_EQ(MidiOutPort_unsupported::portObjectCount[2], 1);
  }
  EXPECT_EQ(MidiOutPort_unsupported::openQ, nullptr);
  // The previous object opened port 2, but its flag went with the table, so the new table knows
  // nothing of it.
  MidiOutPort_unsupported again(2, 0);
  EXPECT_EQ(again.getPortStatus(), 0) << "ports start closed";

  expectFatalOnStdout(
      [] {
        MidiInPort_unsupported in;
        // The constructor has already made the tables, so this second call finds them in place and
        // ends the process.
        MidiInPort_unsupported::initialize();
      },
      "Error: sysexBuffers are not empty, don't know size");
  expectFatalOnStderr(
      [] {
        auto* in = new MidiInPort_unsupported;
        // Forcing the count to 0 makes the destructor take it to -1, the number in the message.
        MidiInPort_unsupported::objectCount = 0;
        delete in;
      },
      "Error: bad MidiInPort_unsupported object count!: -1");
  expectFatalOnStderr(
      [] {
        auto* out = new MidiOutPort_unsupported;
        // The child also inherits the object again, so the count would be 2 here; setting it to 0
        // gives -1 regardless.
        MidiOutPort_unsupported::objectCount = 0;
        delete out;
      },
      "Error: bad MidiOutPort object count!: -1");
}

}  // namespace
