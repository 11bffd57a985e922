// Input and output in one object, on virtual ports whose output comes back
// as their input through the reader thread.
#include <gtest/gtest.h>

#include "FrontendTesting.h"
#include "MidiIO.h"

using namespace tamblo::test;

namespace {

// The ports are looped, so what a MidiIO plays on a MIDI port travels through the virtual
// sequencer and the reader thread back to the input of the same port. Each body runs in its own
// child process. Where a test needs input without output, it injects bytes directly, and it waits
// on getCount before extracting because delivery happens on another thread.
class MidiIOTest : public OwnProcessTest {};

TEST_F(MidiIOTest, WhatItSendsComesBackThroughTheReaderThread) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    MidiIO io(1, 1);
    EXPECT_EQ(io.play(2, 60, 100), 1);
    EXPECT_EQ(io.pbRange(2, 12), 1);
    // Four messages from two calls: the note, then the three controllers pbRange sends, 101 and
    // 100 to select the parameter and 6 to carry the 12.
    ASSERT_TRUE(waitFor([&] { return io.getCount(); }, 4));
    const int expected[4][3] = {{0x92, 60, 100}, {0xB2, 101, 0}, {0xB2, 100, 0}, {0xB2, 6, 12}};
    for (const auto& e : expected) {
      MidiMessage m = io.extract();
      EXPECT_EQ(m.getP0(), e[0]);
      EXPECT_EQ(m.getP1(), e[1]);
      EXPECT_EQ(m.getP2(), e[2]);
    }
    EXPECT_EQ(io.getCount(), 0);
  });
}

TEST_F(MidiIOTest, BothConstructorsLeaveTheDeviceOpen) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    MidiIO made(0, 0), plain;
    for (MidiIO* io : {&made, &plain}) {
      // The qualified calls ask each direction for its own status, so one open direction cannot
      // stand in for the other.
      EXPECT_EQ(io->MidiOutput::getPortStatus(), 1);
      EXPECT_EQ(io->MidiInput::getPortStatus(), 1);
      EXPECT_EQ(io->getOutputPort(), 0);
      EXPECT_EQ(io->getInputPort(), 0);
      EXPECT_NE(io->open(), 0);
    }
  });
}

TEST_F(MidiIOTest, OpenGivesUpWhenTheInputCannotOpen) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    MidiIO io(0, 0);
    // The constructor left the device open, so it is closed first: the injected failure can only
    // show in a fresh attempt to open.
    io.MidiOutput::closeAll();
    seq.setOpenFailure(true);
    const int attempts = seq.openAttempts();
    EXPECT_EQ(io.open(), 0);
    // The input is tried first and its failure ends open, hence one attempt and not two.
    EXPECT_EQ(seq.openAttempts(), attempts + 1) << "the output was not tried";
    EXPECT_EQ(io.MidiOutput::getPortStatus(), 0) << "the output stays closed";
    seq.setOpenFailure(false);
    EXPECT_NE(io.openOutput(), 0);
    EXPECT_NE(io.openInput(), 0);
  });
}

TEST_F(MidiIOTest, CloseStopsTheInputAndLeavesTheOutputSending) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    MidiIO io(0, 0);
    io.close();
    EXPECT_EQ(io.play(0, 60, 100), 1) << "the output is not closed";
    inject(seq, 0, {0x90, 61, 100});
    // A message on the other port shows when the reader has got this far.
    MidiInput other(1, 1);
    inject(seq, 1, {0x90, 62, 100});
    ASSERT_TRUE(waitFor([&] { return other.getCount(); }, 1));
    EXPECT_EQ(io.getCount(), 0) << "the paused input delivers nothing";
    EXPECT_NE(io.open(), 0);
    inject(seq, 0, {0x90, 63, 100});
    inject(seq, 1, {0x90, 64, 100});
    // Key 62 was never extracted from this queue, so key 64 brings the count to 2.
    ASSERT_TRUE(waitFor([&] { return other.getCount(); }, 2));
    EXPECT_EQ(io.getCount(), 0) << "opening does not unpause";
    io.unpause();
    inject(seq, 0, {0x90, 65, 100});
    ASSERT_TRUE(waitFor([&] { return io.getCount(); }, 1));
    // Keys 61 and 63 were dropped while paused, not held back, so 65 is the first message out.
    EXPECT_EQ(io.extract().getP1(), 65);
  });
}

TEST_F(MidiIOTest, PortsAndTracesOfEachDirection) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer& seq) {
    MidiIO io(0, 0);
    EXPECT_EQ(io.getNumInputPorts(), 2);
    // The synthesizer follows the two MIDI ports as output 2 and has no input side, hence three
    // outputs against two inputs.
    EXPECT_EQ(io.getNumOutputPorts(), 3);
    io.setOutputPort(2);
    io.setInputPort(1);
    EXPECT_EQ(io.getOutputPort(), 2);
    EXPECT_EQ(io.getInputPort(), 1);
    seq.clearPackets();
    io.play(0, 60, 100);
    EXPECT_EQ(takeMidi(seq, 2), (Midi{0x90, 60, 100})) << "to the synthesizer";
    inject(seq, 1, {0x80, 60, 0});
    ASSERT_TRUE(waitFor([&] { return io.getCount(); }, 1));
    EXPECT_EQ(io.extract().getP0(), 0x80);

    // The trace setters return the previous setting: 0 here, and 1 below when the output trace is
    // switched off again.
    EXPECT_EQ(io.setInputTrace(1), 0);
    EXPECT_EQ(io.getInputTrace(), 1);
    EXPECT_EQ(io.getOutputTrace(), 0);
    io.toggleOutputTrace();
    EXPECT_EQ(io.getOutputTrace(), 1);
    EXPECT_EQ(io.setOutputTrace(0), 1);
    io.toggleInputTrace();
    EXPECT_EQ(io.getInputTrace(), 0);
  });
}

TEST_F(MidiIOTest, ChannelOffsetIsSetForBothDirections) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    MidiIO io;
    EXPECT_EQ(io.getChannelInOffset(), 0);
    EXPECT_EQ(io.getChannelOutOffset(), 0);
    io.setChannelOffset(1);
    EXPECT_EQ(io.getChannelInOffset(), 1);
    EXPECT_EQ(io.getChannelOutOffset(), 1);
  });
}

TEST_F(MidiIOTest, EachDirectionCountsInItsOwnClass) {
  inOwnProcess(loopedPorts(), [](VirtualSequencer&) {
    {
      // The inner block destroys the object before the counts are read again. Exact counts hold
      // because no other port object lives in this child process.
      MidiIO io;
      EXPECT_EQ(MidiOutput::objectCount, 1);
      EXPECT_EQ(MidiInPort_linux::objectCount, 1);
      EXPECT_EQ(MidiOutPort_linux::objectCount, 1);
      EXPECT_NE(MidiOutput::rpn_msb_status, nullptr);
    }
    EXPECT_EQ(MidiOutput::objectCount, 0);
    EXPECT_EQ(MidiInPort_linux::objectCount, 0);
    // The status table lasts only as long as some MidiOutput exists; with the count back at 0 the
    // pointer is null again.
    EXPECT_EQ(MidiOutput::rpn_msb_status, nullptr);
  });
}

}  // namespace
