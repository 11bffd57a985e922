// The MIDI input port and its reader thread, fed through the virtual
// sequencer's real descriptor: what arrives as messages and system
// exclusives, pausing, time stamps, the queue's size and overflow, loopback
// from the output port, and ports without a device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "InputFixture.h"
#include "MidiInPort_linux.h"
#include "MidiMessageText.h"
#include "MidiOutPort_linux.h"
#include "ThreadTimes.h"

using namespace tamblo::test;
using Bytes = std::vector<unsigned char>;

namespace {

// Cases here drive the port from both ends: bytes go in by inject or injectPackets, the reader
// thread parses them into a queue and system exclusive slots per device, and the port object takes
// the results out. Since parsing runs on another thread, settle or waitForCount has to come
// between injecting and checking. Port objects on the same device share its queue, pause state and
// trace switch, so several cases act through one object and check through another. Calls that end
// the process run in a child, which leaves this process and its reader alive for later cases.
class MidiInPortTest : public InputFixture {};

// Each row pins one parser rule. Channel pressure takes one data byte, so D0 5 6 gives two
// messages. F8 and FE leave a half-received message alone, but FA drops it together with the
// running status: after 90 60 FA, the bytes 100 and 61 belong to nothing, and output resumes at
// 80.
TEST_F(MidiInPortTest, ByteStreamsBecomeMessages) {
  const struct {
    const char* what;
    Bytes in;
    std::vector<std::string> out;
  } rows[] = {
      {"running status",
       {0x90, 60, 100, 62, 100, 0x80, 60, 0},
       {"90 60 100 0", "90 62 100 0", "80 60 0 0"}},
      {"channel pressure pair", {0xD0, 5, 6}, {"d0 5 0 0", "d0 6 0 0"}},
      {"key pressure pair", {0xA0, 60, 10, 61, 20}, {"a0 60 10 0", "a0 61 20 0"}},
      {"clock and active sensing between data bytes", {0x91, 0xF8, 60, 0xFE, 100}, {"91 60 100 0"}},
      {"start between data bytes loses the message",
       {0x90, 60, 0xFA, 100, 61, 0x80, 1, 2},
       {"80 1 2 0"}},
  };
  // One port serves all rows, so parser state left by a row would reach the next one.
  MidiInPort_linux in(0, 1);
  for (const auto& row : rows) {
    inject(0, row.in);
    // A fresh command afterwards, so that no running status carries over.
    inject(0, {0xF6});
    settle();
    EXPECT_EQ(texts(takeAll(in)), row.out) << row.what;
  }
}

// The note for device 0 is split around a whole control change for device 1, which shows that
// half-received messages are kept per device as well. Extracting through a empties alsoA, since
// both look at device 0's queue.
TEST_F(MidiInPortTest, EachDeviceHasItsOwnQueue) {
  MidiInPort_linux a(0, 1);
  MidiInPort_linux b(1, 1);
  MidiInPort_linux alsoA(0, 1);
  inject(0, {0x90, 60});
  inject(1, {0xB0, 7, 100});
  inject(0, {100});
  settle();
  EXPECT_EQ(texts(takeAll(b)), std::vector<std::string>{"b0 7 100 0"});
  EXPECT_EQ(alsoA.getCount(), 1);
  EXPECT_EQ(text(a.extract()), "90 60 100 0");
  EXPECT_EQ(alsoA.getCount(), 0);
}

// The second byte of these packets carries the data and the third the device. Devices 7 and 200 do
// not exist among the three inputs, so their 0x80 and 0xF0 must neither index a table nor disturb
// the note that device 0 is still collecting.
TEST_F(MidiInPortTest, PacketsForUnknownDevicesAndTimeMarksInsideMessagesAreIgnored) {
  MidiInPort_linux in(0, 1);
  injectPackets({{5, 0x90, 0, 0},
                 {2, 1, 0, 0},
                 {5, 60, 0, 0},
                 {5, 0x80, 7, 0},
                 {5, 0xF0, 200, 0},
                 {9, 1, 2, 3},
                 {5, 100, 0, 0}});
  settle();
  EXPECT_EQ(texts(takeAll(in)), std::vector<std::string>{"90 60 100 0"});
}

TEST_F(MidiInPortTest, SystemExclusiveGoesIntoRotatingSlots) {
  MidiInPort_linux in(0, 1);
  const unsigned char filler[] = {0xF0, 0x7D, 0xF7};
  // Five installs occupy slots 0 to 4, so the next system exclusive to arrive must land in slot 5.
  // The queued message carries that slot number in its first data byte.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(in.installSysex(filler, 3), i);
  inject(0, {0xF0, 0x43, 0x10, 0xF7});
  settle();
  ASSERT_EQ(in.getCount(), 1);
  EXPECT_EQ(text(in.extract()), "f0 5 0 0");
  EXPECT_EQ(in.getSysexSize(5), 4);
  ASSERT_NE(in.getSysex(5), nullptr);
  EXPECT_EQ(Bytes(in.getSysex(5), in.getSysex(5) + 4), (Bytes{0xF0, 0x43, 0x10, 0xF7}));
  // Slot numbers wrap at 128: 133 - 128 = 5.
  EXPECT_EQ(in.getSysex(133), in.getSysex(5));
  EXPECT_EQ(in.getSysexSize(133), 4);

  // slot 6 next, and after slot 127 comes slot 0
  for (int i = 6; i < 127; ++i) in.installSysex(filler, 3);
  inject(0, {0xF0, 1, 0xF7, 0xF0, 2, 0xF7, 0xF0, 3, 0xF7});
  // The fillers ended at slot 126, so the three arrivals take 127, 0 and 1. Slot 0 held a filler
  // until now; a pointer or size read before the rotation came round would no longer describe its
  // content.
  settle();
  EXPECT_EQ(texts(takeAll(in)), (std::vector<std::string>{"f0 127 0 0", "f0 0 0 0", "f0 1 0 0"}));
  EXPECT_EQ(Bytes(in.getSysex(0), in.getSysex(0) + 3), (Bytes{0xF0, 2, 0xF7}));
}

TEST_F(MidiInPortTest, LongSystemExclusiveArrivesWhole) {
  MidiInPort_linux in(0, 1);
  Bytes sysex = {0xF0};
  // The remainder keeps each data byte below 128; a larger value would be a status byte and would
  // break into the message.
  for (int i = 0; i < 3000; ++i) sysex.push_back(static_cast<unsigned char>(i % 128));
  sysex.push_back(0xF7);
  inject(0, sysex);
  settle();
  ASSERT_EQ(in.getCount(), 1);
  MidiMessage m = in.extract();
  ASSERT_EQ(in.getSysexSize(m.data[1]), static_cast<int>(sysex.size()));
  EXPECT_EQ(Bytes(in.getSysex(m.data[1]), in.getSysex(m.data[1]) + sysex.size()), sysex);
  in.clearSysex(m.data[1]);
  EXPECT_EQ(in.getSysexSize(m.data[1]), 0);
  EXPECT_EQ(in.getSysex(m.data[1]), nullptr);
}

// A status byte other than a real-time one ends a system exclusive before
// its 0xF7: the unfinished message is dropped and counted as lost, what the
// byte begins arrives as usual, and the process goes on. Real-time bytes
// inside one change nothing; on a paused device nothing is counted.
TEST_F(MidiInPortTest, AStatusByteInsideASystemExclusiveEndsIt) {
  MidiInPort_linux in(0, 1);
  inject(0, {0xF0, 0x7E, 0x01, 0x90, 0x40, 0x40, 0xF7});
  inject(0, {0xF0, 0x7E, 0xF8, 0x01, 0xFE, 0xF7});
  inject(0, {0xF0, 0x43, 0xF1, 0x10, 0xC3, 5});
  settle();
  EXPECT_EQ(texts(takeAll(in)), (std::vector<std::string>{"90 64 64 0", "f0 0 0 0", "c3 5 0 0"}));
  EXPECT_EQ(Bytes(in.getSysex(0), in.getSysex(0) + 4), (Bytes{0xF0, 0x7E, 0x01, 0xF7}));
  EXPECT_EQ(in.getSysexSize(1), 0) << "an unfinished one took a slot";
  EXPECT_EQ(in.getLostCount(), 2);
  EXPECT_EQ(in.getDroppedSysexCount(), 2);
  in.pause();
  inject(0, {0xF0, 0x7E, 0x90, 0x40, 0x40});
  settle();
  in.unpause();
  EXPECT_EQ(in.getLostCount(), 2);
}

// The library's limit on a system exclusive, for every device: one longer
// is dropped and counted, the rest of it skipped up to its end, and what
// follows arrives as usual.
class SysexLimitTest : public MidiInPortTest {
 protected:
  void TearDown() override {
    MidiInPort_linux::setSysexLimit(kDefaultLimit);
    MidiInPortTest::TearDown();
  }
  static constexpr int kDefaultLimit = 1 << 20;
};

TEST_F(SysexLimitTest, ALongerSystemExclusiveIsDroppedAndCounted) {
  MidiInPort_linux::setSysexLimit(6);
  EXPECT_EQ(MidiInPort_linux::getSysexLimit(), 6);
  MidiInPort_linux in(0, 1);
  inject(0, {0xF0, 1, 2, 3, 4, 0xF7});
  inject(0, {0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7});
  inject(0, {0xF0, 1, 2, 3, 4, 5, 6, 7, 0x90, 60, 100});
  settle();
  EXPECT_EQ(texts(takeAll(in)), (std::vector<std::string>{"f0 0 0 0", "90 60 100 0"}));
  EXPECT_EQ(in.getSysexSize(0), 6);
  EXPECT_EQ(in.getSysexSize(1), 0) << "a dropped one took a slot";
  EXPECT_EQ(in.getLostCount(), 2);
  EXPECT_EQ(in.getDroppedSysexCount(), 2);
  MidiInPort_linux other(1, 1);
  MidiInPort_linux none(-1, 0);
  EXPECT_EQ(other.getDroppedSysexCount(), 0) << "per device";
  EXPECT_EQ(none.getDroppedSysexCount(), 0);
  in.setBufferSize(1024);
  EXPECT_EQ(in.getLostCount(), 0) << "a resize starts the count again";
  EXPECT_EQ(in.getDroppedSysexCount(), 0);
  MidiInPort_linux::setSysexLimit(0);
  EXPECT_EQ(MidiInPort_linux::getSysexLimit(), 2);
}

// By default 1 MiB, 0xF0 and 0xF7 included, arrives whole; a byte more is
// too long. The bytes go in pieces, as the device takes them.
TEST_F(SysexLimitTest, TheDefaultIsOneMebibyte) {
  EXPECT_EQ(MidiInPort_linux::getSysexLimit(), kDefaultLimit);
  MidiInPort_linux in(0, 1);
  auto send = [&](int size) {
    Bytes piece = {0xF0};
    int left = size - 2;
    for (;;) {
      while (left > 0 && piece.size() < 65536) {
        piece.push_back(static_cast<unsigned char>(left % 128));
        --left;
      }
      if (left == 0) piece.push_back(0xF7);
      while (!device().inject(0, piece.data(), static_cast<int>(piece.size()))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (left == 0) return;
      piece.clear();
    }
  };
  send(kDefaultLimit);
  send(kDefaultLimit + 1);
  inject(0, {0x90, 60, 100});
  settle();
  EXPECT_EQ(texts(takeAll(in)), (std::vector<std::string>{"f0 0 0 0", "90 60 100 0"}));
  EXPECT_EQ(in.getSysexSize(0), kDefaultLimit);
  EXPECT_EQ(in.getLostCount(), 1);
}

long residentKilobytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kilobytes = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes;
}

// A device that never ends its system exclusive costs the process the limit
// at most: 24 MiB of it leave the resident size within a few MiB, and the
// message after it arrives. The sanitizers' runtimes keep memory of their
// own (freed blocks in quarantine, shadow pages): there only the messages
// are checked, after a sixth of the bytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCheckResidentSize = false;
constexpr int kEndlessMebibytes = 4;
#else
constexpr bool kCheckResidentSize = true;
constexpr int kEndlessMebibytes = 24;
#endif

TEST_F(SysexLimitTest, AnEndlessSystemExclusiveCostsNoMoreThanTheLimit) {
  MidiInPort_linux in(0, 1);
  const long before = residentKilobytes();
  ASSERT_GT(before, 0);
  Bytes piece(65536, 0x55);
  piece[0] = 0xF0;
  for (int sent = 0; sent < kEndlessMebibytes * 16; ++sent) {
    while (!device().inject(0, piece.data(), static_cast<int>(piece.size()))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    piece[0] = 0x55;
  }
  inject(0, {0x90, 60, 100});
  settle();
  EXPECT_EQ(texts(takeAll(in)), std::vector<std::string>{"90 60 100 0"});
  EXPECT_EQ(in.getLostCount(), 1);
  if (kCheckResidentSize) {
    EXPECT_LT(residentKilobytes() - before, 12 * 1024) << "kB more resident";
  }
}

// The size is reported as stored, even for a single byte, while getSysex needs at least two bytes
// before it returns a pointer. Callers must therefore check for null even when the size is not
// zero.
TEST_F(MidiInPortTest, SlotsWithFewerThanTwoBytesGiveNone) {
  MidiInPort_linux in(0, 1);
  const unsigned char one[] = {0xF0};
  int slot = in.installSysex(one, 1);
  EXPECT_EQ(in.getSysexSize(slot), 1);
  EXPECT_EQ(in.getSysex(slot), nullptr);
  EXPECT_EQ(in.getSysex(slot + 1), nullptr);  // never written
  EXPECT_EQ(in.getCount(), 0);                // installing queues nothing
}

TEST_F(MidiInPortTest, PausedDeviceDiscardsAndUsesNoSlot) {
  MidiInPort_linux in(0, 1);
  in.pause();
  inject(0, {0xF0, 0x43, 0xF7, 0x90, 60, 100});
  // The reader must have consumed these bytes before unpause, or they would be delivered after
  // all.
  settle();
  EXPECT_EQ(in.getCount(), 0);
  in.unpause();
  inject(0, {0x90, 61, 101});
  settle();
  EXPECT_EQ(texts(takeAll(in)), std::vector<std::string>{"90 61 101 0"});
  const unsigned char bytes[] = {0xF0, 0xF7};
  // Slot 0 is still the next one free, so the discarded message did not advance the rotation.
  EXPECT_EQ(in.installSysex(bytes, 2), 0) << "the paused system exclusive took a slot";
}

// Pausing discards finished messages but does not stop parsing. The 100 completes note 60 during
// the pause and is dropped with it; 61 starts a new message by running status, and 101 completes
// it after the pause. Each settle fixes on which side of the pause the bytes are parsed.
TEST_F(MidiInPortTest, PauseKeepsTheParserInStep) {
  MidiInPort_linux in(0, 1);
  inject(0, {0x90, 60});
  settle();
  in.pause();
  inject(0, {100, 61});
  settle();
  in.unpause();
  inject(0, {101, 62, 102});
  settle();
  // the note completed while paused is gone; the one it began is whole
  EXPECT_EQ(texts(takeAll(in)), (std::vector<std::string>{"90 61 101 0", "90 62 102 0"}));
}

// Here close only pauses the device: the port status stays 1, and a later open reports success
// without lifting the pause. It takes an unpause, from whichever object on that device, to let
// messages through again.
TEST_F(MidiInPortTest, CloseThenOpenStaysPausedUntilUnpause) {
  MidiInPort_linux in(0, 1);
  MidiInPort_linux other(0, 1);
  in.close();
  EXPECT_EQ(in.getPortStatus(), 1);
  EXPECT_EQ(in.open(), 1);
  inject(0, {0x90, 60, 100});
  settle();
  EXPECT_EQ(other.getCount(), 0) << "pausing is per device, for every object on it";
  other.unpause();
  inject(0, {0x90, 60, 100});
  settle();
  EXPECT_EQ(in.getCount(), 1);
}

// Unlike close, closeAll really closes the device, so the virtual sequencer refuses the bytes. The
// same reader must pick up the reopened device, and no unpause is needed here.
TEST_F(MidiInPortTest, ReadingGoesOnAfterTheDeviceIsClosedAndOpenedAgain) {
  MidiInPort_linux in(0, 1);
  in.closeAll();
  EXPECT_EQ(in.getPortStatus(), 0);
  EXPECT_FALSE(device().inject(0, Bytes{0x90, 1, 1}.data(), 3));
  EXPECT_EQ(in.open(), 1);
  inject(0, {0x90, 60, 100});
  settle();
  EXPECT_EQ(texts(takeAll(in)), std::vector<std::string>{"90 60 100 0"});
}

TEST_F(MidiInPortTest, TimeStampsFollowArrival) {
  using namespace std::chrono;
  MidiInPort_linux in(0, 1);
  MidiInPort_linux ref(1, 1);
  // Sent first, so that its stamp is not later than the command byte's. The differences below are
  // unsigned, and a negative one would wrap to a huge value and fail.
  inject(1, {0x90, 1, 1});  // a reference message
  inject(0, {0x90});        // the command byte now ...
  std::this_thread::sleep_for(milliseconds(100));
  inject(0, {60, 100});  // ... its data bytes later
  std::this_thread::sleep_for(milliseconds(100));
  inject(0, {61, 100});  // running status: stamped by its first data byte
  settle();
  ASSERT_EQ(ref.getCount(), 1);
  ASSERT_EQ(in.getCount(), 2);
  std::uint32_t reference = ref.extract().time;
  std::uint32_t first = in.extract().time;
  std::uint32_t second = in.extract().time;
  EXPECT_LT(first - reference, 100u) << "a message carries the time of its command byte";
  // About 200 ms separate the two stamps, since the second message has no command byte and starts
  // at 61. Reusing the first message's stamp would give 0.
  EXPECT_GT(second - first, 100u);
}

TEST_F(MidiInPortTest, SetBufferSizeEmptiesAndOverflowDropsTheOldest) {
  MidiInPort_linux in(0, 1);
  inject(0, {0x90, 1, 1});
  settle();
  in.setBufferSize(16);
  EXPECT_EQ(in.getBufferSize(), 16);
  EXPECT_EQ(in.getCount(), 0);
  Bytes many;
  // Seventeen messages into 16 places push out number 1 and leave 2 to 17.
  for (int i = 1; i <= 17; ++i) many.insert(many.end(), {0x90, static_cast<unsigned char>(i), 64});
  inject(0, many);
  settle();
  EXPECT_EQ(in.getCount(), 16);
  EXPECT_EQ(in.message(0).data[1], 17);  // the newest
  EXPECT_EQ(in.message(15).data[1], 2);
  // Index 0 is the newest message and 15 the oldest; -1 gives the one just before the newest,
  // number 16.
  EXPECT_EQ(in.message(-1).data[1], 16);
  std::vector<MidiMessage> all = takeAll(in);
  ASSERT_EQ(all.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(all[static_cast<size_t>(i)].data[1], i + 2);
}

// Each device's queue counts what it overwrote, whether the application
// extracted some before or not, and a resize starts the count again.
TEST_F(MidiInPortTest, TheLostCountSaysHowManyMessagesTheQueueOverwrote) {
  MidiInPort_linux in(0, 1);
  MidiInPort_linux other(1, 1);
  MidiInPort_linux none(-1, 0);
  in.setBufferSize(8);
  EXPECT_EQ(in.getLostCount(), 0);
  auto notes = [](int first, int count) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
      bytes.insert(bytes.end(), {0x90, static_cast<unsigned char>(first + i), 64});
    }
    return bytes;
  };
  inject(0, notes(0, 8));
  settle();
  EXPECT_EQ(in.getLostCount(), 0) << "full, nothing overwritten";
  inject(0, notes(8, 5));
  settle();
  EXPECT_EQ(in.getLostCount(), 5);
  EXPECT_EQ(in.extract().data[1], 5);
  EXPECT_EQ(in.getLostCount(), 5) << "an extract keeps the count";
  inject(0, notes(13, 20));  // 7 waiting, 20 more into 8 places
  settle();
  EXPECT_EQ(in.getLostCount(), 5 + 19);
  std::vector<MidiMessage> rest = takeAll(in);
  ASSERT_EQ(rest.size(), 8u);
  EXPECT_EQ(rest.front().data[1], 25);
  EXPECT_EQ(in.getLostCount(), 24);
  EXPECT_EQ(in.getDroppedSysexCount(), 0);
  EXPECT_EQ(other.getLostCount(), 0) << "per device";
  EXPECT_EQ(none.getLostCount(), 0);
  in.setBufferSize(1024);
  EXPECT_EQ(in.getLostCount(), 0);
}

// Far beyond the queue, in batches: what the application took and what was
// lost add up to what was sent. Every third batch the application takes
// what is there, once after the reader has handled all three (more than
// the queue holds), twice while it may still be delivering.
TEST_F(MidiInPortTest, TakenAndLostAddUpUnderAFlood) {
  MidiInPort_linux in(0, 1);
  in.setBufferSize(64);
  constexpr int kBatches = 200;
  constexpr int kBatch = 50;
  Bytes batch;
  for (int i = 0; i < kBatch; ++i) batch.insert(batch.end(), {0x90, 60, 1});
  long taken = 0;
  for (int b = 0; b < kBatches; ++b) {
    inject(0, batch);
    // This holds at batches 2, 11, 20 and so on. The other takes, such as at 5 and 8, run without
    // waiting, so extraction can race with overwriting.
    if (b % 9 == 2) settle();
    if (b % 3 == 2) taken += static_cast<long>(takeAll(in).size());
  }
  // Nothing may still be on its way when the two totals are read, or the sum would come out short.
  settle();
  taken += static_cast<long>(takeAll(in).size());
  const long lost = in.getLostCount();
  // This bound does not depend on timing: before the first take, 150 messages have met 64 places,
  // so at least 86 were overwritten.
  EXPECT_GE(lost, 3L * kBatch - 64) << "taken " << taken;
  // A message both taken and counted as lost, or neither, would move the sum away from 10000.
  EXPECT_EQ(taken + lost, static_cast<long>(kBatches) * kBatch) << "taken " << taken;
}

TEST_F(MidiInPortTest, ApplicationInsertsJoinTheQueue) {
  MidiInPort_linux in(0, 1);
  inject(0, {0x90, 60, 100});
  settle();
  in.insert(MidiMessage(0xB0, 7, 100, 1234));
  ASSERT_EQ(in.getCount(), 2);
  EXPECT_EQ(text(in.extract()), "90 60 100 0");
  MidiMessage own = in.extract();
  EXPECT_EQ(text(own), "b0 7 100 0");
  // The inserted message keeps the stamp it was given instead of getting one on entry.
  EXPECT_EQ(own.time, 1234u);
}

TEST_F(MidiInPortTest, LoopbackBringsOutputBackOnTheSameInput) {
  device().setLoopback(true);
  MidiInPort_linux in(1, 1);
  MidiOutPort_linux out(1, 1);
  out.rawsend(0x95, 64, 90);
  out.rawsend(0x85, 64, 0);
  ASSERT_EQ(waitForCount(in, 2), 2);
  EXPECT_EQ(texts(takeAll(in)), (std::vector<std::string>{"95 64 90 0", "85 64 0 0"}));
}

TEST_F(MidiInPortTest, PortSelectionNamesAndCounts) {
  MidiInPort_linux in;
  EXPECT_EQ(in.getPort(), 0);
  EXPECT_EQ(MidiInPort_linux::getNumPorts(), 3);
  EXPECT_STREQ(in.getName(), "Input A (MIDI In)");
  EXPECT_STREQ(MidiInPort_linux::getName(1), "Input B (MIDI In)");
  // The counts are static and destroying an object does not lower them, as the copy below shows,
  // so only differences from this value mean something.
  int before = MidiInPort_linux::portObjectCount[1];
  in.setPort(1);
  EXPECT_EQ(MidiInPort_linux::portObjectCount[1], before + 1);
  // On an object that already has a port, -1 is ignored and the port stays 1.
  in.setPort(-1);
  EXPECT_EQ(in.getPort(), 1);
  {
    MidiInPort_linux copy(in);
    EXPECT_EQ(copy.getPort(), 1);
    EXPECT_EQ(MidiInPort_linux::portObjectCount[1], before + 2);
  }
  EXPECT_EQ(MidiInPort_linux::portObjectCount[1], before + 2) << "kept by setPort only";
  // The offset is shared by all objects: it is set through one on port 1 and read through another
  // on port 0.
  in.setChannelOffset(1);
  MidiInPort_linux other(0, 0);
  EXPECT_EQ(other.getChannelOffset(), 1);
}

// setTrace returns the previous value, so the second call gives 1 because the first object had
// already switched tracing on.
TEST_F(MidiInPortTest, TraceSwitchIsSharedByThePortsObjects) {
  MidiInPort_linux a(0, 1);
  MidiInPort_linux b(0, 1);
  MidiInPort_linux c(1, 1);
  EXPECT_EQ(a.setTrace(1), 0);
  EXPECT_EQ(b.setTrace(1), 1);
  EXPECT_EQ(c.getTrace(), 0);
  b.toggleTrace();
  EXPECT_EQ(a.getTrace(), 0);
}

// With port -1 each call must return a neutral value before it touches a per-device table: counts
// and sizes are 0, trace and slot numbers are -1, pointers are null.
TEST_F(MidiInPortTest, WithoutAPortNothingIsIndexed) {
  MidiInPort_linux none(-1, 1);
  EXPECT_EQ(none.getPort(), -1);
  EXPECT_STREQ(none.getName(), "null");
  EXPECT_EQ(none.open(), 0);
  EXPECT_EQ(none.getCount(), 0);
  EXPECT_EQ(none.getBufferSize(), 0);
  EXPECT_EQ(none.getTrace(), -1);
  EXPECT_EQ(none.setTrace(1), -1);
  none.toggleTrace();
  none.pause();
  none.setBufferSize(4);
  none.insert(MidiMessage(0x90, 1, 2, 3));
  EXPECT_EQ(none.getCount(), 0);
  EXPECT_EQ(text(none.extract()), "00 0 0 0");
  // Whatever the index, the same placeholder message is returned, so the reference stays valid
  // without a queue.
  EXPECT_EQ(&none.message(0), &none.message(5));
  EXPECT_EQ(none.getSysex(0), nullptr);
  EXPECT_EQ(none.getSysexSize(0), 0);
  none.clearSysex(0);
  none.clearSysex();
  const unsigned char bytes[] = {0xF0, 0xF7};
  EXPECT_EQ(none.installSysex(bytes, 2), -1);
  EXPECT_EQ(MidiInPort_linux::installSysexPrivate(-1, bytes, 2), -1);
  // With three inputs the highest port is 2, so 3 is the first one past the end.
  EXPECT_EQ(MidiInPort_linux::installSysexPrivate(3, bytes, 2), -1);
}

// Port -1 means no port, which is why the negative row uses -2. The default queue holds 1024
// messages, so history index 1023 is the last valid one and 1024 the first refused.
TEST_F(MidiInPortTest, FaultsOfTheApplicationSideEndTheProcess) {
  const struct {
    const char* what;
    std::function<void()> body;
    std::string message;
  } rows[] = {
      {"port past the last", [] { MidiInPort_linux in(3, 0); },
       "Error: maximum port number is: 2, but you tried to access port: 3"},
      {"negative port", [] { MidiInPort_linux(0, 0).setPort(-2); },
       "Error: maximum port number is: 2, but you tried to access port: -2"},
      {"extract from an empty queue", [] { MidiInPort_linux(0, 0).extract(); },
       "Error: no elements in buffer to extract."},
      {"history past the capacity", [] { MidiInPort_linux(0, 0).message(1024); },
       "Error:   Invalid access: 1024, maximum is 1023"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    expectFatalOnStderr(row.body, row.message);
  }
  // This message goes to standard output, so it cannot share the table, which checks standard
  // error.
  ChildResult r = runInChild([] { MidiInPort_linux(0, 0).setChannelOffset(2); });
  EXPECT_TRUE(endedFatally(r, Stream::Out, "Error:  Channel offset can be only 0 or 1.\n"));
}

// Without input the reader thread sleeps: it uses no processor time.
TEST_F(MidiInPortTest, TheReaderWaitsIdly) {
  MidiInPort_linux in(0, 1);
  long reader = threadNamed("tamblo input");
  ASSERT_GT(reader, 0) << "no thread named tamblo input";
  auto before = threadProcessorTime(reader);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto used = threadProcessorTime(reader) - before;
  // A reader that polled without sleeping could use up to 300000 microseconds here; 20000 leaves
  // room for a few wake-ups.
  EXPECT_LT(used.count(), 20000) << "microseconds of processor time in 300 ms without input";
  // also while the device is closed
  in.closeAll();
  // A new starting value keeps the first interval out of this one. With the device closed the
  // reader waits for a reopen instead of for input, and that wait must be idle too.
  before = threadProcessorTime(reader);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  used = threadProcessorTime(reader) - before;
  EXPECT_LT(used.count(), 20000) << "microseconds of processor time while the device is closed";
}

}  // namespace
