// The ALSA sequencer device on a real Linux kernel: runs inside the machine
// of tests/vm/run-in-vm with snd-seq, snd-seq-dummy ("Midi Through") and
// snd-virmidi loaded and no OSS emulation, next to ALSA's own programs
// (aconnect, aseqdump, amidi, aplaymidi), which check independently what the
// library lists, sends and receives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/soundcard.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AlsaPeers.h"
#include "AlsaSequencer.h"
#include "HexText.h"
#include "MidiInPort_linux.h"
#include "MidiMessage.h"
#include "MidiMessageText.h"
#include "MidiOutPort_linux.h"
#include "RawMidiPort.h"
#include "Sequencer_linux.h"

using tamblo::test::Bytes;
using tamblo::test::hex;
using tamblo::test::RawMidiPort;
using tamblo::test::texts;
using namespace tamblo::test::alsa_peers;

namespace {

// Keeps the device open for the whole program, as a program with a
// long-lived port would.
std::unique_ptr<MidiOutPort_linux>& keeper() {
  static std::unique_ptr<MidiOutPort_linux> object;
  return object;
}

// The program's own client is one device under the client's name, at the
// client's place.
TEST(AlsaDatabase, ListsThePortsAconnectListsButTheSystemsWithItsOwnClientAsOne) {
  Sequencer_linux::rebuildInfoDatabase();
  const std::string own = AlsaSequencer::clientName();
  EXPECT_EQ(own, "alsa_kernel_test") << "the process's name";
  std::vector<std::string> expected;
  int ownPorts = 0;
  for (const AlsaPortLine& port : aconnectPorts()) {
    if (port.client == 0) continue;
    if (port.clientName == own) {
      EXPECT_EQ(port.name, own + (ownPorts == 0 ? " in" : " out"));
      if (ownPorts++ == 0) expected.push_back(own);
      continue;
    }
    expected.push_back(port.name);
  }
  EXPECT_EQ(ownPorts, 2) << "an input port and an output port";
  EXPECT_EQ(databaseNames(), expected);
  ASSERT_EQ(Sequencer_linux::getNumInputs(), Sequencer_linux::getNumOutputs());
  for (int i = 0; i < Sequencer_linux::getNumInputs(); ++i) {
    EXPECT_EQ(std::string(Sequencer_linux::getInputName(i)), expected.at(i) + " (MIDI In)");
    EXPECT_EQ(keeper()->getOutputType(i), 1);
    EXPECT_EQ(keeper()->getOutDeviceValue(i), i);
  }
  // snd-seq-dummy and the four virmidi ports of the machine
  EXPECT_NE(portNamed("Midi Through Port-0"), -1);
  EXPECT_NE(portNamed("VirMIDI 0-3"), -1);
}

// ------------------------------------------------------------ output

// aseqdump's lines, "SOURCE  EVENT-TEXT", with the runs of spaces made one
// and the parts of a long system exclusive message joined.
std::vector<std::string> aseqdumpEvents(const std::string& output) {
  std::istringstream text(output);
  // the system's own notices (client 0) are not what was sent
  const std::regex event(R"(^\s*[1-9]\d*:\d+\s+(.*\S)\s*$)");
  std::vector<std::string> events;
  std::string line;
  std::smatch m;
  while (std::getline(text, line)) {
    if (!std::regex_match(line, m, event)) continue;
    std::string item = std::regex_replace(m[1].str(), std::regex(" +"), " ");
    const std::string sysex = "System exclusive ";
    bool continued = !events.empty() && events.back().compare(0, sysex.size(), sysex) == 0 &&
                     events.back().substr(events.back().size() - 2) != "F7";
    if (continued && item.compare(0, sysex.size(), sysex) == 0) {
      events.back() += " " + item.substr(sysex.size());
    } else {
      events.push_back(item);
    }
  }
  return events;
}

TEST(AlsaOutput, APhraseArrivesInAseqdumpAsTheSameEventsAndPortsChangeOnlyWithARebuild) {
  Sequencer_linux::rebuildInfoDatabase();
  const int before = Sequencer_linux::getNumOutputs();
  Program dump({"aseqdump"}, "/tmp/aseqdump.out");
  const auto end = Clock::now() + std::chrono::seconds(30);
  bool listed = false;
  while (!listed && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const AlsaPortLine& line : aconnectPorts()) listed = listed || line.name == "aseqdump";
  }
  ASSERT_TRUE(listed) << "aseqdump's port did not appear";
  // A port that appears changes nothing until the database is built again.
  EXPECT_EQ(Sequencer_linux::getNumOutputs(), before);
  EXPECT_EQ(portNamed("aseqdump"), -1);
  Sequencer_linux::rebuildInfoDatabase();
  const int port = portNamed("aseqdump");
  ASSERT_EQ(port, before) << "a new client's port comes last";

  const Bytes sysex = sysexOf(600);  // longer than one event of the ALSA sequencer
  {
    MidiOutPort_linux out(port, 1);
    EXPECT_EQ(out.rawsend(0x90, 60, 100), 1);
    EXPECT_EQ(out.rawsend(62, 101), 1);  // running status
    EXPECT_EQ(out.rawsend(0xB1, 7, 100), 1);
    EXPECT_EQ(out.rawsend(0xC2, 5), 1);
    EXPECT_EQ(out.rawsend(0xE3, 0x00, 0x40), 1);
    EXPECT_EQ(out.sysex(sysex.data(), static_cast<int>(sysex.size())), 1);
    EXPECT_EQ(out.rawsend(0x80, 60, 64), 1);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(dump.stop(), 0);
  std::string output = slurp("/tmp/aseqdump.out");
  std::vector<std::string> expected = {
      "Note on 0, note 60, velocity 100",
      "Note on 0, note 62, velocity 101",
      "Control change 1, controller 7, value 100",
      "Program change 2, program 5",
      "Pitch bend 3, value 0",
      "System exclusive " + hex(sysex),
      "Note off 0, note 60, velocity 64",
  };
  EXPECT_EQ(aseqdumpEvents(output), expected) << output;

  // The port has gone; its number stays, and what is sent to it is lost:
  // counted, and said once.
  const long lost = AlsaSequencer::lostOutputEvents();
  testing::internal::CaptureStderr();
  {
    MidiOutPort_linux out(port, 1);
    EXPECT_EQ(out.rawsend(0x90, 61, 90), 1);
    EXPECT_EQ(out.rawsend(0x80, 61, 0), 1);
    EXPECT_EQ(std::string(out.getName()), "aseqdump (MIDI Out)");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: ALSA sequencer: output to aseqdump lost, the port has gone\n");
  EXPECT_EQ(AlsaSequencer::lostOutputEvents(), lost + 2);
  Sequencer_linux::rebuildInfoDatabase();
  EXPECT_EQ(portNamed("aseqdump"), port) << "a port that has gone keeps its number";
}

TEST(AlsaOutput, EveryFormAndA64KilobyteSysexArriveOnTheVirtualPortsRawmidiDevice) {
  const int port = portNamed("VirMIDI 0-1");
  ASSERT_NE(port, -1);
  const Bytes sysex = sysexOf(64 * 1024);
  const long lostBefore = AlsaSequencer::lostOutputEvents();
  RawMidiCollector reader("/dev/snd/midiC0D1");
  MidiOutPort_linux out(port, 1);
  Bytes sent = {0x90, 60, 100, 0x90, 62, 101, 0xC0, 9, 0xF8, 0xE0, 1, 2};
  EXPECT_EQ(out.rawsend(sent.data(), static_cast<int>(sent.size())), 1);
  EXPECT_EQ(out.sysex(sysex.data(), static_cast<int>(sysex.size())), 1);
  EXPECT_EQ(out.rawsend(0x80, 60, 0), 1);
  Bytes expected = sent;
  expected.insert(expected.end(), sysex.begin(), sysex.end());
  expected.insert(expected.end(), {0x80, 60, 0});
  Bytes got = reader.take(expected.size());
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected)
      << "first difference at byte "
      << (std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
          got.begin());
  EXPECT_EQ(AlsaSequencer::lostOutputEvents(), lostBefore);
}

// ------------------------------------------------------------ input

TEST(AlsaInput, BytesComeAsTheKernelsPacketsWithTimeMarksAndFullStatus) {
  const int port = portNamed("VirMIDI 0-2");
  ASSERT_NE(port, -1);
  InputInUse used(port);
  PacketCollector collector;
  // one open: virmidi forgets the running status when its device is closed
  const int fd = ::open("/dev/snd/midiC0D2", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "\x90\x3C\x64", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(::write(fd, "\x3E\x64", 2), 2);  // running status
  auto packets = collector.take(6);
  ::close(fd);
  ASSERT_EQ(packets.size(), 8u);
  const unsigned char d = static_cast<unsigned char>(port);
  const std::array<unsigned char, 4> midi[] = {{5, 0x90, d, 0}, {5, 0x3C, d, 0}, {5, 0x64, d, 0},
                                               {5, 0x90, d, 0}, {5, 0x3E, d, 0}, {5, 0x64, d, 0}};
  EXPECT_EQ(packets[0][0], SEQ_WAIT);
  EXPECT_EQ(packets[4][0], SEQ_WAIT);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(packets[1 + i], midi[i]);
    EXPECT_EQ(packets[5 + i], midi[3 + i]);
  }
  auto tick = [](const std::array<unsigned char, 4>& p) { return p[1] | p[2] << 8 | p[3] << 16; };
  // 10 ms ticks: 300 ms apart, at least; generously bounded above
  EXPECT_GE(tick(packets[4]) - tick(packets[0]), 29);
  EXPECT_LE(tick(packets[4]) - tick(packets[0]), 300);
}

// Nobody reads while more than the device keeps for the library arrives: the
// rest is lost, counted and said once on standard error, never silently.
TEST(AlsaInput, InputTheLibraryDoesNotReadInTimeIsLostWithAWarning) {
  InputInUse used(portNamed("VirMIDI 0-3"));
  const long before = AlsaSequencer::lostInputEvents();
  // a megabyte of MIDI is what the device keeps (4 bytes a packet)
  writeFile("/tmp/huge.syx", sysexOf(1200 * 1024));
  testing::internal::CaptureStderr();
  runProgram({"amidi", "-p", "hw:0,3", "-s", "/tmp/huge.syx"});
  const auto end = Clock::now() + kArrivalLimit;
  while (AlsaSequencer::lostInputEvents() == before && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GT(AlsaSequencer::lostInputEvents(), before);
  // the device's own queue fills, or, on a slow machine, the kernel's before it
  std::istringstream lines(said);
  std::string line;
  int warnings = 0;
  const std::regex warning(
      "Warning: ALSA sequencer: input lost, (the library did not read it in time|"
      "the kernel's queue for this client overflowed)");
  while (std::getline(lines, line)) {
    EXPECT_TRUE(std::regex_match(line, warning)) << line;
    ++warnings;
  }
  EXPECT_GE(warnings, 1);
  EXPECT_LE(warnings, 30) << "at most one a second";
  // what was kept is read away, so that the next tests start empty
  unsigned char buffer[4096];
  for (auto quiet = Clock::now(); Clock::now() - quiet < std::chrono::seconds(1);) {
    pollfd ready{Sequencer_linux::getFd(), POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0 && Sequencer_linux::rawread(buffer, sizeof buffer / 4) > 0)
      quiet = Clock::now();
  }
}

// From here on the reader thread of the input ports reads the descriptor.
// One input port object serves every test: the reader thread is started by
// the first object of the process.
std::unique_ptr<MidiInPort_linux>& inputKeeper() {
  static std::unique_ptr<MidiInPort_linux> object;
  return object;
}

MidiInPort_linux& inputPort(int port) {
  if (!inputKeeper()) inputKeeper() = std::make_unique<MidiInPort_linux>(port, 1);
  inputKeeper()->setPort(port);
  return *inputKeeper();
}

// The far end of VirMIDI 0-3: what is written there comes in from its port.
constexpr const char* kVirmidi3 = "/dev/snd/midiC0D3";

// After a loss the parser may hold the start of a system exclusive whose end
// was among what was lost, and it takes the bytes of the next one as its own
// (a second start inside one is dropped). An empty one sent after it ends it
// (alone, an end byte is no message to virmidi, which drops it), and a note
// off after that shows when everything before it has been read.
void endAnUnfinishedSysex(MidiInPort_linux& in) {
  tamblo::test::writeRawMidi(kVirmidi3, {0xF0, 0xF7, 0x80, 0x3C, 0x00});
  const auto end = Clock::now() + kArrivalLimit;
  while (Clock::now() < end) {
    if (in.getCount() == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    MidiMessage message = in.extract();
    if (message.p0() == 0x80 && message.p1() == 0x3C) return;
  }
  ADD_FAILURE() << "the note off after the empty system exclusive did not arrive";
}

// A loss the library counts and says (the kernel's queue for its client
// overflowing while a loaded machine holds the reader off) is what it must
// do, and the message is sent again; a byte lost or changed without a count
// fails. The loss may take the end of the message with it, so a try ends
// when the message arrives or a loss is counted, whichever comes first.
TEST(AlsaReaderThread, A64KilobyteSysexWrittenIntoAVirtualPortArrivesWhole) {
  const int port = portNamed("VirMIDI 0-3");
  ASSERT_NE(port, -1);
  MidiInPort_linux& in = inputPort(port);
  const Bytes sysex = sysexOf(64 * 1024);
  for (int attempt = 1;; ++attempt) {
    const long lostBefore = AlsaSequencer::lostInputEvents();
    auto lost = [&] { return AlsaSequencer::lostInputEvents() != lostBefore; };
    tamblo::test::writeRawMidi(kVirmidi3, sysex, lost);
    const auto end = Clock::now() + kArrivalLimit;
    while (in.getCount() == 0 && !lost() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (lost() && attempt < 3) {
      endAnUnfinishedSysex(in);
      while (in.getCount() > 0) in.extract();
      continue;
    }
    EXPECT_FALSE(lost()) << "lost input on every one of " << attempt << " tries";
    std::vector<MidiMessage> got = receive(in, 1);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].p0(), 0xF0);
    const int slot = got[0].p1();
    // The size and the first difference, so that a byte lost says where.
    EXPECT_EQ(in.getSysexSize(slot), static_cast<int>(sysex.size()));
    const Bytes arrived(in.getSysex(slot), in.getSysex(slot) + in.getSysexSize(slot));
    EXPECT_TRUE(arrived == sysex)
        << "first difference at byte "
        << (std::mismatch(arrived.begin(), arrived.end(), sysex.begin(), sysex.end()).first -
            arrived.begin());
    EXPECT_EQ(in.getCount(), 0) << "nothing but the message arrived";
    return;
  }
}

TEST(AlsaReaderThread, AFilePlayedByAplaymidiIntoMidiThroughArrivesInOrder) {
  const int port = portNamed("Midi Through Port-0");
  ASSERT_NE(port, -1);
  MidiInPort_linux& in = inputPort(port);
  // delta time, then the event; the system exclusive message with its length
  writeFile("/tmp/phrase.mid", midiFile({0x00, 0x90, 60, 100,                                    //
                                         0x0C, 0x80, 60, 64,                                     //
                                         0x00, 0xB0, 7,  90,                                     //
                                         0x0C, 0xC1, 12,                                         //
                                         0x00, 0xF0, 4,  0x7D, 1, 2, 0xF7, 0x0C, 0xE2, 0, 0x40,  //
                                         0x00, 0x91, 67, 80,                                     //
                                         0x18, 0x81, 67, 0}));
  runProgram({"aplaymidi", "-p", "14:0", "/tmp/phrase.mid"});
  std::vector<MidiMessage> got = receive(in, 8);
  ASSERT_EQ(got.size(), 8u) << ::testing::PrintToString(texts(got));
  const int slot = got[5].p1();
  got[5].setP1(0);  // the slot's number
  EXPECT_EQ(texts(got),
            (std::vector<std::string>{"90 60 100 0", "80 60 64 0", "b0 7 90 0", "c1 12 0 0",
                                      "f0 0 0 0", "e2 0 64 0", "91 67 80 0", "81 67 0 0"}));
  EXPECT_EQ(hex(Bytes(in.getSysex(slot), in.getSysex(slot) + in.getSysexSize(slot))),
            "F0 7D 01 02 F7");
  // in order, and stamped so
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].time, got[i].time) << i;
  EXPECT_EQ(in.getCount(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!alsaSequencerHere("alsa_kernel_test")) return 1;
  AlsaSequencer::install();
  keeper() = std::make_unique<MidiOutPort_linux>(-1, 1);
  const int status = RUN_ALL_TESTS();
  inputKeeper().reset();
  keeper().reset();
  return status;
}
