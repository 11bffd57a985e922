// The performer in real time: what its check costs, and when its events
// reach the device. The allocation count is that of the calling thread (the
// virtual sequencer's own thread records packets and allocates as it likes).
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "MidiFileTesting.h"
#include "MidiOutPort_linux.h"
#include "MidiPerform.h"
#include "PerformTesting.h"
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "SystemCallFilter.h"
#include "TempDir.h"
#include "foundation/SigTimerHook.h"


using namespace tamblo::test;

namespace {

class RealTimePerformTest : public SequencerFixture {
 protected:
  // Port 0 hears the performance, port 1 the moment playing starts.
  VirtualSequencer::Config config() override {
    VirtualSequencer::Config two;
    two.midiPorts = {"Performance", "Start"};
    return two;
  }

  std::string fileWith(int division, const std::vector<Track>& tracks) {
    const std::string path = dir.file("piece.mid");
    writeFile(path, midiFileOf(division, tracks));
    return path;
  }

  TempDir dir;
};

// Two tracks of notes, controllers and scaled velocities over the given
// number of beats, an event every eighth of a beat at 96 ticks per beat.
std::vector<Track> busyPiece(int beats) {
  Track notes, controls;
  for (int n = 0; n < beats * 8; ++n) {
    const int tick = 12 * n;
    if (n % 2 == 0) {
      notes.push_back({tick, {0x90, 60 + n % 24, 100}});
    } else {
      notes.push_back({tick, {0x80, 60 + (n - 1) % 24, 0}});
    }
    if (n % 4 == 0) controls.push_back({tick, {0xB1, 7, n % 128}});
  }
  return {notes, controls};
}

TEST_F(RealTimePerformTest, CheckAllocatesNothing) {
  const std::vector<Track> piece = busyPiece(16);
  const std::string path = fileWith(96, {piece[0], piece[1], {{96 * 10000, {0xFE}}}});
  const std::int64_t savedSpeed = SigTimer::getCpuSpeed();
  SigTimer::setCpuSpeed(1'000'000);
  std::int64_t cycles = SigTimer::clockCycles();
  tamblo::detail::setFakeClockCycles(cycles);
  {
    MidiPerform perform;
    {
      CapturedOut quiet;
      perform.read(path.c_str());
    }
    perform.open();
    perform.setAmp(0.8);
    perform.channelCollapse(1);
    perform.play();
    const long before = allocationsOnThisThread();
    for (int ms = 0; ms < 16 * 500; ++ms) {
      perform.check();
      cycles += 1000;
      tamblo::detail::setFakeClockCycles(cycles);
    }
    EXPECT_EQ(allocationsOnThisThread() - before, 0);
    EXPECT_EQ(messagesTo(*seq, seq->packets(), 0).size(), 16u * 8 + 16u * 2);
  }
  tamblo::detail::clearFakeClockCycles();
  SigTimer::setCpuSpeed(savedSpeed);
}

TEST_F(RealTimePerformTest, CheckMakesNoSystemCallButTheDeviceWrites) {
  if (sanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  // Few enough messages for the socket to hold: a forked child has no thread
  // of the virtual sequencer emptying it.
  const std::vector<Track> piece = busyPiece(2);
  const std::string path = fileWith(96, {piece[0], piece[1], {{96 * 10000, {0xFE}}}});
  auto result = inChild([&] {
    SigTimer::setCpuSpeed(1'000'000);
    std::int64_t cycles = SigTimer::clockCycles();
    tamblo::detail::setFakeClockCycles(cycles);
    MidiPerform perform;
    {
      CapturedOut quiet;
      perform.read(path.c_str());
    }
    perform.open();
    perform.setAmp(0.5);
    perform.play();
    if (!allowOnlyWrites()) {
      std::cout << "no filter";
      return;
    }
    for (int ms = 0; ms < 2 * 500; ++ms) {
      perform.check();
      cycles += 1000;
      tamblo::detail::setFakeClockCycles(cycles);
    }
    ::syscall(SYS_getpid);  // shows that the filter works
    const std::string report = std::to_string(perform.getBeatLocation()) + " beats, refused:" + refusedCalls();
    ssize_t ignored = ::write(1, report.data(), report.size());
    (void)ignored;
  });
  if (result.out == "no filter") GTEST_SKIP() << "system call filters are not available here";
  EXPECT_TRUE(result.exitedWith(0)) << result;
  EXPECT_EQ(result.out, "2 beats, refused: " + std::to_string(SYS_getpid));
}

// Programs that play in real time ask for a real-time priority. Where the
// system grants it, this test's loop and the virtual sequencer's reading
// thread (made after SetUp here, so it inherits the policy) get one too, so
// that a busy machine does not keep them from the processor; elsewhere they
// run as they are.
class RealTimeClockTest : public RealTimePerformTest {
 protected:
  void SetUp() override {
    sched_param priority = {};
    priority.sched_priority = 10;
    raised = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority) == 0;
    RealTimePerformTest::SetUp();
  }

  void TearDown() override {
    RealTimePerformTest::TearDown();
    if (raised) {
      sched_param normal = {};
      ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
    }
  }

  bool raised = false;
};

// A three-second file at tempo 120, polled every millisecond on the real
// clock until the end of the performance ends the child; bench/
// midi_perform_bench measures the real spread. Even at a real-time priority
// a loaded machine now and then holds the player or the device's thread off
// the processor for some tens of milliseconds (seen when dozens of test
// processes start at once): the events due meanwhile go out late together,
// and those after them on time again. So a few events may miss the near
// bound, but none the far one; a clock running fast or slow, or an offset,
// moves most of them past the near bound.
TEST_F(RealTimeClockTest, EveryEventArrivesInOrderNearItsDueTime) {
  constexpr int kBeats = 6;
  constexpr double kBoundMs = 20.0;
  constexpr double kStallBoundMs = 250.0;
  constexpr size_t kStalledAtMost = 6;  // of the 60 events
  const std::vector<Track> piece = busyPiece(kBeats);
  const std::string path = fileWith(96, piece);

  struct Due {
    int tick;
    int track;
    Bytes bytes;
  };
  std::vector<Due> expected;
  for (int t = 0; t < static_cast<int>(piece.size()); ++t) {
    for (const TimedBytes& event : piece[t]) {
      expected.push_back({event.tick, t, Bytes(event.bytes.begin(), event.bytes.end())});
    }
  }
  std::stable_sort(expected.begin(), expected.end(), [](const Due& a, const Due& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });

  MidiOutPort_linux keepsTheDeviceOpen(1, 1);  // the child's output reaches this process's recording
  auto r = inChild([&] {
    MidiPerform perform;
    {
      CapturedOut quiet;
      perform.read(path.c_str());
    }
    perform.open();
    MidiOutPort_linux start(1, 1);
    start.rawsend(0xF8);
    perform.play();
    for (;;) {
      perform.check();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(r.exitedWith(0)) << r;

  double startedAt = -1;
  struct Arrival {
    double time;
    Bytes bytes;
  };
  std::vector<Arrival> arrivals;
  for (const VirtualSequencer::Packet& packet : seq->packets()) {
    const VirtualSequencer::Decoded decoded = seq->decode(packet);
    if (outputPortOf(*seq, decoded) == 1 && decoded.count == 1 && decoded.bytes[0] == 0xF8) startedAt = packet.time;
    if (outputPortOf(*seq, decoded) != 0) continue;
    for (int i = 0; i < decoded.count; ++i) {
      if (decoded.bytes[i] >= 0x80 || arrivals.empty()) arrivals.push_back({packet.time, {}});
      arrivals.back().bytes.push_back(decoded.bytes[i]);
    }
  }
  ASSERT_GE(startedAt, 0.0);
  ASSERT_EQ(arrivals.size(), expected.size());
  double worst = 0;
  std::vector<std::string> missed;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "event " << i << " at tick " << expected[i].tick);
    EXPECT_EQ(arrivals[i].bytes, expected[i].bytes);
    const double due = startedAt + expected[i].tick * 500.0 / 96;
    EXPECT_NEAR(arrivals[i].time, due, kStallBoundMs);
    const double spread = std::fabs(arrivals[i].time - due);
    if (spread > kBoundMs) {
      missed.push_back("event " + std::to_string(i) + ": " + std::to_string(arrivals[i].time - due) +
                       " ms");
    }
    worst = std::max(worst, spread);
  }
  EXPECT_LE(missed.size(), kStalledAtMost)
      << "events more than " << kBoundMs << " ms from their time: "
      << testing::PrintToString(missed);
  RecordProperty("worst_spread_ms", std::to_string(worst));
}

}  // namespace
