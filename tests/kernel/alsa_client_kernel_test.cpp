// The ALSA sequencer device as an ALSA client in the program's own name, on
// a real Linux kernel: runs inside the machine of tests/vm/run-in-vm with
// the ALSA sequencer and four virtual MIDI ports alone (no OSS emulation, no
// Midi Through, so MIDI device 0 is "VirMIDI 0-0"), next to ALSA's own
// programs. The table of device cases every device shares, the descriptor
// given back with setFd, the client's own ports, the connections it makes,
// every system message, and ports that come and go.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AlsaPeers.h"
#include "AlsaSequencer.h"
#include "DeviceCases.h"
#include "HexText.h"
#include "MidiInPort_linux.h"
#include "MidiMessageText.h"
#include "MidiOutPort_linux.h"
#include "RawMidiPort.h"
#include "Sequencer_linux.h"
#include "ports/SequencerDescriptor.h"

using tamblo::test::Bytes;
using tamblo::test::hex;
using tamblo::test::texts;
using namespace tamblo::test::alsa_peers;
namespace cases = tamblo::test::device_cases;

namespace {

const char* const kDevice0 = "/dev/snd/midiC0D0";

std::unique_ptr<MidiOutPort_linux>& keeper() {
  static std::unique_ptr<MidiOutPort_linux> object;
  return object;
}

// What a collector of a rawmidi device got within a second, for the cases
// where nothing is to arrive.
Bytes arrivedWithin(RawMidiCollector& reader, std::chrono::milliseconds pause) {
  std::this_thread::sleep_for(pause);
  return reader.take(0);
}

// The MIDI bytes of packets, each with the device it names.
Bytes midiBytesOf(const std::vector<std::array<unsigned char, 4>>& packets, int device) {
  Bytes bytes;
  for (const auto& packet : packets) {
    if (packet[0] != SEQ_MIDIPUTC) continue;
    EXPECT_EQ(packet[2], device);
    bytes.push_back(packet[1]);
  }
  return bytes;
}

// aconnect -l's lines for one client, up to the next client.
std::string aconnectClient(const std::string& name) {
  const std::string all = runProgram({"aconnect", "-l"});
  const size_t start = all.find("'" + name + "'");
  if (start == std::string::npos) return "";
  const size_t end = all.find("\nclient ", start);
  return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string addressOf(const std::string& portName) {
  for (const AlsaPortLine& line : aconnectPorts()) {
    if (line.name == portName) return std::to_string(line.client) + ":0";
  }
  return "";
}

bool aseqdumpListed() { return addressOf("aseqdump") != ""; }

// ------------------------------------------------------------ the shared cases

TEST(AlsaDeviceCases, TheSharedOutputCasesArriveAsTheirPacketsCarryThem) {
  ASSERT_EQ(std::string(Sequencer_linux::getOutputName(0)), "VirMIDI 0-0 (MIDI Out)");
  MidiOutPort_linux out(0, 1);
  for (const cases::OutputCase& c : cases::outputCases()) {
    SCOPED_TRACE(c.what);
    Bytes carried;
    for (const Bytes& packet : c.packets) {
      ASSERT_EQ(packet.size(), 4u);
      ASSERT_EQ(packet[0], 5);
      ASSERT_EQ(packet[2], 0) << "to MIDI device 0";
      carried.push_back(packet[1]);
    }
    RawMidiCollector reader(kDevice0);
    Bytes copy = c.sent;
    EXPECT_EQ(out.rawsend(copy.data(), static_cast<int>(copy.size())), 1);
    EXPECT_EQ(hex(reader.take(carried.size())), hex(carried));
  }
}

TEST(AlsaDeviceCases, TheSharedSynthesizerPacketsAreTakenWholeAndDropped) {
  MidiOutPort_linux out(0, 1);
  RawMidiCollector reader(kDevice0);
  for (const cases::PacketWriteCase& c : cases::packetWriteCases()) {
    SCOPED_TRACE(c.what);
    tamblo::detail::DescriptorUse use;
    ASSERT_NE(use.device(), nullptr);
    EXPECT_EQ(use.device()->writePackets(c.written.data(), c.written.size()), c.accepted);
  }
  EXPECT_EQ(hex(arrivedWithin(reader, std::chrono::milliseconds(500))), "");
}

TEST(AlsaDeviceCases, TheSharedInputCasesComeWithTheirTimeMarks) {
  InputInUse used(0);
  cases::checkInputCases([&](const Bytes& event) { tamblo::test::writeRawMidi(kDevice0, event); });
}

// ------------------------------------------------------------ the descriptor

// A descriptor handed to the library is the kernel's; the device's own,
// given back, is the device again.
TEST(AlsaDescriptor, GivenBackItsOwnDescriptorTheDeviceSendsAgain) {
  MidiOutPort_linux out(0, 1);
  const int saved = Sequencer_linux::getFd();
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  Sequencer_linux::setFd(other[0]);
  EXPECT_EQ(out.rawsend(0x90, 61, 99), 1);
  unsigned char packets[12] = {};
  EXPECT_EQ(::recv(other[1], packets, sizeof packets, MSG_WAITALL), 12);
  EXPECT_EQ(hex(Bytes(packets, packets + 12)), "05 90 00 00 05 3D 00 00 05 63 00 00");

  Sequencer_linux::setFd(saved);
  EXPECT_EQ(Sequencer_linux::getFd(), saved);
  RawMidiCollector reader(kDevice0);
  EXPECT_EQ(out.rawsend(0x90, 62, 98), 1);
  EXPECT_EQ(hex(reader.take(3)), "90 3E 62");
  ::close(other[1]);
  ::close(other[0]);
}

// ------------------------------------------------------------ the client

TEST(AlsaClient, IsNamedAfterTheProgramAndConnectsOnlyToThePortsInUse) {
  const std::string name = AlsaSequencer::clientName();
  EXPECT_EQ(name, "alsa_client_kernel_test");
  std::string client = aconnectClient(name);
  EXPECT_NE(client.find("0 '" + name + " in"), std::string::npos) << client;
  EXPECT_NE(client.find("1 '" + name + " out"), std::string::npos) << client;
  EXPECT_EQ(client.find("Connect"), std::string::npos) << "no port in use yet\n" << client;

  const std::string virmidi1 = addressOf("VirMIDI 0-1");
  ASSERT_NE(virmidi1, "");
  {
    MidiOutPort_linux out(1, 1);
    EXPECT_EQ(AlsaSequencer::connectionFailure(), "");
    client = aconnectClient(name);
    const std::regex connections("Connect[^\n]*");
    std::vector<std::string> found(
        std::sregex_token_iterator(client.begin(), client.end(), connections),
        std::sregex_token_iterator());
    EXPECT_EQ(found, std::vector<std::string>{"Connecting To: " + virmidi1}) << client;
  }
  client = aconnectClient(name);
  EXPECT_EQ(client.find("Connect"), std::string::npos) << "let go of\n" << client;
}

// What the library sends to its own device goes to whoever is connected from
// the client's output port.
TEST(AlsaClient, ItsOwnOutputGoesToThePortsConnectedFromIt) {
  const std::string name = AlsaSequencer::clientName();
  const int own = portNamed(name);
  ASSERT_NE(own, -1);
  Program dump({"aseqdump"}, "/tmp/aseqdump-own.out");
  ASSERT_TRUE(waitUntil(aseqdumpListed));
  runProgram({"aconnect", name + ":1", "aseqdump"});
  {
    MidiOutPort_linux out(own, 1);
    EXPECT_EQ(out.rawsend(0x91, 64, 90), 1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(dump.stop(), 0);
  const std::string output = slurp("/tmp/aseqdump-own.out");
  EXPECT_TRUE(std::regex_search(output, std::regex("Note on +1, note 64, velocity 90"))) << output;
}

// amidi's bytes into a virtual port's rawmidi device come to the library's
// descriptor as the MIDI bytes they were, every system message included.
TEST(AlsaClient, EverySystemMessageArrivesAsItsBytes) {
  InputInUse used(0);
  PacketCollector collector;
  const std::string sent = "F8 FA FB FC F2 10 20 F3 05 F1 21 F6 FE FF";
  runProgram({"amidi", "-p", "hw:0,0", "-S", sent});
  EXPECT_EQ(hex(midiBytesOf(collector.take(14), 0)), sent);
}

// ------------------------------------------------------------ ports that come and go

TEST(AlsaPorts, ANewPortIsAnnouncedAndListedAfterTheOthersAndAPortThatGoesKeepsItsNumber) {
  Sequencer_linux::rebuildInfoDatabase();
  const std::vector<std::string> before = databaseNames();
  long changes = AlsaSequencer::portChanges();
  const int port = static_cast<int>(before.size());
  {
    Program dump({"aseqdump"}, "/tmp/aseqdump-1.out");
    ASSERT_TRUE(waitUntil([&] { return AlsaSequencer::portChanges() > changes; }));
    ASSERT_TRUE(waitUntil(aseqdumpListed));
    EXPECT_EQ(Sequencer_linux::getNumOutputs(), port) << "only a rebuild lists it";
    Sequencer_linux::rebuildInfoDatabase();
    std::vector<std::string> listed = before;
    listed.push_back("aseqdump");
    EXPECT_EQ(databaseNames(), listed);
    changes = AlsaSequencer::portChanges();
    EXPECT_EQ(dump.stop(), 0);
  }
  ASSERT_TRUE(waitUntil([&] { return AlsaSequencer::portChanges() > changes; }));

  // Output to the port that has gone is lost, and said once.
  const long lost = AlsaSequencer::lostOutputEvents();
  testing::internal::CaptureStderr();
  {
    MidiOutPort_linux out(port, 1);
    EXPECT_EQ(out.rawsend(0x90, 60, 100), 1);
    EXPECT_EQ(out.rawsend(0x80, 60, 0), 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: ALSA sequencer: output to aseqdump lost, the port has gone\n");
  EXPECT_EQ(AlsaSequencer::lostOutputEvents(), lost + 2);
  Sequencer_linux::rebuildInfoDatabase();
  EXPECT_EQ(portNamed("aseqdump"), port) << "the numbers stay";
  EXPECT_EQ(databaseNames().size(), before.size() + 1);

  // The same client and port again take the same number, and hear it.
  Program dump({"aseqdump"}, "/tmp/aseqdump-2.out");
  ASSERT_TRUE(waitUntil(aseqdumpListed));
  Sequencer_linux::rebuildInfoDatabase();
  EXPECT_EQ(portNamed("aseqdump"), port);
  EXPECT_EQ(databaseNames().size(), before.size() + 1);
  {
    MidiOutPort_linux out(port, 1);
    EXPECT_EQ(out.rawsend(0x92, 67, 80), 1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(dump.stop(), 0);
  const std::string output = slurp("/tmp/aseqdump-2.out");
  EXPECT_TRUE(std::regex_search(output, std::regex("Note on +2, note 67, velocity 80"))) << output;
}

// ------------------------------------------------------------ a synthesizer

// Whether the 16-bit samples of a file from offset on hold one louder than
// the rounding noise of a silent synthesizer.
bool soundsAfter(const std::string& path, size_t offset) {
  const std::string bytes = slurp(path);
  for (size_t i = offset - offset % 2; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                             static_cast<uint8_t>(bytes[i + 1]) << 8);
    if (sample > 256 || sample < -256) return true;
  }
  return false;
}

// FluidSynth, a real synthesizer and ALSA client, renders into a file in
// real time: near silence until a note reaches it.
TEST(AlsaSynthesizer, NotesReachFluidSynthConnectedByItsName) {
  const std::string rendered = "/tmp/fluid.raw";
  Program synth({"fluidsynth", "-is", "-a", "file", "-m", "alsa_seq", "-o",
                 "audio.file.name=" + rendered, "/usr/share/sounds/sf2/TimGM6mb.sf2"},
                "/tmp/fluid.out");
  auto synthPort = [] {
    for (const AlsaPortLine& line : aconnectPorts()) {
      if (line.clientName.compare(0, 11, "FLUID Synth") == 0) return line;
    }
    return AlsaPortLine{-1, "", ""};
  };
  ASSERT_TRUE(waitUntil([&] { return synthPort().client >= 0; })) << synth.output();
  const AlsaPortLine fluid = synthPort();
  Sequencer_linux::rebuildInfoDatabase();
  const int port = portNamed(fluid.name);
  ASSERT_NE(port, -1) << fluid.name;
  ASSERT_TRUE(waitUntil([&] { return slurp(rendered).size() > 0; }));
  EXPECT_FALSE(soundsAfter(rendered, 0)) << "silence before any note";
  {
    MidiOutPort_linux out(port, 1);
    const std::string client = aconnectClient(AlsaSequencer::clientName());
    const std::regex connections("Connect[^\\n]*");
    std::vector<std::string> found(
        std::sregex_token_iterator(client.begin(), client.end(), connections),
        std::sregex_token_iterator());
    EXPECT_EQ(found,
              std::vector<std::string>{"Connecting To: " + std::to_string(fluid.client) + ":0"})
        << client;
    const size_t before = slurp(rendered).size();
    EXPECT_EQ(out.rawsend(0xC0, 19), 1);  // a church organ, which sounds while held
    EXPECT_EQ(out.rawsend(0x90, 60, 127), 1);
    EXPECT_TRUE(waitUntil([&] { return soundsAfter(rendered, before); }))
        << "FluidSynth stayed silent: " << synth.output();
    EXPECT_EQ(out.rawsend(0x80, 60, 0), 1);
  }
  synth.stop();
}

// ------------------------------------------------------------ the reader thread

std::unique_ptr<MidiInPort_linux>& inputKeeper() {
  static std::unique_ptr<MidiInPort_linux> object;
  return object;
}

MidiInPort_linux& inputPort(int port) {
  if (!inputKeeper()) inputKeeper() = std::make_unique<MidiInPort_linux>(port, 1);
  inputKeeper()->setPort(port);
  return *inputKeeper();
}

TEST(AlsaReaderThread, WhatOthersSendToTheClientsInputPortIsItsOwnDevicesInput) {
  const std::string name = AlsaSequencer::clientName();
  MidiInPort_linux& in = inputPort(portNamed(name));
  writeFile("/tmp/two.mid", midiFile({0x00, 0x90, 60, 100, 0x0C, 0x80, 60, 64}));
  runProgram({"aplaymidi", "-p", name, "/tmp/two.mid"});
  std::vector<MidiMessage> got = receive(in, 2);
  EXPECT_EQ(texts(got), (std::vector<std::string>{"90 60 100 0", "80 60 64 0"}));
}

TEST(AlsaReaderThread, APortThatCannotBeReadFromIsRefusedWithAlsasReason) {
  Program dump({"aseqdump"}, "/tmp/aseqdump-3.out");
  ASSERT_TRUE(waitUntil(aseqdumpListed));
  Sequencer_linux::rebuildInfoDatabase();
  const int port = portNamed("aseqdump");
  ASSERT_NE(port, -1);
  inputPort(port);
  EXPECT_EQ(
      AlsaSequencer::connectionFailure(),
      "cannot connect from port " + addressOf("aseqdump") + " (aseqdump): Operation not permitted");
  MidiOutPort_linux out(port, 1);
  EXPECT_EQ(AlsaSequencer::connectionFailure(), "") << "it can be written to";
  inputPort(0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!alsaSequencerHere("alsa_client_kernel_test")) return 1;
  AlsaSequencer::install();
  keeper() = std::make_unique<MidiOutPort_linux>(-1, 1);
  const int status = RUN_ALL_TESTS();
  inputKeeper().reset();
  keeper().reset();
  return status;
}
