// The virtual sequencer as the library sees it: the descriptor's kernel-like
// packet semantics, the device requests, time marks before input, injection,
// loopback, the recording and its decoding, and the ways to select it.
#include <gtest/gtest.h>
#include <linux/soundcard.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "MidiOutPort_linux.h"
#include "SequencerFixture.h"
#include "Sequencer_linux.h"
#include "device/PacketSocket.h"
#include "ports/SequencerDescriptor.h"
#include "virtual/VirtualDevice.h"

using namespace tamblo::test;
using tamblo::detail::DescriptorUse;

namespace {

// Opens the device through the library, then reads and writes it below the ports, so that tests
// see the descriptor's own return values and errno. seq is the other end: it injects input and
// records output.
class VirtualSequencerTest : public SequencerFixture {
 protected:
  // Opens the device through the library and returns its descriptor.
  int openDevice() {
    EXPECT_EQ(Sequencer_linux::open(), 1);
    return Sequencer_linux::getFd();
  }

  // The result -1 stands both for a failing read and for no open device, so errno tells something
  // only once openDevice has succeeded.
  ssize_t readRaw(unsigned char* buffer, size_t count) {
    DescriptorUse use;
    return use.device() ? use.device()->readPackets(buffer, count) : -1;
  }

  ssize_t writeRaw(const Bytes& bytes) {
    DescriptorUse use;
    return use.device() ? use.device()->writePackets(bytes.data(), bytes.size()) : -1;
  }

  // Takes what is waiting now and does not wait for more: an empty queue answers -1, which ends
  // the loop. Input that may still be on its way needs waitForInput first.
  Bytes readAll() {
    Bytes all;
    unsigned char chunk[256];
    ssize_t got;
    while ((got = readRaw(chunk, sizeof chunk)) > 0) all.insert(all.end(), chunk, chunk + got);
    return all;
  }

  // Waits, as a program does, until the library's descriptor has input.
  void waitForInput() {
    // A failing ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(tamblo::detail::waitReadable(Sequencer_linux::getFd(), 10000), 1);
  }

  void TearDown() override {
    // The descriptor goes first, before the fixture's clean-up, so that no test leaves the
    // library's device open for the next one.
    Sequencer_linux::close();
    SequencerFixture::TearDown();
  }
};

// ---- the descriptor ----

TEST_F(VirtualSequencerTest, ReadsMoveWholePacketsAndAShortReadReturnsZero) {
  openDevice();
  const unsigned char bytes[] = {1, 2};
  seq->inject(0, bytes, 2);  // a time mark and two packets
  unsigned char buffer[16] = {};
  EXPECT_EQ(readRaw(buffer, 3), 0) << "fewer than 4 bytes read nothing, though packets wait";
  // Six bytes have room for one whole packet. The two spare bytes stay unfilled, and the next read
  // starts cleanly at the packet of byte 1.
  EXPECT_EQ(readRaw(buffer, 6), 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(readRaw(buffer, 16), 8);
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{5, 1, 0, 0, 5, 2, 0, 0}));
}

// Stands outside the test because the handler is a lambda without captures, which can reach static
// storage but not the test's locals. It is atomic because the handler and the test run in
// different threads.
std::atomic<bool> signalCaught{false};

// The system call thread tid is blocked in, or -1 when it runs or is gone.
long blockedSyscall(long tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  // For a running thread the kernel writes a word instead of a number. The failed extraction
  // stores 0, which is itself a system call number, so -1 is returned explicitly.
  if (!(file >> number)) return -1;
  return number;
}

// Polls about once a millisecond, 20000 times, so it gives up after 20 seconds or a little more.
// It returns false instead of failing, which lets the caller choose between a failure and a skip.
bool waitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Half a packet makes the reader block for the remainder, a signal then cuts that wait, and the
// second half completes the packet. The reader must keep the two bytes it already has and go back
// to waiting.
TEST_F(VirtualSequencerTest, APacketArrivingInPiecesIsReadWholeThoughASignalInterruptsTheWait) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  struct sigaction action = {};
  action.sa_handler = [](int) { signalCaught = true; };  // no SA_RESTART: the wait is cut
  struct sigaction saved;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);

  // Sent before the reader starts, so its first receive finds two of the four bytes and it has to
  // wait for the others.
  const unsigned char start[] = {5, 0x90};
  ASSERT_EQ(::send(ends[1], start, 2, 0), 2);
  // Zero means that the thread has not stored its id yet. tid and done are atomic because both
  // threads use them at the same time; got and buffer are plain because the test reads them after
  // the join.
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  // Neither a byte count nor the error value -1, so a result that was not assigned stands out.
  ssize_t got = -2;
  unsigned char buffer[4] = {};
  std::thread reader([&] {
    tid = ::syscall(SYS_gettid);
    got = tamblo::detail::readWholePackets(ends[0], buffer, 4);
    done = true;
  });
  // The signal has to find the thread blocked in its receive; sent earlier, it would interrupt
  // nothing and the test would prove nothing.
  bool waiting = waitUntil([&] { return tid != 0 && blockedSyscall(tid) == SYS_recvfrom; });
  if (waiting) {
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    // Accepts done as well, so a reader that wrongly gave up on the signal ends this wait at once
    // and fails at the check of got, instead of using up the whole limit.
    EXPECT_TRUE(
        waitUntil([&] { return signalCaught && (done || blockedSyscall(tid) == SYS_recvfrom); }));
  }
  // Sent even when the wait was not seen, since the reader needs these bytes to finish and the
  // join would hang without them.
  const unsigned char rest[] = {60, 0};
  ::send(ends[1], rest, 2, 0);
  reader.join();
  ::sigaction(SIGUSR1, &saved, nullptr);
  ::close(ends[0]);
  ::close(ends[1]);
  // The skip returns from the test, so it stands after the join and the clean-up: destroying a
  // thread that is still joinable ends the process.
  if (!waiting) GTEST_SKIP() << "cannot see the reading thread's system call in /proc";
  EXPECT_EQ(got, 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{5, 0x90, 60, 0}));
}

TEST_F(VirtualSequencerTest, AnEmptyQueueAnswersEagainAtOnceAndPollShowsInput) {
  int fd = openDevice();
  unsigned char buffer[4];
  // Cleared first, so that the EAGAIN below can only come from this read.
  errno = 0;
  EXPECT_EQ(readRaw(buffer, 4), -1);
  EXPECT_EQ(errno, EAGAIN);
  // With a time-out of 0 the call looks once: 0 says that nothing waits, and the same call answers
  // 1 after the injection.
  EXPECT_EQ(tamblo::detail::waitReadable(fd, 0), 0);
  const unsigned char byte[] = {0xFE};
  seq->inject(1, byte, 1);
  EXPECT_EQ(tamblo::detail::waitReadable(fd, 0), 1);
}

TEST_F(VirtualSequencerTest, WritesTakeWholePacketsOnly) {
  openDevice();
  EXPECT_EQ(writeRaw({5, 0x90, 0}), 0);
  // Six bytes hold one packet and half of another, so 4 are taken and the caller keeps the last
  // two.
  EXPECT_EQ(writeRaw({5, 0x90, 0, 0, 5, 60}), 4);
  EXPECT_EQ(writeRaw({0x93, 0, 0x90, 0}), 0) << "the first half of an 8-byte event";
  // 0x93 begins an eight-byte event and 5 a four-byte one, so the write is taken whole as 8 + 4 =
  // 12 bytes.
  EXPECT_EQ(writeRaw({0x93, 0, 0x90, 0, 60, 100, 0, 0, 5, 1, 0, 0}), 12);
  // Refused bytes leave no trace and are not joined to a later write: the recording has the 4
  // bytes of the second write and the 8 and 4 of the last.
  EXPECT_EQ(takePackets(),
            (std::vector<Bytes>{{5, 0x90, 0, 0}, {0x93, 0, 0x90, 0, 60, 100, 0, 0}, {5, 1, 0, 0}}));
}

TEST_F(VirtualSequencerTest, WhatWasWrittenBeforeCloseIsRecorded) {
  {
    // The inner block ends the port's life, which closes the device before the recording is looked
    // at.
    MidiOutPort_linux out;
    out.rawsend(0xF8);
  }
  EXPECT_EQ(seq->openCount(), 0);
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 0xF8, 0, 0}}));
  // The number base of std::cout outlives the test, so it is set back to decimal for whatever
  // prints next.
  std::cout << std::dec;
}

TEST_F(VirtualSequencerTest, WritesAfterTheSequencerWentAwayFailQuietly) {
  MidiOutPort_linux out;
  // The port still has the device open here, so the send below writes to a descriptor whose other
  // end is gone.
  seq.reset();
  EXPECT_EQ(out.rawsend(0x90, 60, 100), 0);  // no SIGPIPE either
  // Gives the fixture a live sequencer again before its clean-up runs.
  seq = std::make_unique<VirtualSequencer>(config());
}

// ---- device requests ----

TEST_F(VirtualSequencerTest, TheOpenDeviceDescribesItsPortsAndSynthesizers) {
  openDevice();
  DescriptorUse use;
  ASSERT_NE(use.device(), nullptr);
  tamblo::detail::OpenSequencer& device = *use.device();
  // Opening the device may ask the same questions, so the counts so far are noted and the checks
  // at the end compare differences.
  const int synthCounts = seq->requestCount(SNDCTL_SEQ_NRSYNTHS);
  const int midiInfos = seq->requestCount(SNDCTL_MIDI_INFO);
  const int synthInfos = seq->requestCount(SNDCTL_SYNTH_INFO);
  int count = -1;
  ASSERT_TRUE(device.midiPortCount(count));
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(device.synthCount(count));
  EXPECT_EQ(count, 2);

  tamblo::detail::MidiPortDescription port;
  ASSERT_TRUE(device.midiPort(0, port));
  EXPECT_EQ(port.name, "Test MIDI");
  errno = 0;
  EXPECT_FALSE(device.midiPort(1, port));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(device.midiPort(-1, port));

  tamblo::detail::SynthDescription synth;
  ASSERT_TRUE(device.synth(1, synth));
  EXPECT_EQ(synth.name, "Test Wave");
  EXPECT_EQ(synth.type, 1);
  EXPECT_FALSE(device.synth(2, synth));
  // Each question counts under the kernel's request for it.
  EXPECT_EQ(seq->requestCount(SNDCTL_SEQ_NRSYNTHS) - synthCounts, 1);
  // Three calls of midiPort, for 0, 1 and -1: a question that is refused counts too.
  EXPECT_EQ(seq->requestCount(SNDCTL_MIDI_INFO) - midiInfos, 3);
  EXPECT_EQ(seq->requestCount(SNDCTL_SYNTH_INFO) - synthInfos, 2);
}

TEST_F(VirtualSequencerTest, NamesAreCutAsTheKernelsRecordsHoldThem) {
  VirtualSequencer::Config config;
  // The explicit length 5 keeps the zero byte inside the second name, so the cut to "ab" happens
  // in the sequencer and not in this literal.
  config.midiPorts = {std::string(40, 'n'), std::string("ab\0cd", 5)};
  VirtualSequencer own(config);
  // Takes the place of the fixture's sequencer, so it has to come before the device is opened.
  own.install();
  openDevice();
  DescriptorUse use;
  ASSERT_NE(use.device(), nullptr);
  tamblo::detail::MidiPortDescription port;
  ASSERT_TRUE(use.device()->midiPort(0, port));
  // The name field of the kernel's midi_info has 30 bytes: 29 characters and the closing zero.
  EXPECT_EQ(port.name, std::string(29, 'n'));
  ASSERT_TRUE(use.device()->midiPort(1, port));
  EXPECT_EQ(port.name, "ab");
}

TEST_F(VirtualSequencerTest, QuestionsToASequencerThatWentAwayFail) {
  openDevice();
  seq.reset();
  DescriptorUse use;
  // The library still holds its device although the sequencer is gone; it is the question that
  // fails, with ENODEV.
  ASSERT_NE(use.device(), nullptr);
  int count = 0;
  errno = 0;
  EXPECT_FALSE(use.device()->midiPortCount(count));
  EXPECT_EQ(errno, ENODEV);
  seq = std::make_unique<VirtualSequencer>(config());
}

// ---- input ----

TEST_F(VirtualSequencerTest, TimeMarksPrecedeInputEventsInTenMillisecondTicks) {
  openDevice();
  const unsigned char noteOn[] = {0x90, 60, 100};
  seq->inject(0, noteOn, 3);
  EXPECT_EQ(readAll(), (Bytes{2, 0, 0, 0, 5, 0x90, 0, 0, 5, 60, 0, 0, 5, 100, 0, 0}))
      << "the first event starts the timer: one mark with tick 0 for the whole event";

  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const unsigned char later[] = {0x80};
  seq->inject(2, later, 1);
  Bytes second = readAll();
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(second[0], 2);
  // The tick fills the three bytes after the 2, lowest first: 2, 4, 0, 0 is tick 4, or 40 ms. Only
  // a lower bound is checked, because a sleep may last longer than asked.
  long tick = second[1] | (second[2] << 8) | (second[3] << 16);
  EXPECT_GE(tick, 4) << "at least 40 ms after the first event";
  EXPECT_EQ(Bytes(second.begin() + 4, second.end()), (Bytes{5, 0x80, 2, 0}));
}

TEST_F(VirtualSequencerTest, AnEventWithoutBytesDeliversNothingAndStartsNoTimer) {
  openDevice();
  EXPECT_TRUE(seq->inject(0, nullptr, 0));
  // Had the empty event started the timer, this pause would show as tick 3 or more in the next
  // mark instead of 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(readAll(), Bytes{});
  const unsigned char byte[] = {0x42};
  seq->inject(0, byte, 1);
  EXPECT_EQ(readAll(), (Bytes{2, 0, 0, 0, 5, 0x42, 0, 0})) << "the first event has tick 0";
}

TEST_F(VirtualSequencerTest, InjectionReachesAnyDeviceNumberAndNeedsAnOpenDescriptor) {
  const unsigned char byte[] = {0x42};
  EXPECT_FALSE(seq->inject(0, byte, 1)) << "nothing is open";
  openDevice();
  EXPECT_TRUE(seq->inject(200, byte, 1));
  const unsigned char raw[] = {9, 8, 7, 6};
  // A raw packet passes unchanged and without a time mark, so 9, 8, 7, 6 directly follows the
  // injected byte, which carries its device number 200 in the third place.
  EXPECT_TRUE(seq->injectPacket(raw));
  EXPECT_EQ(readAll(), (Bytes{2, 0, 0, 0, 5, 0x42, 200, 0, 9, 8, 7, 6}));
}

TEST_F(VirtualSequencerTest, ManyUnreadInputPacketsAreKeptInOrder) {
  openDevice();
  const int events = 20000;  // far more than one socket buffer holds
  for (int i = 0; i < events; ++i) {
    // The low seven bits repeat after 128 events, so a lost or swapped packet shows as soon as the
    // value differs from the count of those seen.
    const unsigned char byte[] = {static_cast<unsigned char>(i & 0x7F)};
    ASSERT_TRUE(seq->inject(0, byte, 1));
  }
  int seen = 0;
  while (seen < events) {
    // The queue can run empty before the whole input has come through, so the outer loop waits
    // again each time the inner one has drained it.
    waitForInput();
    unsigned char packet[4];
    while (readRaw(packet, 4) == 4) {
      // Time marks are mixed in with the data and do not count as events.
      if (packet[0] != 5) continue;
      ASSERT_EQ(packet[1], seen & 0x7F);
      ++seen;
    }
  }
}

TEST_F(VirtualSequencerTest, InputNobodyReadsIsBoundedAndLaterDropped) {
  openDevice();
  const unsigned char bytes[16] = {};
  int delivered = 0;
  while (seq->inject(0, bytes, 16) && delivered < 1000000) ++delivered;
  EXPECT_LT(delivered, 1000000) << "an unread queue must not grow without end";
  // An event of 16 bytes becomes 16 packets of 4 bytes, or 64 without its time mark, so more than
  // 16384 events must be accepted.
  EXPECT_GT(delivered * 16 * 4, 1 << 20) << "a megabyte waits before anything is dropped";
  Bytes first(8);
  ASSERT_EQ(readRaw(first.data(), 8), 8) << "what was kept still arrives";
}

TEST_F(VirtualSequencerTest, LoopbackReturnsMidiPortOutputAsInputOfTheSamePort) {
  seq->setLoopback(true);
  EXPECT_TRUE(seq->getLoopback());
  MidiOutPort_linux out;
  out.rawsend(0x90, 61, 99);
  MidiOutPort_linux synth(1, 1);
  // Sent before anything is read, so a byte that wrongly looped back would be waiting behind the
  // three expected ones, where readAll finds it.
  synth.rawsend(0xC0, 3);  // synthesizers do not loop back
  unsigned char bytes[3];
  unsigned char devices[3];
  ASSERT_EQ(Sequencer_linux::read(bytes, devices, 3), 3);
  EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0x90, 61, 99}));
  EXPECT_EQ(Bytes(devices, devices + 3), (Bytes{0, 0, 0}));
  EXPECT_EQ(readAll(), Bytes{}) << "nothing else came back";
}

// ---- recording ----

TEST_F(VirtualSequencerTest, DecodeGivesTheDeviceAndMidiBytes) {
  using Decoded = VirtualSequencer::Decoded;
  // The channel is merged into the status byte: 0xC0 with channel 1 gives 0xC1. A pitch bend ends
  // in a 14-bit value, low byte first: 0x00, 0x20 is 0x2000, which splits into the seven-bit
  // halves 0x00 and 0x40. A packet without a target has device -1 and no bytes.
  const struct {
    Bytes packet;
    Decoded::Target target;
    int device;
    Bytes midi;
  } cases[] = {
      {{5, 0x90, 0, 0}, Decoded::MidiPort, 0, {0x90}},
      {{5, 0x90, 1, 0}, Decoded::None, -1, {}},  // no such MIDI device: the kernel drops it
      {{0x93, 1, 0x90, 3, 60, 100, 0, 0}, Decoded::Synth, 1, {0x93, 60, 100}},
      {{0x93, 0, 0xA0, 0, 60, 9, 0, 0}, Decoded::Synth, 0, {0xA0, 60, 9}},
      {{0x93, 0, 0xB0, 0, 7, 100, 0, 0}, Decoded::None, -1, {}},  // no voice event
      {{0x92, 0, 0xB0, 0, 7, 0, 100, 0}, Decoded::Synth, 0, {0xB0, 7, 100}},
      {{0x92, 0, 0xC0, 1, 5, 0, 0, 0}, Decoded::Synth, 0, {0xC1, 5}},
      {{0x92, 0, 0xD0, 2, 9, 0, 0, 0}, Decoded::Synth, 0, {0xD2, 9}},
      {{0x92, 1, 0xE0, 2, 0, 0, 0x00, 0x20}, Decoded::Synth, 1, {0xE2, 0x00, 0x40}},
      {{0x92, 0, 0x90, 0, 60, 0, 0, 0}, Decoded::None, -1, {}},  // no common event
      {{0x92, 2, 0xE0, 2, 0, 0, 0x00, 0x20}, Decoded::None, -1, {}},
      {{0x81, 4, 0, 0, 0, 0, 0, 0}, Decoded::None, -1, {}},
      {{2, 10, 0, 0}, Decoded::None, -1, {}},
  };
  for (const auto& c : cases) {
    VirtualSequencer::Packet packet;
    packet.size = static_cast<int>(c.packet.size());
    std::memcpy(packet.bytes, c.packet.data(), c.packet.size());
    Decoded decoded = seq->decode(packet);
    EXPECT_EQ(decoded.target, c.target) << hex(c.packet);
    EXPECT_EQ(decoded.device, c.device) << hex(c.packet);
    EXPECT_EQ(Bytes(decoded.bytes, decoded.bytes + decoded.count), c.midi) << hex(c.packet);
  }
}

// The tests' rule from a decoded device to the library's output port is the
// library's own.
TEST_F(VirtualSequencerTest, EachDecodedPacketNamesTheDeviceOfTheOutputPortItWasSentTo) {
  for (int port = 0; port < 3; ++port) {
    MidiOutPort_linux out(port, 1);
    out.rawsend(0xC3, 4);
    // A MIDI port gets one packet for each byte and a synthesizer one for the whole event, so the
    // number of packets differs by port, but each must name the same device.
    for (const auto& packet : seq->packets()) {
      VirtualSequencer::Decoded decoded = seq->decode(packet);
      EXPECT_EQ(decoded.target, out.getOutputType(port) == 1 ? VirtualSequencer::Decoded::MidiPort
                                                             : VirtualSequencer::Decoded::Synth);
      EXPECT_EQ(decoded.device, out.getOutDeviceValue(port));
      EXPECT_EQ(outputPortOf(*seq, decoded), port);
    }
    // Without this the next port's round would also meet the packets of this one.
    seq->clearPackets();
  }
  std::cout << std::dec;
}

TEST_F(VirtualSequencerTest, TheRecordingKeepsTheNewestPackets) {
  MidiOutPort_linux out;
  seq->setRecordingLimit(2);
  out.rawsend(0x90, 60, 100);
  // The note makes three packets and the limit is 2, so the oldest, with the status byte 0x90, is
  // gone.
  EXPECT_EQ(takePackets(), (std::vector<Bytes>{{5, 60, 0, 0}, {5, 100, 0, 0}}));
  // A limit of 0 turns recording off; the send itself still goes ahead.
  seq->setRecordingLimit(0);
  out.rawsend(0xF8);
  EXPECT_EQ(seq->packetCount(), 0);
  std::cout << std::dec;
}

TEST_F(VirtualSequencerTest, WritesNeverBlockOnAFullSocketEvenInAForkedChild) {
  // A forked child has no drain thread; its writes must still get through.
  auto result = inChild([this] {
    MidiOutPort_linux out;
    int accepted = 0;
    // rawsend returns 1 for a byte it got through, so the sum equals the number of rounds if
    // nothing was refused.
    for (int i = 0; i < 20000; ++i) accepted += out.rawsend(0xF8);
    std::cout << std::dec << accepted << " " << seq->packetCount();
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "20000 20000");
}

TEST_F(VirtualSequencerTest, RecordingIsReadSafelyWhileTheLibraryWrites) {
  MidiOutPort_linux out;
  const int bytes = 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < bytes; ++i) out.rawsend(i & 0x7F);
    // Set after the last send, so the loop below samples the count while packets are still being
    // added.
    done = true;
  });
  int lastCount = 0;
  while (!done) {
    int count = seq->packetCount();
    // Nothing clears the recording here, so a count that drops would mean a reader saw it half
    // changed.
    EXPECT_GE(count, lastCount);
    lastCount = count;
  }
  writer.join();
  auto packets = seq->packets();
  ASSERT_EQ(packets.size(), static_cast<size_t>(bytes));
  for (int i = 0; i < bytes; ++i) {
    ASSERT_EQ(packets[i].bytes[1], i & 0x7F) << i;
    if (i > 0) {
      // Equal times are allowed, as two packets may fall on the same reading of the clock.
      ASSERT_GE(packets[i].time, packets[i - 1].time);
    }
  }
  std::cout << std::dec;
}

// ---- the configuration text ----

TEST(VirtualSequencerConfig, ParsesTheEnvironmentSyntax) {
  VirtualSequencer::Config config;
  ASSERT_TRUE(VirtualSequencer::parseConfig("virtual", config));
  EXPECT_EQ(config.midiPorts, (std::vector<std::string>{"Virtual MIDI 0", "Virtual MIDI 1"}));
  ASSERT_EQ(config.synths.size(), 1u);
  EXPECT_FALSE(config.loopback);

  // The same config is used again on purpose: a parse must replace what the one before left there,
  // both the port names and the loopback flag.
  ASSERT_TRUE(VirtualSequencer::parseConfig("virtual:loopback", config));
  EXPECT_TRUE(config.loopback);
  EXPECT_EQ(config.midiPorts.size(), 2u) << "no ports named: the default ones";

  // The compiler halves the backslashes, so the parser sees Key\,board, A\\B and X\/Y. There a
  // backslash makes the next comma, slash or backslash part of the name instead of a separator.
  ASSERT_TRUE(VirtualSequencer::parseConfig(
      "virtual:midi=Key\\,board,midi=A\\\\B,synth=Organ/midi/mpu401,synth=X\\/Y/0x1/7,synth=Z/3",
      config));
  EXPECT_EQ(config.midiPorts, (std::vector<std::string>{"Key,board", "A\\B"}));
  ASSERT_EQ(config.synths.size(), 3u);
  EXPECT_EQ(config.synths[0].name, "Organ");
  EXPECT_EQ(config.synths[0].type, 2);
  // Types and subtypes may be words or numbers, and numbers may be hexadecimal: mpu401 stands for
  // 0x401, and 0x1 below gives type 1.
  EXPECT_EQ(config.synths[0].subtype, 0x401);
  EXPECT_EQ(config.synths[1].name, "X/Y");
  EXPECT_EQ(config.synths[1].type, 1);
  EXPECT_EQ(config.synths[1].subtype, 7);
  EXPECT_EQ(config.synths[2].type, 3);
  EXPECT_EQ(config.synths[2].subtype, 0);
  EXPECT_FALSE(config.loopback);
}

TEST(VirtualSequencerConfig, RejectsMalformedTextsWithAReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"virtuel", "unknown device \"virtuel\" (expected kernel, alsa, virtual or virtual:ITEMS)"},
      {"virtualx", "unknown device \"virtualx\" (expected kernel, alsa, virtual or virtual:ITEMS)"},
      {"virtual:midi=", "midi= needs a name"},
      {"virtual:port=A",
       "unknown item \"port=A\" (expected midi=NAME, synth=NAME/TYPE/SUBTYPE or loopback)"},
      {"virtual:midi=A,,loopback",
       "unknown item \"\" (expected midi=NAME, synth=NAME/TYPE/SUBTYPE or loopback)"},
      {"virtual:synth=A", "synth=A: expected NAME/TYPE or NAME/TYPE/SUBTYPE"},
      {"virtual:synth=/0/1", "synth= needs a name"},
      {"virtual:synth=A/fx", "bad synthesizer type \"fx\""},
      {"virtual:synth=A/0/1x", "bad synthesizer subtype \"1x\""},
      {"virtual:synth=A/99999999999", "bad synthesizer type \"99999999999\""},
  };
  // The whole reason is compared, so a change of wording in the parser needs the same change in
  // the table. The last entry does not fit a 32-bit int and must be refused, not wrapped.
  for (const auto& c : cases) {
    VirtualSequencer::Config config;
    std::string error;
    EXPECT_FALSE(VirtualSequencer::parseConfig(c.text, config, &error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
  }
}

// The packets name a device in one byte: 256 ports of either kind are the
// most a sequencer can have, and more are refused where they are set.
TEST(VirtualSequencerConfig, MorePortsThanThePacketsAddressAreRefused) {
  std::string many = "virtual";
  // A colon leads the first item and commas the others, as in virtual:midi=P,midi=P; 257 items are
  // one more than allowed.
  for (int i = 0; i < 257; ++i) many += (i == 0 ? ":" : ",") + std::string("midi=P");
  VirtualSequencer::Config config;
  std::string error;
  EXPECT_FALSE(VirtualSequencer::parseConfig(many, config, &error));
  EXPECT_EQ(error, "257 MIDI ports, but the packets address at most 256");

  VirtualSequencer::Config largest;
  largest.midiPorts.assign(256, "P");
  largest.synths.assign(256, VirtualSequencer::SynthInfo{"S", 0, 0});
  auto fits = runInChild([&largest] {
    VirtualSequencer sequencer(largest);
    sequencer.install();
    std::cout << Sequencer_linux::getNumInputs() << " " << Sequencer_linux::getNumOutputs();
  });
  EXPECT_TRUE(fits.exitedWith(0)) << fits;
  // Inputs are the 256 MIDI ports alone; outputs are those and the 256 synthesizers together.
  EXPECT_EQ(fits.out, "256 512");

  const struct {
    int midiPorts;
    int synths;
    const char* message;
  } refused[] = {
      {1000, 0, "Error: virtual sequencer: 1000 MIDI ports, but the packets address at most 256\n"},
      {1, 257, "Error: virtual sequencer: 257 synthesizers, but the packets address at most 256\n"},
  };
  for (const auto& c : refused) {
    VirtualSequencer::Config tooMany;
    tooMany.midiPorts.assign(static_cast<size_t>(c.midiPorts), "P");
    tooMany.synths.assign(static_cast<size_t>(c.synths), VirtualSequencer::SynthInfo{"S", 0, 0});
    // The constructor refuses the configuration by ending the process, so it has to run in a
    // child.
    auto result = runInChild([&tooMany] { VirtualSequencer sequencer(tooMany); });
    EXPECT_TRUE(endedFatally(result, Stream::Err, c.message));
  }
  auto fromEnvironment = runInChild([&many] {
    setenv("TAMBLO_SEQUENCER", many.c_str(), 1);
    // Making a port is enough for the library to read the variable; the message then begins with
    // the variable's name.
    MidiOutPort_linux out;
  });
  EXPECT_TRUE(endedFatally(
      fromEnvironment, Stream::Err,
      "Error: TAMBLO_SEQUENCER: 257 MIDI ports, but the packets address at most 256\n"));
}

// ---- selection ----

// These run without a fixture: the child makes the only virtual sequencer.
TEST(VirtualSequencerSelection, TheEnvironmentSelectsAndDescribesTheDevice) {
  auto result = runInChild([] {
    setenv("TAMBLO_SEQUENCER", "virtual:midi=Keys,synth=Organ/fm/adlib", 1);
    Sequencer_linux::displayOutputs(std::cout, "");
    VirtualSequencer* chosen = VirtualSequencer::active();
    // Prints 1 for a sequencer that is active without having been installed, then 0 for its open
    // count: together the 10 that ends the expected text.
    std::cout << (chosen && !chosen->isInstalled()) << chosen->openCount();
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "0: Keys (MIDI Out)\n1: Organ (FM Adlib)\n10");
}

TEST(VirtualSequencerSelection, TheApiWinsOverTheEnvironment) {
  auto result = runInChild([] {
    setenv("TAMBLO_SEQUENCER", "virtual:midi=FromEnvironment", 1);
    VirtualSequencer::Config config;
    config.midiPorts = {"FromApi"};
    VirtualSequencer chosen(config);
    chosen.install();
    std::cout << Sequencer_linux::getOutputName(0) << "\n";
    chosen.uninstall();
    // The first name came from the installed sequencer; after the rebuild the library looks again
    // and finds the one from the environment.
    Sequencer_linux::rebuildInfoDatabase();
    std::cout << Sequencer_linux::getOutputName(0) << "\n";
  });
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "FromApi (MIDI Out)\nFromEnvironment (MIDI Out)\n");
}

TEST(VirtualSequencerSelection, AnInvalidEnvironmentValueEndsTheProcess) {
  auto result = runInChild([] {
    setenv("TAMBLO_SEQUENCER", "virtual:midi=A,bogus", 1);
    MidiOutPort_linux out;
  });
  EXPECT_TRUE(endedFatally(result, Stream::Err,
                           "Error: TAMBLO_SEQUENCER: unknown item \"bogus\" (expected midi=NAME, "
                           "synth=NAME/TYPE/SUBTYPE or loopback)\n"));
}

TEST(VirtualSequencerSelection, KernelOrNothingMeansTheDevicePath) {
  for (const char* value : {"kernel", ""}) {
    auto result = runInChild([value] {
      setenv("TAMBLO_SEQUENCER", value, 1);
      // A path that cannot exist makes the library fail in a way that names it, which proves that
      // the device path was used for both values.
      Sequencer_linux::sequencer = "/nonexistent/sequencer";
      MidiOutPort_linux out;
    });
    // This message is expected on standard output, unlike those about a bad TAMBLO_SEQUENCER,
    // which go to the error stream.
    EXPECT_TRUE(endedFatally(result, Stream::Out, "Error: cannot open /nonexistent/sequencer\n"))
        << value;
  }
}

}  // namespace
