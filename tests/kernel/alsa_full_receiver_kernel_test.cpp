// Output to a receiver whose input queue is full, on a real Linux kernel's
// ALSA sequencer (inside the machine of tests/vm/run-in-vm): aseqdump
// stopped with SIGSTOP as the receiver that is briefly away (reached
// directly or through Midi Through), FluidSynth as
// the synthesizer that takes a burst more slowly than it comes. The kernel's
// own account of each receiver's queue (/proc/asound/seq/clients: events it
// took, events it refused) is set beside what the library counted and what
// the receiver printed, so that no event goes missing unseen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AlsaPeers.h"
#include "AlsaSequencer.h"
#include "MidiOutPort_linux.h"
#include "PtyProcess.h"
#include "Sequencer_linux.h"

using tamblo::test::Bytes;
using tamblo::test::PtyProcess;
using namespace tamblo::test::alsa_peers;

namespace {

// tamblo-play's stop: 2,048 note-offs, then two controllers a channel.
constexpr size_t kStopBurst = 2048 + 32;
// What else comes to a receiver's queue from a sender's connection: ALSA's
// notice that the port was connected, and that it was let go.
constexpr long kConnectionNotices = 2;

// The kernel's count of one client's input queue: the events it took and
// those it refused because it was full.
struct QueueAccount {
  long taken = -1;
  long refused = -1;
};

QueueAccount accountOf(const std::string& clientName) {
  const std::string all = slurp("/proc/asound/seq/clients");
  QueueAccount account;
  const size_t client = all.find(": \"" + clientName);
  if (client == std::string::npos) return account;
  const size_t input = all.find("Input pool", client);
  if (input == std::string::npos) return account;
  std::smatch m;
  const std::string rest = all.substr(input);
  if (std::regex_search(rest, m, std::regex(R"(Alloc success\s*: (\d+))"))) {
    account.taken = std::stol(m[1]);
  }
  if (std::regex_search(rest, m, std::regex(R"(Alloc failures\s*: (\d+))"))) {
    account.refused = std::stol(m[1]);
  }
  return account;
}

bool clientListed(const std::string& prefix) {
  for (const AlsaPortLine& line : aconnectPorts()) {
    if (line.clientName.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// aseqdump's lines as "on 0 60", "off 0 60", "control 3 64 0" (channel,
// then key or controller and value); a note-on of velocity 0 is a note-off,
// as it is on the wire, and aseqdump leaves a velocity of 0 out.
std::vector<std::string> messagesOf(const std::string& dumped) {
  std::vector<std::string> messages;
  const std::regex note(R"(Note o(n|ff) +(\d+), note (\d+)(, velocity (\d+))?)");
  const std::regex control(R"(Control change +(\d+), controller (\d+), value (\d+))");
  std::istringstream lines(dumped);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, note)) {
      const bool off = m[1] == "ff" || m[5] == "0";
      messages.push_back(std::string(off ? "off " : "on ") + std::string(m[2]) + " " +
                         std::string(m[3]));
    } else if (std::regex_search(line, m, control)) {
      messages.push_back("control " + std::string(m[1]) + " " + std::string(m[2]) + " " +
                         std::string(m[3]));
    }
  }
  return messages;
}

// How many notes and controllers aseqdump printed, counted without the
// parsing of messagesOf, while it is still printing.
size_t printedMessages(const std::string& dumped) {
  size_t count = 0;
  for (const char* word : {"Note o", "Control change"}) {
    for (size_t at = dumped.find(word); at != std::string::npos; at = dumped.find(word, at + 1)) {
      ++count;
    }
  }
  return count;
}

// What tamblo-play sends as it stops, in aseqdump's words.
std::vector<std::string> stopBurst() {
  std::vector<std::string> burst;
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      burst.push_back("off " + std::to_string(channel) + " " + std::to_string(key));
    }
  }
  for (int channel = 0; channel < 16; ++channel) {
    burst.push_back("control " + std::to_string(channel) + " 64 0");
    burst.push_back("control " + std::to_string(channel) + " 123 0");
  }
  return burst;
}

// On every channel the sustain pedal down and a note held, for a minute:
// what a stop must release. 32 events at the start.
const std::string& heldFile() {
  static const std::string path = [] {
    Bytes events;
    for (uint8_t channel = 0; channel < 16; ++channel) {
      events.insert(events.end(), {0x00, uint8_t(0xB0 | channel), 64, 127});
      events.insert(events.end(), {0x00, uint8_t(0x90 | channel), 60, 100});
    }
    // 11,520 ticks (a minute at 96 a quarter, 120 a minute), then channel
    // 1's note-off.
    events.insert(events.end(), {0x80 | (11520 >> 7), 11520 & 0x7F, 0x80, 60, 0});
    writeFile("/tmp/held.mid", midiFile(events));
    return std::string("/tmp/held.mid");
  }();
  return path;
}

// tamblo-play on a terminal, playing the held notes to port; true once it
// has begun.
bool startPlaying(PtyProcess& player) {
  return player.started() && player.waitFor("playing /tmp/held.mid on port", 60000);
}

class StoppedDump {
 public:
  StoppedDump() : dump_({"aseqdump"}, "/tmp/aseqdump.out") {}
  bool ready() {
    return waitUntil([] { return clientListed("aseqdump"); });
  }
  void pause() { ::kill(pid(), SIGSTOP); }
  void resume() { ::kill(pid(), SIGCONT); }
  // Once aseqdump has printed `expected` messages (or printed nothing more
  // for a long while), ends it (its own stop, which writes out what it
  // holds) and gives what it printed as messages.
  std::vector<std::string> end(size_t expected) {
    resume();
    awaitArrival(expected, [] { return printedMessages(slurp("/tmp/aseqdump.out")); });
    EXPECT_EQ(dump_.stop(), 0);
    return messagesOf(slurp("/tmp/aseqdump.out"));
  }

 private:
  pid_t pid() const { return dump_.pid(); }
  Program dump_;
};

// ------------------------------------------------------------ the library

// Ordinary output never waits: to a receiver that has stopped reading,
// every event the kernel refuses is counted, and the kernel's account of
// the receiver's queue agrees event for event.
TEST(FullReceiver, OrdinaryOutputToAFullReceiverCountsEveryRefusedEvent) {
  StoppedDump dump;
  ASSERT_TRUE(dump.ready());
  Sequencer_linux::rebuildInfoDatabase();
  const int port = portNamed("aseqdump");
  ASSERT_GE(port, 0);
  MidiOutPort_linux out(port, 1);
  dump.pause();
  const QueueAccount before = accountOf("aseqdump");
  const long lost = AlsaSequencer::lostOutputEvents();
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < kStopBurst; ++i) out.rawsend(0x90 | int(i / 128 % 16), int(i % 128), 0);
  const std::string warned = testing::internal::GetCapturedStderr();
  const QueueAccount after = accountOf("aseqdump");
  const long counted = AlsaSequencer::lostOutputEvents() - lost;
  EXPECT_GT(after.refused - before.refused, 0) << "the receiver's queue never filled";
  EXPECT_EQ(counted, after.refused - before.refused);
  EXPECT_EQ(after.taken - before.taken + counted, static_cast<long>(kStopBurst));
  EXPECT_EQ(warned,
            "Warning: ALSA sequencer: output to aseqdump lost, its receiver is full (Resource "
            "temporarily unavailable)\n");
  dump.end(0);
}

// With the wait on, a receiver away for a moment takes the whole burst, in
// order: nothing refused, so nothing emptied from its queue.
TEST(FullReceiver, WithTheWaitOnAReceiverAwayForAMomentGetsTheWholeBurst) {
  StoppedDump dump;
  ASSERT_TRUE(dump.ready());
  Sequencer_linux::rebuildInfoDatabase();
  const int port = portNamed("aseqdump");
  ASSERT_GE(port, 0);
  MidiOutPort_linux out(port, 1);
  dump.pause();
  std::thread back([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dump.resume();
  });
  const QueueAccount before = accountOf("aseqdump");
  const long lost = AlsaSequencer::lostOutputEvents();
  AlsaSequencer::waitForReceivers(10000);
  for (size_t i = 0; i < kStopBurst; ++i) out.rawsend(0x90 | int(i / 128 % 16), int(i % 128), 0);
  AlsaSequencer::waitForReceivers(0);
  back.join();
  const QueueAccount after = accountOf("aseqdump");
  EXPECT_EQ(AlsaSequencer::lostOutputEvents(), lost);
  EXPECT_EQ(after.refused, before.refused);
  EXPECT_EQ(after.taken - before.taken, static_cast<long>(kStopBurst));
  std::vector<std::string> sent;
  for (size_t i = 0; i < kStopBurst; ++i) {
    sent.push_back("off " + std::to_string(i / 128 % 16) + " " + std::to_string(i % 128));
  }
  EXPECT_EQ(dump.end(sent.size()), sent);
}

// ------------------------------------------------------------ tamblo-play's stop

// Ctrl-C while the receiver is away: when it is back it hears every note-off
// and then the sustain pedal up and all notes off on all 16 channels; sent
// to it, or to Midi Through, which passes each event on to it at once.
TEST(FullReceiver, CtrlCReachesAReceiverThatWasAwayWhole) {
  for (const bool throughQ : {false, true}) {
    SCOPED_TRACE(throughQ ? "through Midi Through" : "to aseqdump");
    StoppedDump dump;
    ASSERT_TRUE(dump.ready());
    if (throughQ) runProgram({"aconnect", "Midi Through", "aseqdump"});
    PtyProcess player("tamblo-play", {"-p", throughQ ? "Midi Through" : "aseqdump", heldFile()});
    ASSERT_TRUE(startPlaying(player)) << player.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dump.pause();
    player.type("\x03");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dump.resume();
    EXPECT_EQ(player.wait(30000), 130) << player.output();
    EXPECT_NE(player.output().find("interrupted: every channel silenced"), std::string::npos)
        << player.output();
    EXPECT_EQ(player.output().find("Warning"), std::string::npos) << player.output();
    const std::vector<std::string> burst = stopBurst();
    const std::vector<std::string> got = dump.end(32 + burst.size());
    EXPECT_EQ(got.size(), 32 + burst.size()) << "the file's 32 events, then the burst";
    if (got.size() == 32 + burst.size()) {
      EXPECT_EQ(std::vector<std::string>(got.begin() + 32, got.end()), burst);
    }
  }
}

// q with FluidSynth as the synthesizer: the kernel refused FluidSynth
// nothing, so every note-off and controller of the burst reached it.
TEST(FullReceiver, QReachesFluidSynthWhole) {
  Program synth({"fluidsynth", "-is", "-a", "file", "-m", "alsa_seq", "-o",
                 "audio.file.name=/tmp/fluid.raw", "/usr/share/sounds/sf2/TimGM6mb.sf2"},
                "/tmp/fluid.out");
  ASSERT_TRUE(waitUntil([] { return clientListed("FLUID Synth"); }));
  PtyProcess player("tamblo-play", {"-p", "FLUID", heldFile()});
  ASSERT_TRUE(startPlaying(player)) << player.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  player.type("q");
  EXPECT_EQ(player.wait(30000), 0) << player.output();
  EXPECT_EQ(player.output().find("Warning"), std::string::npos) << player.output();
  const QueueAccount account = accountOf("FLUID Synth");
  EXPECT_EQ(account.refused, 0);
  EXPECT_EQ(account.taken, static_cast<long>(32 + kStopBurst) + kConnectionNotices);
}

// A receiver that stays away holds the stop up for a bounded time only;
// what it could not take is said.
TEST(FullReceiver, AReceiverThatStaysAwayHoldsTheStopUpForABoundedTime) {
  StoppedDump dump;
  ASSERT_TRUE(dump.ready());
  PtyProcess player("tamblo-play", {"-p", "aseqdump", heldFile()});
  ASSERT_TRUE(startPlaying(player)) << player.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  dump.pause();
  const QueueAccount before = accountOf("aseqdump");
  const auto stopped = Clock::now();
  player.type("q");
  // The wait is 2 s in all; a loaded machine may add as much again.
  EXPECT_EQ(player.wait(30000), 0) << player.output();
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(10));
  EXPECT_NE(player.output().find("Warning: ALSA sequencer: output to aseqdump lost, its receiver "
                                 "is full (Resource temporarily unavailable)"),
            std::string::npos)
      << player.output();
  const QueueAccount after = accountOf("aseqdump");
  EXPECT_GT(after.refused, before.refused);
  // The burst and, as tamblo-play ends, the notice that it let the port go.
  EXPECT_EQ(after.taken - before.taken + (after.refused - before.refused),
            static_cast<long>(kStopBurst) + 1)
      << "every event was either taken or refused, once";
  dump.end(0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!alsaSequencerHere("alsa_full_receiver_kernel_test")) return 1;
  // The machine mounts no terminals of its own; tamblo-play's keys need one.
  struct stat info;
  if (::stat("/dev/pts/ptmx", &info) != 0) {
    ::mkdir("/dev/pts", 0755);
    if (::mount("devpts", "/dev/pts", "devpts", 0, "ptmxmode=0666") != 0) {
      std::perror("alsa_full_receiver_kernel_test: cannot mount /dev/pts");
      return 1;
    }
  }
  AlsaSequencer::install();
  // The device stays open between the tests, as a program's does.
  auto keeper = std::make_unique<MidiOutPort_linux>(-1, 1);
  const int status = RUN_ALL_TESTS();
  keeper.reset();
  return status;
}
