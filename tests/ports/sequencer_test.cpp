// The device layer against a real virtual sequencer: the database and its
// names, the packets for MIDI ports and synthesizers, the synthesizer byte
// collector, the listings, the device's life cycle and reading.
#include <gtest/gtest.h>
#include <linux/soundcard.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "SequencerFixture.h"
#include "Sequencer_linux.h"

using namespace tamblo::test;

namespace {

// The tests below count on the fixture's default configuration: output port 0 is a MIDI port,
// outputs 1 and 2 are synthesizers 0 and 1, and the one input is port 0. Changing that
// configuration shifts the port numbers, the names and the request counts throughout.
class SequencerTest : public SequencerFixture {};

// ---- the database ----

TEST_F(SequencerTest, OneMidiPortAndTwoSynthesizersGiveOneInputAndThreeOutputs) {
  Sequencer_linux seqObject;
  EXPECT_EQ(Sequencer_linux::getNumInputs(), 1);
  ASSERT_EQ(Sequencer_linux::getNumOutputs(), 3);
  EXPECT_EQ(seqObject.getInputType(0), 1);
  EXPECT_EQ(seqObject.getInDeviceValue(0), 0);
  // The type is 1 for a MIDI port and 2 for a synthesizer. Device values start again at 0 within
  // each type, so output port 2 is device 1, the second synthesizer.
  const int types[] = {1, 2, 2};
  const int devices[] = {0, 0, 1};
  for (int port = 0; port < 3; ++port) {
    EXPECT_EQ(seqObject.getOutputType(port), types[port]) << port;
    EXPECT_EQ(seqObject.getOutDeviceValue(port), devices[port]) << port;
  }
  EXPECT_STREQ(Sequencer_linux::getInputName(0), "Test MIDI (MIDI In)");
  EXPECT_STREQ(Sequencer_linux::getOutputName(0), "Test MIDI (MIDI Out)");
  EXPECT_STREQ(Sequencer_linux::getOutputName(1), "Test OPL (FM OPL3)");
  EXPECT_STREQ(Sequencer_linux::getOutputName(2), "Test Wave (Wavetable)");
}

// Replaces the fixture's configuration with ten synthesizers and no MIDI port, so output port n is
// simply entry n of the list.
class SynthNameTest : public SequencerFixture {
 protected:
  VirtualSequencer::Config config() override {
    VirtualSequencer::Config c;
    // Each entry is a name, a type and a subtype. C, D and F carry subtypes without a name of
    // their own and fall back to the suffix of their type. G and H have types outside 0 to 2 and
    // get no suffix, even though H's subtype 1 would mean OPL3 under type 0.
    c.synths = {{"A", 0, 0},
                {"B", 0, 1},
                {"C", 0, 7},
                {"D", 1, 0x10},
                {"E", 2, 0x401},
                {"F", 2, 5},
                {"G", 3, 0},
                {"H", -1, 1},
                {"An exactly thirty-byte name!!", 1, 0},
                {"A name longer than the thirty bytes of the record", 0, 1}};
    return c;
  }
};

TEST_F(SynthNameTest, SuffixFollowsTypeAndSubtypeAndNamesAreCutLikeTheKernelsRecord) {
  // The cut comes before the suffix is added. The record's thirty bytes include the terminating
  // zero, so 29 characters survive: the ninth name fits whole, while the tenth ends after "thirty"
  // and still gets its full suffix.
  const char* expected[] = {"A (FM Adlib)",
                            "B (FM OPL3)",
                            "C (FM)",
                            "D (Wavetable)",
                            "E (MIDI Interface MPU401)",
                            "F (MIDI Interface)",
                            "G",
                            "H",
                            "An exactly thirty-byte name!! (Wavetable)",
                            "A name longer than the thirty (FM OPL3)"};
  ASSERT_EQ(Sequencer_linux::getNumInputs(), 0);
  ASSERT_EQ(Sequencer_linux::getNumOutputs(), 10);
  for (int port = 0; port < 10; ++port) {
    EXPECT_STREQ(Sequencer_linux::getOutputName(port), expected[port]) << port;
  }
}

TEST_F(SequencerTest, DatabaseIsReadOnceAndOnlyARebuildReadsTheHardwareAgain) {
  EXPECT_EQ(Sequencer_linux::getNumOutputs(), 3);  // a query builds it, with no object
  EXPECT_EQ(seq->requestCount(SNDCTL_SEQ_NRMIDIS), 1);
  EXPECT_EQ(Sequencer_linux::is_open(), 0) << "the build opened the device itself, so it closed it";
  {
    // The first object opens the device but reuses the database the query above left behind, so
    // the request count stays at 1. The second object adds neither an open nor a read.
    Sequencer_linux first;
    Sequencer_linux second;
    Sequencer_linux::getOutputName(2);
    EXPECT_EQ(seq->requestCount(SNDCTL_SEQ_NRMIDIS), 1);
    EXPECT_EQ(seq->requestCount(SNDCTL_SYNTH_INFO), 2);
    EXPECT_EQ(Sequencer_linux::is_open(), 1);
    // A rebuild while objects live replaces the database and repeats the hardware requests, but
    // the counts it finds are the same.
    Sequencer_linux::rebuildInfoDatabase();
    EXPECT_EQ(seq->requestCount(SNDCTL_SEQ_NRMIDIS), 2);
    EXPECT_EQ(Sequencer_linux::getNumOutputs(), 3);
  }
  // Destroying the last object closes the device and also drops the database, name tables
  // included. That is why the next first object has to read the hardware again.
  EXPECT_EQ(Sequencer_linux::is_open(), 0);
  EXPECT_EQ(Sequencer_linux::initialized, 0);
  EXPECT_EQ(Sequencer_linux::outdevnames, nullptr);
  EXPECT_EQ(seq->openCount(), 0);
  {
    Sequencer_linux again;
    EXPECT_EQ(Sequencer_linux::is_open(), 1);
    EXPECT_EQ(seq->requestCount(SNDCTL_SEQ_NRMIDIS), 3) << "a new first object reads the hardware";
  }
}

TEST_F(SequencerTest, DisplayListsEveryPortWithPrefixNumberAndName) {
  std::ostringstream outputs;
  std::ostringstream inputs;
  outputs << std::hex;  // numbers stay decimal even on a stream left in hexadecimal
  Sequencer_linux::displayOutputs(outputs, "  ");
  Sequencer_linux::displayInputs(inputs, "> ");
  EXPECT_EQ(outputs.str(),
            "  0: Test MIDI (MIDI Out)\n  1: Test OPL (FM OPL3)\n  2: Test Wave (Wavetable)\n");
  EXPECT_EQ(inputs.str(), "> 0: Test MIDI (MIDI In)\n");
}

// ---- packets ----

TEST_F(SequencerTest, EachByteToAMidiPortIsOneFourBytePacket) {
  // The object is never used by name here; it keeps the device open for the static calls.
  Sequencer_linux object;
  const unsigned char noteOn[] = {0x90, 60, 100};
  // The result is 1 for the whole array being accepted, not the number of bytes written.
  EXPECT_EQ(Sequencer_linux::write(0, noteOn, 3), 1);
  // 0x1F0 loses its upper bits and goes out as 0xF0; -9 ends in the bits 0xF7.
  const int ints[] = {0x1F0, 0x43, -9};  // only the low 8 bits go out
  EXPECT_EQ(Sequencer_linux::write(0, ints, 3), 1);
  const char chars[] = {'\xF8'};
  EXPECT_EQ(Sequencer_linux::write(0, chars, 1), 1);
  EXPECT_EQ(Sequencer_linux::write(0, 0xFE), 1);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0x90, 0, 0},
                                               {5, 60, 0, 0},
                                               {5, 100, 0, 0},
                                               {5, 0xF0, 0, 0},
                                               {5, 0x43, 0, 0},
                                               {5, 0xF7, 0, 0},
                                               {5, 0xF8, 0, 0},
                                               {5, 0xFE, 0, 0}}));
}

// One complete MIDI message for a synthesizer port and the single packet it must turn into.
struct SynthCase {
  const char* what;
  int port;
  Bytes bytes;
  Bytes packet;
};

TEST_F(SequencerTest, SynthesizerMessagesBecomeOneEightBytePacket) {
  // Packets starting with 0x93 carry device, command, channel, note and value. Those starting with
  // 0x92 carry device, command, channel and a parameter, with a 14-bit value in the last two
  // bytes, low byte first. For the pitch bend centre, data bytes 0x00 and 0x40 give 0x40 * 128 =
  // 0x2000, sent as 00 20; the top gives 0x3FFF, sent as FF 3F.
  const SynthCase cases[] = {
      {"note on, synth 1", 2, {0x93, 60, 100}, {0x93, 1, 0x90, 3, 60, 100, 0, 0}},
      {"note off", 1, {0x85, 61, 64}, {0x93, 0, 0x80, 5, 61, 64, 0, 0}},
      {"key pressure", 1, {0xAF, 62, 9}, {0x93, 0, 0xA0, 15, 62, 9, 0, 0}},
      {"control change", 1, {0xB0, 7, 100}, {0x92, 0, 0xB0, 0, 7, 0, 100, 0}},
      {"program change", 2, {0xC1, 5}, {0x92, 1, 0xC0, 1, 5, 0, 0, 0}},
      {"channel pressure", 1, {0xD2, 77}, {0x92, 0, 0xD0, 2, 77, 0, 0, 0}},
      {"pitch bend centre", 1, {0xE2, 0x00, 0x40}, {0x92, 0, 0xE0, 2, 0, 0, 0x00, 0x20}},
      {"pitch bend top", 1, {0xE0, 0x7F, 0x7F}, {0x92, 0, 0xE0, 0, 0, 0, 0xFF, 0x3F}},
  };
  Sequencer_linux object;
  for (const SynthCase& c : cases) {
    // Stops one short of the last byte, so that the check inside sees the collector holding an
    // unfinished message. Each case ends with a complete message, which leaves the collector empty
    // for the next.
    for (size_t i = 0; i + 1 < c.bytes.size(); ++i) {
      Sequencer_linux::write(c.port, c.bytes[i]);
      EXPECT_EQ(seq->packetCount(), 0) << c.what << ": nothing before the message is complete";
    }
    EXPECT_EQ(Sequencer_linux::write(c.port, c.bytes.back()), 1) << c.what;
    EXPECT_EQ(takePackets(), std::vector<Bytes>{c.packet}) << c.what;
  }
}

TEST_F(SequencerTest, AWholeSynthesizerMessageInOneWriteCountsAsAccepted) {
  Sequencer_linux object;
  const unsigned char noteOn[] = {0x90, 60, 100};
  EXPECT_EQ(Sequencer_linux::write(1, noteOn, 3), 1);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0x93, 0, 0x90, 0, 60, 100, 0, 0}}));
}

TEST_F(SequencerTest, WriteInternalReportsOnlyTheByteThatCompletesTheMessage) {
  Sequencer_linux object;
  // The first argument is the synthesizer's device number, not an output port: device 0 is port 1.
  // A byte that is merely held gives 0 here, whereas write() reports such a byte as accepted with
  // 1.
  EXPECT_EQ(Sequencer_linux::writeInternal(0, 0xC3), 0);
  EXPECT_EQ(Sequencer_linux::writeInternal(0, 9), 1);
  // Zero bytes expected means that the collector is between messages, and the next byte must be a
  // command.
  EXPECT_EQ(Sequencer_linux::synth_message_bytes_expected, 0);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{0x92, 0, 0xC0, 3, 9, 0, 0, 0}}));
}

TEST_F(SequencerTest, AWriteOnAClosedDeviceIsNotAccepted) {
  Sequencer_linux object;
  // The object stays alive, so the database still tells ports from synthesizers; only the
  // descriptor is gone. Writes then report failure by their result and do not end the process.
  Sequencer_linux::close();
  EXPECT_EQ(Sequencer_linux::write(0, 0x90), 0);
  EXPECT_EQ(Sequencer_linux::write(1, 0xC0), 1) << "held by the collector";
  EXPECT_EQ(Sequencer_linux::write(1, 5), 0) << "its packet cannot be written";
  const unsigned char bytes[] = {0x80, 1, 2};
  EXPECT_EQ(Sequencer_linux::write(0, bytes, 3), 0);
  EXPECT_EQ(Sequencer_linux::write(0, bytes, -1), 0);
}

// ---- the fatal paths ----

struct FatalCase {
  const char* what;
  // Runs in a child process where one object already lives, so the database is built and the
  // device is open.
  std::function<void()> body;
  // The exact text expected on standard error.
  std::string err;
};

TEST_F(SequencerTest, CollectorAndPortChecksEndTheProcessWithTheirMessage) {
  const FatalCase cases[] = {
      {"program change then a bare data byte",
       [] {
         // 0xC1 takes one data byte, so the message is complete after the first 5. The second 5
         // would have to start a new message: a command byte is not carried over from the message
         // before.
         const unsigned char bytes[] = {0xC1, 5, 5};
         Sequencer_linux::write(1, bytes, 3);
       },
       "Error: MIDI output byte: 5 is not a command byte.\n"},
      {"command inside a message",
       [] {
         // The note on still waits for its second data byte when 0x90, printed as 144, arrives.
         const unsigned char bytes[] = {0x90, 60, 0x90};
         Sequencer_linux::write(1, bytes, 3);
       },
       "Error: expecting MIDI data but got MIDI command: 144\n"},
      {"system byte to a synthesizer", [] { Sequencer_linux::write(2, 0xF8); },
       "Cannot handle 0xf0 commands yet\n"},
      {"sysex start to a synthesizer", [] { Sequencer_linux::write(1, 0xF0); },
       "Cannot handle 0xf0 commands yet\n"},
      {"synthesizer changed in a message",
       [] {
         // All synthesizers share one collector, so a message begun for one port must be finished
         // before another port's bytes are sent.
         Sequencer_linux::write(1, 0x90);
         Sequencer_linux::write(2, 60);
       },
       "Error: device number changed during message\n"},
      {"transmit of a data byte",
       [] {
         // Fills the shared buffer directly, because the collector would already refuse a data
         // byte at the start of a message.
         Sequencer_linux::synth_message_buffer[0] = 0x12;
         Sequencer_linux::transmitMessageToInternalSynth();
       },
       "Error: unknown MIDI command\n"},
      {"transmit of a system message",
       [] {
         Sequencer_linux::synth_message_buffer[0] = 0xF3;
         Sequencer_linux::transmitMessageToInternalSynth();
       },
       "Cannot handle 0xf0 commands yet\n"},
      {"common packet for a voice command",
       [] {
         // Note messages travel in the 0x93 packets; the common ones are for control change,
         // program change, channel pressure and pitch bend.
         Sequencer_linux::synth_message_buffer[0] = 0x90;
         Sequencer_linux::transmitCommonMessage();
       },
       "Unknown Common MIDI message\n"},
      {"output port past the end", [] { Sequencer_linux::getOutputName(3); },
       "Error: 3 is greater than max out (3)\n"},
      {"negative output port", [] { Sequencer_linux::write(-1, 0x90); },
       "Error: -1 is greater than max out (3)\n"},
      {"input port past the end", [] { Sequencer_linux::getInputName(1); },
       "Error: 1 is greater than max in (1)\n"},
      {"input type past the end", [] { Sequencer_linux().getInDeviceValue(5); },
       "Error: 5 is greater than max in (1)\n"},
      {"database built twice", [] { Sequencer_linux::buildInfoDatabase(); },
       "Error: buildInfoDatabase called twice.\n"},
      {"negative object count",
       [] {
         // The printed -1 shows that the constructor checks the count before raising it.
         Sequencer_linux::class_count = -1;
         Sequencer_linux object;
       },
       "Unusual class instatiation count: -1\n"},
      {"count below zero at destruction",
       [] {
         auto* object = new Sequencer_linux;
         // The destructor lowers the count first and checks it afterwards, so a count of 0 is
         // reported as -1.
         Sequencer_linux::class_count = 0;
         delete object;
       },
       "Unusual class instatiation count: -1\n"},
  };
  for (const FatalCase& c : cases) {
    // Each case ends its process and may leave the static members spoiled, so each gets a child of
    // its own. The outer object is built before the body runs, which is also what makes the
    // explicit buildInfoDatabase() call the second one.
    auto result = inChild([&] {
      Sequencer_linux object;
      c.body();
    });
    EXPECT_TRUE(endedFatally(result, Stream::Err, c.err)) << c.what;
  }
}

TEST_F(SequencerTest, EverySystemByteToASynthesizerEndsTheProcess) {
  for (int byte = 0xF0; byte <= 0xFF; ++byte) {
    auto result = inChild([byte] {
      Sequencer_linux object;
      // Port 2 is a synthesizer. The byte is refused on arrival, before any data byte could
      // follow.
      Sequencer_linux::write(2, byte);
    });
    EXPECT_TRUE(endedFatally(result, Stream::Err, "Cannot handle 0xf0 commands yet\n")) << byte;
  }
  EXPECT_EQ(seq->packetCount(), 0);
}

TEST_F(SequencerTest, SystemBytesGoToAMidiPortUnchanged) {
  Sequencer_linux object;
  for (int byte = 0xF0; byte <= 0xFF; ++byte) EXPECT_EQ(Sequencer_linux::write(0, byte), 1);
  auto packets = takePackets();
  ASSERT_EQ(packets.size(), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(packets[i], (Bytes{5, static_cast<unsigned char>(0xF0 + i), 0, 0}));
}

TEST_F(SequencerTest, RequestFailuresEndTheBuildWithTheirMessage) {
  // Each row makes one request of the database build fail. The device is -1 for the two counting
  // requests, which concern no single device. Failing synthesizer 1 rather than 0 shows that the
  // message names the device that failed.
  const struct {
    unsigned long request;
    int device;
    const char* err;
  } cases[] = {
      {SNDCTL_SEQ_NRMIDIS, -1, "Error determining the number of MIDI inputs\n"},
      {SNDCTL_SEQ_NRSYNTHS, -1, "Error determining the number of MIDI inputs\n"},
      {SNDCTL_MIDI_INFO, 0, "Error while reading MIDI device 0\n"},
      {SNDCTL_SYNTH_INFO, 1, "Error while reading MIDI device 1\n"},
  };
  for (const auto& c : cases) {
    // Without this the failure set in an earlier pass would remain and end the build before the
    // request under test is reached.
    seq->clearRequestFailures();
    seq->setRequestFailure(c.request, c.device);
    auto result = inChild([] { Sequencer_linux object; });
    EXPECT_TRUE(endedFatally(result, Stream::Err, c.err));
  }
}

TEST_F(SequencerTest, ADeviceThatCannotBeOpenedEndsTheFirstObjectOnStandardOutput) {
  seq->setOpenFailure(true);
  auto result = inChild([] { Sequencer_linux object; });
  EXPECT_TRUE(endedFatally(result, Stream::Out, "Error: cannot open /dev/sequencer\n"));

  // With the virtual device uninstalled, the path in the sequencer member is what decides whether
  // the open succeeds.
  seq->uninstall();
  auto missing = inChild([] {
    Sequencer_linux::sequencer = "/nonexistent/sequencer";
    Sequencer_linux object;
  });
  EXPECT_TRUE(endedFatally(missing, Stream::Out, "Error: cannot open /nonexistent/sequencer\n"));

  auto noPath = inChild([] {
    // A null path is printed as empty text, so the message ends in a space and the newline.
    Sequencer_linux::sequencer = nullptr;
    Sequencer_linux object;
  });
  EXPECT_TRUE(endedFatally(noPath, Stream::Out, "Error: cannot open \n"));

  // A query without any object has to open the device to build the database, so it ends the
  // process in the same way as a first object.
  auto query = inChild([] {
    Sequencer_linux::sequencer = "/nonexistent/sequencer";
    Sequencer_linux::getNumOutputs();
  });
  EXPECT_TRUE(endedFatally(query, Stream::Out, "Error: cannot open /nonexistent/sequencer\n"));
}

TEST_F(SequencerTest, OpenFailingOnItsOwnOnlyReturnsZero) {
  Sequencer_linux object;
  // Closes the device under a living object, so that the calls below test open() alone: it reports
  // failure by returning 0, where the constructor ends the process.
  Sequencer_linux::close();
  seq->setOpenFailure(true);
  EXPECT_EQ(Sequencer_linux::open(), 0);
  EXPECT_EQ(Sequencer_linux::getFd(), -1);
  seq->setOpenFailure(false);
  EXPECT_EQ(Sequencer_linux::open(), 1);
  EXPECT_GT(Sequencer_linux::getFd(), 0);
  EXPECT_EQ(seq->openAttempts(), 3) << "the object's, the failed and the last";
  EXPECT_EQ(seq->openCount(), 1);
}

TEST_F(SequencerTest, TheDeviceNeverSitsOnDescriptorZero) {
  // With standard input closed the next descriptor is 0, where the program
  // would read its input; the library's own stay at 3 or above.
  auto result = inChild([] {
    ::close(0);
    Sequencer_linux object;
    // Prints two flags without a separator: "11" means that the device is open and its descriptor
    // is above 0.
    std::cout << Sequencer_linux::is_open() << (Sequencer_linux::getFd() > 0);
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "11");
}

// ---- reading ----

TEST_F(SequencerTest, ReadCollectsMidiBytesAndSkipsOtherPackets) {
  Sequencer_linux object;
  const unsigned char first[] = {0x90, 60};
  // The first byte is not the 5 that marks a MIDI byte, so the whole packet has to be passed over
  // and 1, 2 and 3 must not turn up as data.
  const unsigned char other[] = {0x0F, 1, 2, 3};
  seq->inject(0, first, 2);  // preceded by a time mark
  seq->injectPacket(other);
  const unsigned char last[] = {100};
  // The configuration has no input 3. The device number is still reported just as the packet
  // carries it.
  seq->inject(3, last, 1);
  unsigned char bytes[3] = {};
  unsigned char devices[3] = {};
  // The result counts the MIDI bytes stored, not the packets consumed. Entry i of devices tells
  // where entry i of bytes came from.
  EXPECT_EQ(Sequencer_linux::read(bytes, devices, 3), 3);
  EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0x90, 60, 100}));
  EXPECT_EQ(Bytes(devices, devices + 3), (Bytes{0, 0, 3}));
}

TEST_F(SequencerTest, ReadWaitsForBytesThatArriveLater) {
  Sequencer_linux object;
  std::thread sender([this] {
    // Gives the read below time to find the queue empty and wait. The test also passes if the
    // bytes arrive first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned char bytes[] = {0xC0, 7};
    seq->inject(0, bytes, 2);
  });
  unsigned char bytes[2] = {};
  unsigned char devices[2] = {};
  EXPECT_EQ(Sequencer_linux::read(bytes, devices, 2), 2);
  sender.join();
  EXPECT_EQ(Bytes(bytes, bytes + 2), (Bytes{0xC0, 7}));
}

TEST_F(SequencerTest, ReadReturnsWhenAnotherThreadClosesTheDevice) {
  Sequencer_linux object;
  const unsigned char one[] = {0x90};
  seq->inject(0, one, 1);
  // Starts at -1 so that a result never stored cannot be taken for a count.
  std::atomic<int> stored{-1};
  std::thread reader([&] {
    unsigned char bytes[4];
    unsigned char devices[4];
    stored = Sequencer_linux::read(bytes, devices, 4);
  });
  // The reader must have taken the one queued byte before the close. It then waits for three more,
  // and the close makes it return the 1 byte it has.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Sequencer_linux::close();
  reader.join();  // a hang here is the failure
  EXPECT_EQ(stored, 1);
}

TEST_F(SequencerTest, ReadReturnsWhenTheDeviceGoesAway) {
  Sequencer_linux object;
  std::thread remover([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seq.reset();  // the device side closes: the library's end reads the end of file
  });
  unsigned char bytes[1];
  unsigned char devices[1];
  EXPECT_EQ(Sequencer_linux::read(bytes, devices, 1), 0);
  remover.join();
  EXPECT_EQ(Sequencer_linux::read(bytes, devices, 1), 0) << "and at once when already gone";
  // Gives the fixture a device again, so that seq is not null once the test body ends. This must
  // come after the join, since the other thread resets the same pointer.
  seq = std::make_unique<VirtualSequencer>(config());
}

TEST_F(SequencerTest, ReadOnAClosedDeviceReturnsAtOnce) {
  // No object or query came before, so the device was never opened; the read returns 0 and does
  // not wait.
  unsigned char bytes[1];
  unsigned char devices[1];
  EXPECT_EQ(Sequencer_linux::read(bytes, devices, 1), 0);
}

TEST_F(SequencerTest, RawreadPassesOnWhatTheDeviceReadReturned) {
  Sequencer_linux object;
  unsigned char packets[8] = {};
  // The count is in packets of four bytes, while the result is in bytes, so two packets give 8
  // below. Unlike read(), this call neither waits nor filters.
  EXPECT_EQ(Sequencer_linux::rawread(packets, 2), -1) << "an empty queue does not block";
  EXPECT_EQ(errno, EAGAIN);
  const unsigned char bytes[] = {0xF8};
  seq->inject(1, bytes, 1);
  EXPECT_EQ(Sequencer_linux::rawread(packets, 2), 8);
  // The time mark queued ahead of the byte comes through as a packet of its own, followed by the
  // MIDI byte with its device number 1.
  EXPECT_EQ(Bytes(packets, packets + 8), (Bytes{2, 0, 0, 0, 5, 0xF8, 1, 0}));
}

}  // namespace
