// The ALSA sequencer device where no ALSA sequencer is needed: how it is
// chosen, how it fails without /dev/snd/seq or without libasound, which
// ports it lists, and how it turns received bytes into the kernel's packets.
// What it does on a real ALSA sequencer is checked in the test machine
// (tests/kernel/alsa_kernel_test.cpp).
#include <gtest/gtest.h>

#include <linux/soundcard.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AlsaSequencer.h"
#include "ChildProcess.h"
#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"
#include "Sequencer_linux.h"
#include "VirtualSequencer.h"
#include "alsa/AlsaDevice.h"
#include "alsa/AlsaLibrary.h"
#include "alsa/AlsaPortList.h"
#include "alsa/InputPacketQueue.h"
#include "alsa/WirePacer.h"

using tamblo::detail::InputPacketQueue;
using tamblo::test::ChildResult;
using tamblo::test::runInChild;

namespace {

using Packets = std::vector<std::vector<int>>;
using std::chrono::milliseconds;

// Looks for the device node alone; it does not try to open it.
bool alsaSequencerPresent() {
  struct stat info;
  return ::stat("/dev/snd/seq", &info) == 0;
}

// The choice of device rests on state shared by the whole process: the installed flag, the
// environment variable and what the library has open. It is reset on both sides of a test, so that
// neither the caller's environment nor an earlier test decides the outcome.
class AlsaSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TAMBLO_SEQUENCER");
    tamblo::test::resetSequencerState();
  }
  void TearDown() override {
    AlsaSequencer::uninstall();
    unsetenv("TAMBLO_SEQUENCER");
    tamblo::test::resetSequencerState();
  }
};

// ------------------------------------------------------------ choosing it

TEST_F(AlsaSelection, InstallAndTheEnvironmentMakeItActive) {
  EXPECT_FALSE(AlsaSequencer::active());
  AlsaSequencer::install();
  EXPECT_TRUE(AlsaSequencer::isInstalled());
  EXPECT_TRUE(AlsaSequencer::active());
  AlsaSequencer::uninstall();
  EXPECT_FALSE(AlsaSequencer::active());

  // The variable is a second, separate way to choose the device: it makes it active without
  // counting as installed.
  setenv("TAMBLO_SEQUENCER", "alsa", 1);
  EXPECT_TRUE(AlsaSequencer::active());
  EXPECT_FALSE(AlsaSequencer::isInstalled());
  // "alsa" is no virtual sequencer's description
  EXPECT_EQ(VirtualSequencer::active(), nullptr);
}

TEST_F(AlsaSelection, AnInstalledVirtualSequencerComesFirst) {
  VirtualSequencer virtualOne;
  virtualOne.install();
  // Installed after the virtual one, and still passed over: the order of the two install() calls
  // does not matter.
  AlsaSequencer::install();
  {
    MidiOutPort_linux out(0, 1);
    EXPECT_EQ(out.getPortStatus(), 1);
    // The count shows which device was opened; the status alone would be 1 for either. The inner
    // block closes the port before its sequencer is uninstalled.
    EXPECT_EQ(virtualOne.openCount(), 1);
  }
  virtualOne.uninstall();
}

TEST_F(AlsaSelection, TheVirtualDescriptionsReasonNamesTheAlsaDevice) {
  VirtualSequencer::Config config;
  std::string error;
  EXPECT_FALSE(VirtualSequencer::parseConfig("alsa:x", config, &error));
  // "alsa" takes no items after a colon, so the whole text is quoted back as an unknown device.
  EXPECT_EQ(error, "unknown device \"alsa:x\" (expected kernel, alsa, virtual or virtual:ITEMS)");
}

// ------------------------------------------------------------ failing to open

// Both ways of choosing it end in the library's usual open failure, after
// one warning that says why.
TEST_F(AlsaSelection, WithoutAnAlsaSequencerTheUsualOpenFailureComesWithTheReason) {
  if (alsaSequencerPresent()) GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";
  const std::string reason = "cannot open the ALSA sequencer: No such file or directory";
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "TAMBLO_SEQUENCER=alsa");
    // A child process is needed because the failure ends the process. Its exit codes 3 and 4 tell
    // a failed check from the expected exit with 1.
    ChildResult result = runInChild([installed, &reason] {
      if (installed) {
        AlsaSequencer::install();
      } else {
        setenv("TAMBLO_SEQUENCER", "alsa", 1);
      }
      // This open only reports failure, by returning 0; making the port below ends the process.
      // Both meet the same cause, yet a single warning is expected.
      if (Sequencer_linux::open() != 0) std::_Exit(3);
      if (AlsaSequencer::openFailure() != reason) std::_Exit(4);
      MidiOutPort_linux out;
    });
    EXPECT_TRUE(result.exitedWith(1)) << result;
    EXPECT_EQ(result.out, "Error: cannot open /dev/sequencer\n");
    EXPECT_EQ(result.err, "Warning: " + reason + "\n");
  }
}

TEST_F(AlsaSelection, WithoutLibasoundOpeningFailsWithTheReasonAndTheRestWorks) {
  ChildResult result = runInChild([] {
    // Set before the first open, so that loading is tried with a name that does not exist. The
    // change stays in the child.
    tamblo::detail::AlsaLibrary::setFileName("libasound-not-here.so.2");
    AlsaSequencer::install();
    if (Sequencer_linux::open() != 0 || Sequencer_linux::open() != 0) std::_Exit(3);
    // Sent through stdout so that the parent can compare the stored reason with the warning on
    // stderr.
    std::fputs(AlsaSequencer::openFailure().c_str(), stdout);
    // the library goes on: another device still opens
    AlsaSequencer::uninstall();
    VirtualSequencer fallback;
    fallback.install();
    if (Sequencer_linux::open() != 1) std::_Exit(4);
    Sequencer_linux::close();
  });
  // The part after the file name is the dynamic loader's own wording.
  const std::string reason =
      "cannot load the ALSA library: libasound-not-here.so.2: cannot open shared object file: No "
      "such file or directory";
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, reason);
  EXPECT_EQ(result.err, "Warning: " + reason + "\n") << "said once for two opens";
}

// Linking against libasound would make every program using the library fail to start where it is
// not installed. The test reads the dynamic section of the built library to see that no such entry
// is there.
TEST(AlsaLibrary, TheSharedLibraryDoesNotNeedLibasound) {
  const std::string command = "readelf -d " TAMBLO_BINARY_DIR "/libtamblo-2.2.7.so";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  // A non-zero status means readelf failed, and its text would prove nothing.
  ASSERT_EQ(::pclose(pipe), 0) << command;
  // Guards the next check: empty or unexpected output would also lack "libasound" and pass.
  EXPECT_NE(text.find("(NEEDED)"), std::string::npos) << text;
  EXPECT_EQ(text.find("libasound"), std::string::npos) << text;
}

// ------------------------------------------------------------ the database

TEST(AlsaPorts, ListedAsTheOssEmulationListsThem) {
  constexpr unsigned midi = SND_SEQ_PORT_TYPE_MIDI_GENERIC;
  constexpr unsigned hardware = midi | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT;
  // Each direction takes two bits, the access itself and the permission to subscribe. The cases
  // with one bit alone are expected to be left out.
  constexpr unsigned in = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  constexpr unsigned out = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  // Stands for this program's client number; a port carrying it must be left out even though its
  // type and capabilities would do.
  constexpr int own = 128;
  struct Case {
    const char* what;
    int client;
    unsigned type;
    unsigned capability;
    bool listed;
  } cases[] = {
      {"a keyboard's port, readable only", 20, hardware, in, true},
      {"a synthesizer's port, writable only", 24, hardware, out, true},
      {"Midi Through, both ways", 14, midi | SND_SEQ_PORT_TYPE_SOFTWARE, in | out, true},
      {"another program's port", 129, midi | SND_SEQ_PORT_TYPE_APPLICATION, out, true},
      {"the system's timer", 0, 0, in | out, false},
      {"the system's announce port", 0, 0, in, false},
      {"a port of this client", own, midi | SND_SEQ_PORT_TYPE_APPLICATION, out, false},
      {"no generic MIDI", 20, SND_SEQ_PORT_TYPE_SYNTH, in | out, false},
      {"readable but not subscribable", 20, hardware, SND_SEQ_PORT_CAP_READ, false},
      {"subscribable but not writable", 20, hardware, SND_SEQ_PORT_CAP_SUBS_WRITE, false},
      {"a program's port nobody may connect to", 130, midi | SND_SEQ_PORT_TYPE_APPLICATION, 0,
       false},
  };
  for (const Case& c : cases) {
    // One complete direction is enough: the keyboard has the read pair alone, the synthesizer the
    // write pair alone, and both are listed.
    EXPECT_EQ(tamblo::detail::listedAsMidiDevice(c.client, c.type, c.capability, own), c.listed)
        << c.what;
  }
}

// The client's name: the process's, unless the program sets one.
TEST_F(AlsaSelection, TheClientIsNamedAfterTheProgramUnlessItSetsAName) {
  EXPECT_EQ(AlsaSequencer::clientName(), "alsa_sequencer_test");
  AlsaSequencer::setClientName("Organ Player");
  EXPECT_EQ(AlsaSequencer::clientName(), "Organ Player");
  // An empty name is not used as a name; it brings the process's name back.
  AlsaSequencer::setClientName("");
  EXPECT_EQ(AlsaSequencer::clientName(), "alsa_sequencer_test");
}

// A scan's ports as "client:port name", the own client as "own NAME"; a
// listed port that has gone is marked "(gone)".
std::vector<tamblo::detail::AlsaPort> portsOf(const std::vector<std::string>& texts) {
  std::vector<tamblo::detail::AlsaPort> ports;
  for (const std::string& text : texts) {
    tamblo::detail::AlsaPort port;
    if (text.compare(0, 4, "own ") == 0) {
      port.ownQ = true;
      // A fixed address will do, since textsOf() does not print the address of an own entry.
      port.address = {128, 0};
      port.clientName = port.name = text.substr(4);
    } else {
      const size_t colon = text.find(':');
      // The first space ends the address, so a name may contain spaces. In "14:0 Through" the
      // colon is at 2 and the space at 4, which gives client 14, port 0 and the name "Through".
      const size_t space = text.find(' ');
      port.address = {std::stoi(text.substr(0, colon)),
                      std::stoi(text.substr(colon + 1, space - colon - 1))};
      port.name = text.substr(space + 1);
      // Derived from the port's name, so two texts with equal names agree in both client and port
      // name, and differing names differ in both.
      port.clientName = port.name + " client";
    }
    ports.push_back(port);
  }
  return ports;
}

// The reverse of portsOf(), except that it also writes the "(gone)" mark, which portsOf() would
// take for part of the name.
std::vector<std::string> textsOf(const std::vector<tamblo::detail::AlsaPort>& ports) {
  std::vector<std::string> texts;
  for (const tamblo::detail::AlsaPort& port : ports) {
    std::string text = port.ownQ ? "own " + port.name
                                 : std::to_string(port.address.client) + ":" +
                                       std::to_string(port.address.port) + " " + port.name;
    texts.push_back(port.goneQ ? text + " (gone)" : text);
  }
  return texts;
}

// A port's place in the list is its device number, so a merge must not move an entry. Each case
// gives the list so far, what a new scan found and the list that must follow. Places of vanished
// ports are kept, a returning port is known by its names rather than its address, and new ports go
// to the end.
TEST(AlsaPorts, ANewScanKeepsTheNumbersOfEveryPortListedBefore) {
  using List = std::vector<std::string>;
  struct Case {
    const char* what;
    List listed;
    List found;
    List next;
  } cases[] = {
      {"the first scan is ALSA's order",
       {},
       {"14:0 Through", "20:0 Keys", "own play"},
       {"14:0 Through", "20:0 Keys", "own play"}},
      {"a new port comes last, after the own client",
       {"14:0 Through", "own play"},
       {"14:0 Through", "24:0 Synth", "own play"},
       {"14:0 Through", "own play", "24:0 Synth"}},
      {"a port that goes keeps its place",
       {"14:0 Through", "20:0 Keys", "own play"},
       {"14:0 Through", "own play"},
       {"14:0 Through", "20:0 Keys (gone)", "own play"}},
      {"a port of the same names takes its place again",
       {"14:0 Through", "20:0 Keys (gone)", "own play"},
       {"14:0 Through", "24:0 Keys", "own play"},
       {"14:0 Through", "24:0 Keys", "own play"}},
      {"another port at the address of one that went is new",
       {"20:0 Keys (gone)", "own play"},
       {"20:0 Pads", "own play"},
       {"20:0 Keys (gone)", "own play", "20:0 Pads"}},
      {"the own client's entry follows the new client", {"own play"}, {"own play"}, {"own play"}},
      {"no more than the limit",
       {"14:0 Through", "20:0 Keys", "own play"},
       {"14:0 Through", "20:0 Keys", "own play", "24:0 Synth", "25:0 Drums"},
       {"14:0 Through", "20:0 Keys", "own play", "24:0 Synth"}},
  };
  for (const Case& c : cases) {
    std::vector<tamblo::detail::AlsaPort> listed = portsOf(c.listed);
    for (size_t i = 0; i < listed.size(); ++i) {
      const std::string& text = c.listed[i];
      // The mark " (gone)" is 7 characters long. "20:0 Keys (gone)" has 16, so its first 9, "20:0
      // Keys", are parsed again and the flag is set by hand.
      if (text.size() > 7 && text.compare(text.size() - 7, 7, " (gone)") == 0) {
        listed[i] = portsOf({text.substr(0, text.size() - 7)})[0];
        listed[i].goneQ = true;
      }
    }
    // The last argument is the limit of 4 entries. It matters in the last case: three are listed
    // and two are new, so the synthesizer gets the fourth place and the drums get none.
    EXPECT_EQ(textsOf(tamblo::detail::mergePortList(listed, portsOf(c.found), 4)), c.next)
        << c.what;
  }
}

// ------------------------------------------------------------ input packets

Packets received(int fd) {
  // Takes what is in the socket now and stops as soon as a read would wait, so the bytes must have
  // been sent before the call.
  Packets packets;
  unsigned char buffer[4096];
  ssize_t got;
  std::vector<unsigned char> all;
  while ((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
    all.insert(all.end(), buffer, buffer + got);
  // A stream socket keeps no packet borders, so the bytes are gathered first and then cut into
  // fours.
  for (size_t i = 0; i + 4 <= all.size(); i += 4) {
    packets.push_back({all[i], all[i + 1], all[i + 2], all[i + 3]});
  }
  // Bytes left over would mean that a packet was sent in part.
  EXPECT_EQ(all.size() % 4, 0u);
  return packets;
}

// Gives each test a connected socket pair: the queue writes to ends[1], and ends[0] is read as the
// library would read it.
class InputPackets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  void TearDown() override {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  Packets sendAndReceive(InputPacketQueue& queue) {
    // Meant for small amounts that go out in one call; the queue must be empty afterwards.
    EXPECT_GE(queue.sendTo(ends[1]), 0);
    EXPECT_TRUE(queue.empty());
    return received(ends[0]);
  }
  // With -1 here, TearDown() closes no real descriptor when making the pair failed.
  int ends[2] = {-1, -1};
  // Event times are given as offsets from this one moment, so no test has to sleep.
  InputPacketQueue::Clock::time_point start = InputPacketQueue::Clock::now();
};

TEST_F(InputPackets, EventsGetATimeMarkWhenTheirTickChanges) {
  struct Event {
    int ms;
    int device;
    std::vector<unsigned char> bytes;
  };
  // A tick lasts 10 ms, so 0 and 5 ms share tick 0 and 25 ms falls in tick 2.
  const Event events[] = {
      {0, 1, {0x90, 60, 100}},  // the first event starts the timer: tick 0
      {5, 1, {0x80, 60, 0}},    // the same tick: no mark
      {5, 2, {}},               // no bytes: nothing at all
      {25, 2, {0xF8}},          // tick 2
      {700001, 0, {0xC0, 5}},   // tick 70000, three bytes little-endian
  };
  // A packet starting with 2 is a time mark with the tick in its other three bytes; one starting
  // with 5 carries a MIDI byte and then its device. 700001 ms is tick 70000, or 0x011170, sent as
  // 0x70, 0x11, 0x01.
  const Packets expected = {
      {2, 0, 0, 0},    {5, 0x90, 1, 0},       {5, 60, 1, 0},   {5, 100, 1, 0},
      {5, 0x80, 1, 0}, {5, 60, 1, 0},         {5, 0, 1, 0},    {2, 2, 0, 0},
      {5, 0xF8, 2, 0}, {2, 0x70, 0x11, 0x01}, {5, 0xC0, 0, 0}, {5, 5, 0, 0},
  };
  InputPacketQueue queue(1024);
  for (const Event& e : events) {
    EXPECT_TRUE(queue.push(e.device, e.bytes.data(), e.bytes.size(), start + milliseconds(e.ms)));
  }
  EXPECT_EQ(sendAndReceive(queue), expected);
}

TEST_F(InputPackets, AnEventWithoutBytesStartsNoTimer) {
  InputPacketQueue queue(64);
  EXPECT_TRUE(queue.push(0, nullptr, 0, start));
  const unsigned char clock = 0xF8;
  EXPECT_TRUE(queue.push(0, &clock, 1, start + milliseconds(500)));
  // The mark says tick 0, not 50: the timer starts with the first event that has bytes, here at
  // 500 ms.
  EXPECT_EQ(sendAndReceive(queue), (Packets{{2, 0, 0, 0}, {5, 0xF8, 0, 0}}));
}

TEST_F(InputPackets, AnEventThatDoesNotFitIsRefusedWholeAndTheQueueWrapsAround) {
  InputPacketQueue queue(24);  // six packets
  const unsigned char note[] = {0x90, 60, 100};
  const unsigned char sysex[] = {0xF0, 1, 2, 3, 0xF7};
  EXPECT_TRUE(queue.push(3, note, 3, start));                       // mark + 3
  // The sysex needs six packets, or 24 bytes, while 16 of the 24 are taken. Nothing of it may go
  // in, since a part would reach the reader as a broken message.
  EXPECT_FALSE(queue.push(3, sysex, 5, start + milliseconds(50)));  // would need mark + 5
  // Still the mark and three bytes of the note, at four bytes a packet.
  EXPECT_EQ(queue.size(), 16u);
  EXPECT_EQ(sendAndReceive(queue),
            (Packets{{2, 0, 0, 0}, {5, 0x90, 3, 0}, {5, 60, 3, 0}, {5, 100, 3, 0}}));
  // the refused event started no mark of its own: its tick is marked now
  EXPECT_TRUE(queue.push(3, sysex, 5, start + milliseconds(50)));
  EXPECT_EQ(sendAndReceive(queue), (Packets{{2, 5, 0, 0},
                                            {5, 0xF0, 3, 0},
                                            {5, 1, 3, 0},
                                            {5, 2, 3, 0},
                                            {5, 3, 3, 0},
                                            {5, 0xF7, 3, 0}}));
}

TEST_F(InputPackets, AFullSocketTakesWhatFitsAndTheRestFollowsInOrder) {
  int small = 4096;
  // A small send buffer makes sure that the message cannot go out in one call.
  ASSERT_EQ(::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  InputPacketQueue queue(1 << 20);
  std::vector<unsigned char> sysex(40000, 0x55);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  // 40000 bytes and one mark make 40001 packets, 160004 bytes, well within the queue's 1 MB. So
  // the socket alone is what holds them back.
  ASSERT_TRUE(queue.push(7, sysex.data(), sysex.size(), start));
  std::vector<unsigned char> all;
  int rounds = 0;
  // The bound on the rounds turns a queue that stops moving into a failed size check instead of an
  // endless loop.
  while (!queue.empty() && rounds++ < 10000) {
    long sent = queue.sendTo(ends[1]);
    // A negative result with EAGAIN means the socket is full, which is expected here; other errors
    // end the test.
    ASSERT_TRUE(sent >= 0 || errno == EAGAIN) << std::strerror(errno);
    unsigned char buffer[8192];
    ssize_t got;
    // Emptying the reading end makes room for the next sendTo().
    while ((got = ::recv(ends[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      all.insert(all.end(), buffer, buffer + got);
    }
  }
  EXPECT_GT(rounds, 2) << "the socket should have filled up";
  ASSERT_EQ(all.size(), 4 * (1 + sysex.size()));
  for (size_t i = 0; i < sysex.size(); ++i) {
    // Packet 0 is the time mark, so byte i of the message is in packet i + 1, at offset 1, with
    // the device at offset 2.
    ASSERT_EQ(all[4 * (i + 1) + 1], sysex[i]) << "byte " << i;
    ASSERT_EQ(all[4 * (i + 1) + 2], 7) << "byte " << i;
  }
}

}  // namespace

// ------------------------------------------------------------ output to hardware

namespace {

using tamblo::detail::WirePacer;

// Asking also books the bytes: each call to delayFor() adds them to what the port still has to
// send, so the order and number of calls matter. The result is cut to whole milliseconds.
long waitMs(WirePacer& pacer, size_t count, WirePacer::Clock::time_point at) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(pacer.delayFor(count, at)).count());
}

TEST(WirePacer, ABurstGoesAtOnceAndTheRestAtTheWireSpeed) {
  WirePacer pacer;
  const auto start = WirePacer::Clock::now();
  // eight chunks of 256 bytes fill the burst at once
  for (int i = 0; i < 8; ++i) EXPECT_EQ(waitMs(pacer, 256, start), 0) << "chunk " << i;
  // then each chunk waits until 256 bytes have left at 3125 bytes a second
  EXPECT_EQ(waitMs(pacer, 256, start), 81);
  EXPECT_EQ(waitMs(pacer, 256, start), 163);
  // the last chunk of a 64 KB message goes when all but the burst has left
  WirePacer fresh;
  WirePacer::Clock::duration total{};
  for (int i = 0; i < 256; ++i) {
    // Overwritten each time, not summed: a delay already counts from the given moment, so the last
    // one is the whole wait.
    total = fresh.delayFor(256, start);
  }
  // 65536 bytes less the burst of 2048 leave 63488, which take 20316 ms at the wire speed. The
  // tolerance of 2 ms covers rounding in the single steps.
  EXPECT_NEAR(std::chrono::duration_cast<std::chrono::milliseconds>(total).count(),
              (65536 - 2048) * 1000 / 3125, 2);
}

TEST(WirePacer, APortThatHadTimeToEmptyTakesABurstAgain) {
  WirePacer pacer;
  const auto start = WirePacer::Clock::now();
  for (int i = 0; i < 8; ++i) pacer.delayFor(256, start);
  // Compared in the clock's own unit: three bytes take 0.96 ms, which waitMs() would cut to 0.
  EXPECT_GT(pacer.delayFor(3, start).count(), 0) << "a short message waits behind a full buffer";
  // In one second 3125 bytes leave, more than the 2051 booked so far, so the buffer is empty and
  // all eight chunks go at once again.
  const auto later = start + std::chrono::seconds(1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(waitMs(pacer, 256, later), 0) << "chunk " << i;
}

}  // namespace
