// The port pair and the port listings. Everything that makes an input port
// runs in a child with a virtual sequencer of its own: the reader thread
// starts once per process.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "MidiPort.h"
#include "SequencerFixture.h"

using namespace tamblo::test;

namespace {

// One MIDI port and one synthesizer make two outputs, Keys as 0 and Organ as 1, but a single
// input, Keys as 0. The last synthesizer number picks the kind that the listings show: 1 reads "FM
// OPL3" here, 0 reads "FM Adlib" further down.
VirtualSequencer::Config midiAndOpl3() {
  VirtualSequencer::Config config;
  config.midiPorts = {"Keys"};
  config.synths = {{"Organ", 0, 1}};
  return config;
}

// Standard error has to be empty too, so a stray warning fails the test even when the exit status
// and the output are right.
void expectClean(const ChildResult& r, const std::string& out) {
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

// The expected text reads in groups: "10" is output port 1 and input port 0, "2" the class count,
// "00" the ports after the changes, "010101" the trace values and "11" the two channel offsets.
TEST(MidiPort, HalvesAreReachedByTheirOwnNames) {
  expectClean(runWithOwnSequencer(midiAndOpl3(),
                                  [](VirtualSequencer&) {
                                    MidiPort pair(1, 0);
                                    std::cout << pair.getOutputPort() << pair.getInputPort() << " "
                                              << Sequencer_linux::class_count;
                                    pair.setOutputPort(0);
                                    // Port -1 keeps the current port, so both halves still report
                                    // 0 afterwards.
                                    pair.setOutputPort(-1);
                                    pair.setInputPort(-1);
                                    std::cout << " " << pair.getOutputPort() << pair.getInputPort();
                                    // The setter returns the previous value, 0, and the getters
                                    // then show 1 for the input and 0 for the output. The chain
                                    // counts on the left-to-right evaluation of << that C++17
                                    // guarantees.
                                    std::cout << " " << pair.setInputTrace(1)
                                              << pair.getInputTrace() << pair.getOutputTrace();
                                    pair.toggleOutputTrace();
                                    pair.toggleInputTrace();
                                    // After both toggles the output trace is 1 and the input trace
                                    // 0; switching the output off then returns its old 1.
                                    std::cout << pair.getOutputTrace() << pair.getInputTrace()
                                              << pair.setOutputTrace(0);
                                    pair.setChannelOffset(1);
                                    std::cout << " " << pair.getChannelInOffset()
                                              << pair.getChannelOutOffset();
                                  }),
              "10 2 00 010101 11");
}

TEST(MidiPort, SendsOnOneHalfAndReceivesOnTheOther) {
  ChildResult r = runWithOwnSequencer(midiAndOpl3(), [](VirtualSequencer& device) {
    // With loopback on, what the output half writes comes back as input, so one device serves both
    // directions.
    device.setLoopback(true);
    MidiPort pair;
    static_cast<MidiOutPort_linux&>(pair).rawsend(0x90, 60, 100);
    MidiInPort_linux& in = pair;
    // The message arrives through the reader thread, so the test polls for it; the 20 second limit
    // keeps a lost message from hanging the child.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (in.getCount() == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    MidiMessage m = in.extract();
    // Hexadecimal is for the status byte alone: 0x90 prints as 90, while the data bytes print in
    // decimal as 60 and 100.
    std::cout << std::hex << int{m.data[0]} << std::dec << " " << int{m.data[1]} << " "
              << int{m.data[2]};
  });
  expectClean(r, "90 60 100");
}

// One output makes 0 the highest port number, so output port 1 is refused although input port 0
// exists.
TEST(MidiPort, ABadOutputPortEndsTheProcessBeforeTheInputHalf) {
  VirtualSequencer::Config oneOutput;
  oneOutput.midiPorts = {"Keys"};
  ChildResult r = runWithOwnSequencer(oneOutput, [](VirtualSequencer&) { MidiPort pair(1, 0); });
  EXPECT_TRUE(endedFatally(r, Stream::Err,
                           "Error: maximum port number is: 0, but you tried to access port: 1\n"));
}

TEST(MidiPort, ABadChannelOffsetEndsTheProcess) {
  // Unlike the port number errors, this message is expected on standard output.
  ChildResult r = runWithOwnSequencer(midiAndOpl3(), [](VirtualSequencer&) {
    MidiPort pair;
    pair.setChannelOffset(2);
  });
  EXPECT_TRUE(endedFatally(r, Stream::Out, "Error:  Channel offset can be only 0 or 1.\n"));
}

TEST(PortListings, OutputsAndInputsOnePerLine) {
  ChildResult r = runWithOwnSequencer(midiAndOpl3(), [](VirtualSequencer&) {
    std::cout << std::hex;
    displayOutputPorts();
    std::cout << "-\n";
    displayInputPorts();
  });
  expectClean(r,
              "   0: Keys (MIDI Out)\n"
              "   1: Organ (FM OPL3)\n"
              "-\n"
              "   0: Keys (MIDI In)\n");
}

// A device with synthesizers and no MIDI port: the database's own listings
// show the synthesizers as outputs and no inputs, without an error (the
// port listings refuse the input port 0 that is not there, below).
TEST(PortListings, TheDatabaseListsADeviceWithoutMidiPorts) {
  VirtualSequencer::Config synthOnly;
  synthOnly.synths = {{"Organ", 0, 0}};
  ChildResult r = runWithOwnSequencer(synthOnly, [](VirtualSequencer&) {
    displayOutputPorts();
    // The dash line separates the two listings, so the captured text shows which call wrote each
    // entry.
    std::cout << "-\n";
    Sequencer_linux::displayOutputs(std::cout, "   ");
    Sequencer_linux::displayInputs(std::cout, "   ");
    std::cout << Sequencer_linux::getNumInputs() << "\n";
  });
  expectClean(r, "   0: Organ (FM Adlib)\n-\n   0: Organ (FM Adlib)\n0\n");
}

TEST(PortListings, ListingTheInputsUsesUpTheReaderStart) {
  // The listing itself completes and its line reaches standard output; it is the input port made
  // after it that ends the process with status 1.
  ChildResult r = runWithOwnSequencer(midiAndOpl3(), [](VirtualSequencer&) {
    displayInputPorts();
    MidiInPort_linux in;
  });
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.out, "   0: Keys (MIDI In)\n");
  EXPECT_EQ(r.err, "Cannot run this function more than once\n");
}

TEST(PortListings, WhileAnInputPortLivesListingTheInputsCostsNothing) {
  ChildResult r = runWithOwnSequencer(midiAndOpl3(), [](VirtualSequencer&) {
    // This port is alive during the listing, so neither the listing nor the second port has to
    // start the reader again. The final "0" is the second port's number.
    MidiInPort_linux in;
    displayInputPorts();
    MidiInPort_linux another;
    std::cout << another.getPort();
  });
  expectClean(r, "   0: Keys (MIDI In)\n0");
}

TEST(PortListings, WithoutInputsTheListingEndsTheProcess) {
  VirtualSequencer::Config synthOnly;
  synthOnly.synths = {{"Organ", 0, 1}};
  // No inputs gives a maximum of 0 - 1 = -1, so even the default port 0 is out of range; the
  // warning comes before the error.
  ChildResult r = runWithOwnSequencer(synthOnly, [](VirtualSequencer&) { displayInputPorts(); });
  EXPECT_TRUE(endedFatally(r, Stream::Err,
                           "Warning: no MIDI input devices\n"
                           "Error: maximum port number is: -1, but you tried to access port: 0\n"));
}

}  // namespace
