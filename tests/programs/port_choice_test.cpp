// The programs' port lookup in-process on a virtual sequencer: a port by its
// number, its exact name, its name without the kind, a unique prefix, and
// lists of them; each refusal with its reason, and the message that lists
// the ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CapturedStream.h"
#include "CommandLine.h"
#include "PortChoice.h"
#include "SequencerFixture.h"
#include "Sequencer_linux.h"

using tamblo::programs::CommandLine;
using tamblo::programs::findPort;
using tamblo::programs::findPorts;
using tamblo::programs::lookUpPort;
using tamblo::programs::portList;
using tamblo::programs::PortLookup;
using tamblo::programs::portNames;
using tamblo::programs::Usage;
using tamblo::test::CapturedStream;

namespace {

const Usage kUsage{"tamblo-test", "tamblo-test [options]", "", ""};

// The lookups are not handed the database; the fixture just keeps one alive around each test.
class PortChoiceTest : public tamblo::test::SequencerFixture {
 protected:
  VirtualSequencer::Config config() override {
    VirtualSequencer::Config c;
    // Keys is both a whole name and a prefix of Keys Two, and Pads, left holds the comma that also
    // separates lists. The synthesizer is an output only, so outputs run from 0 to 3 and inputs
    // from 0 to 2.
    c.midiPorts = {"Keys", "Keys Two", "Pads, left"};
    c.synths = {{"Organ", 0, 1}};
    return c;
  }
  void SetUp() override {
    SequencerFixture::SetUp();
    database = std::make_unique<Sequencer_linux>();
  }
  // Undoes SetUp in reverse, so the database's life lies within that of the base fixture's set-up.
  void TearDown() override {
    database.reset();
    SequencerFixture::TearDown();
  }
  // Held by pointer because a plain member would be built with the fixture object, before SetUp
  // has run.
  std::unique_ptr<Sequencer_linux> database;
};

// A port of -1 goes with a reason, a port found with an empty one.
struct Lookup {
  const char* text;
  bool outputQ;
  int port;
  const char* refusal;
};

}  // namespace

TEST_F(PortChoiceTest, TheNamesAreTheDevicesInTheOrderOfTheirNumbers) {
  EXPECT_EQ(portNames(true),
            (std::vector<std::string>{"Keys (MIDI Out)", "Keys Two (MIDI Out)",
                                      "Pads, left (MIDI Out)", "Organ (FM OPL3)"}));
  EXPECT_EQ(portNames(false), (std::vector<std::string>{"Keys (MIDI In)", "Keys Two (MIDI In)",
                                                        "Pads, left (MIDI In)"}));
  EXPECT_EQ(portList(false, false),
            "   0: Keys (MIDI In)\n   1: Keys Two (MIDI In)\n   2: Pads, left (MIDI In)\n");
}

// Digits are read as a number, so 01 is port 1, yet 0000001 is refused. A refused number is shown
// bare and a refused name in quotes, which shows that -1 is taken as a name. Case counts, and a
// prefix must fit one port: Ke fits both Keys and Keys Two.
TEST_F(PortChoiceTest, EveryFormOfAPortIsFoundAndEveryOtherTextRefused) {
  const std::vector<Lookup> cases = {
      {"0", true, 0, ""},
      {"3", true, 3, ""},
      {"01", true, 1, ""},
      {"4", true, -1, "no output port 4"},
      {"3", false, -1, "no input port 3"},
      {"0000001", true, -1, "no output port 0000001"},
      {"Keys (MIDI Out)", true, 0, ""},
      {"Keys (MIDI In)", false, 0, ""},
      {"Keys (MIDI Out)", false, -1, "no input port 'Keys (MIDI Out)'"},
      // The bare name wins over the prefix it also is.
      {"Keys", true, 0, ""},
      {"Keys Two", false, 1, ""},
      {"Pads, left", true, 2, ""},
      {"Organ", true, 3, ""},
      {"Pa", true, 2, ""},
      {"Org", true, 3, ""},
      {"Org", false, -1, "no input port 'Org'"},
      {"Ke", true, -1, "'Ke' names more than one output port"},
      {"keys", true, -1, "no output port 'keys'"},
      {"", true, -1, "an empty port name"},
      {"-1", true, -1, "no output port '-1'"},
      // ALSA's forms mean nothing on another device.
      {"128:0", true, -1, "no output port '128:0'"},
  };
  for (const Lookup& c : cases) {
    const PortLookup found = lookUpPort(c.text, c.outputQ, false);
    // The direction is part of the failure text because some words, such as 3 and Org, are looked
    // up both ways with different results.
    EXPECT_EQ(found.port, c.port) << "'" << c.text << "' " << (c.outputQ ? "output" : "input");
    EXPECT_EQ(found.refusal, c.refusal) << "'" << c.text << "'";
  }
}

TEST_F(PortChoiceTest, ARefusedPortIsAUsageErrorThatListsThePorts) {
  CommandLine line(kUsage);
  CapturedStream err(std::cerr);
  // The caller gets only -1 back; the reason, the ports and the synopsis have already been written
  // to std::cerr.
  EXPECT_EQ(findPort(line, "out-port", "Drums", true, false), -1);
  EXPECT_EQ(err.str(),
            "tamblo-test: --out-port: no output port 'Drums'; the output ports are:\n"
            "   0: Keys (MIDI Out)\n   1: Keys Two (MIDI Out)\n   2: Pads, left (MIDI Out)\n"
            "   3: Organ (FM OPL3)\n\n"
            "usage: tamblo-test [options]\n(--help lists the options)\n");
}

// A repeated port keeps its first place, so 2,0,2 gives 2 and 0. One bad part empties the whole
// result: 0,7 loses port 0 too. Pads, left,0 is no whole name, so it is split, and its middle part
// names no port.
TEST_F(PortChoiceTest, AListTakesEachPortOnceInItsOrder) {
  const std::vector<std::pair<const char*, std::vector<int>>> cases = {
      {"2", {2}},
      {"0,2", {0, 2}},
      {"2,0,2", {2, 0}},
      {"Keys Two,Keys", {1, 0}},
      // A name holding a comma is taken whole before it is split.
      {"Pads, left", {2}},
      {"Pads, left,0", {}},
      {"0,Pads", {0, 2}},
      {"0,,1", {}},
      {"0,7", {}},
  };
  CommandLine line(kUsage);
  for (const auto& [text, ports] : cases) {
    // Captured anew for each case, so that one refusal's message is not counted against the next.
    CapturedStream err(std::cerr);
    EXPECT_EQ(findPorts(line, "port", text, false, false), ports) << text;
    // Ports and a message exclude each other: a list that was taken says nothing, and an empty
    // result must have said why.
    EXPECT_EQ(err.str().empty(), !ports.empty()) << text << ": " << err.str();
  }
}
