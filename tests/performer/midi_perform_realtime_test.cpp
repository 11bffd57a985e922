// The performer in real time: what its check costs, and when its events
// reach the device. The allocation count is that of the calling thread (the
// virtual sequencer's own thread records packets and allocates as it likes).
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "ManualClock.h"
#include "MidiFileTesting.h"
#include "MidiOutPort_linux.h"
#include "MidiPerform.h"
#include "PerformTesting.h"
#include "SequencerFixture.h"
#include "SigTimer.h"
#include "SystemCallFilter.h"
#include "TempDir.h"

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
  {
    ManualClock clock(SigTimer::clockCycles());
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
      clock.advance(1);
    }
    EXPECT_EQ(allocationsOnThisThread() - before, 0);
    EXPECT_EQ(messagesTo(*seq, seq->packets(), 0).size(), 16u * 8 + 16u * 2);
  }
}

TEST_F(RealTimePerformTest, CheckMakesNoSystemCallButTheDeviceWrites) {
  if (sanitizerRuntime) GTEST_SKIP() << "a sanitizer runtime makes system calls of its own";
  // Few enough messages for the socket to hold: a forked child has no thread
  // of the virtual sequencer emptying it.
  const std::vector<Track> piece = busyPiece(2);
  const std::string path = fileWith(96, {piece[0], piece[1], {{96 * 10000, {0xFE}}}});
  auto result = inChild([&] {
    ManualClock clock(SigTimer::clockCycles());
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
      clock.advance(1);
    }
    ::syscall(SYS_getpid);  // shows that the filter works
    const std::string report =
        std::to_string(perform.getBeatLocation()) + " beats, refused:" + refusedCalls();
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

// What the child of the timing test leaves for the parent: when each of its
// loop's checks began and ended, and when each packet was written, all on the
// system's monotonic clock, which both processes share. It lives in memory
// mapped before the fork, because the end of the performance ends the child.
struct PerformanceLog {
  static constexpr int kMaxChecks = 100000;
  static constexpr int kMaxWrites = 4096;
  struct Check {
    double began;
    double ended;
  };
  struct Written {
    double time;
    VirtualSequencer::Packet packet;
  };
  int checks = 0;
  int writes = 0;
  bool overflowed = false;
  Check check[kMaxChecks];
  Written written[kMaxWrites];
};

double monotonicMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Stamped in the writing thread as the write goes through, so no other
// thread's scheduling moves it.
void logWrite(const VirtualSequencer::Packet& packet, void* context) {
  PerformanceLog& log = *static_cast<PerformanceLog*>(context);
  if (log.writes == PerformanceLog::kMaxWrites) {
    log.overflowed = true;
    return;
  }
  log.written[log.writes++] = {monotonicMs(), packet};
}

// A three-second file at tempo 120, polled every millisecond on the real
// clock until the end of the performance ends the child; bench/
// midi_perform_bench measures the real spread.
//
// What is judged is the performer, not the machine's scheduler: a loaded
// machine may hold the loop off the processor for tens of milliseconds even
// at a real-time priority, and no performer can send while it is not
// running. So each event's time is taken where its packet is written, in
// the loop's own thread, and it is late only when a check that began more
// than the bound after its due time let it pass; it is early when written
// more than the bound before. A clock off by 1%, or an offset, still fails
// most events. The device must still receive every event, in order.
TEST_F(RealTimeClockTest, EveryEventArrivesInOrderNearItsDueTime) {
  constexpr int kBeats = 6;
  constexpr double kBoundMs = 20.0;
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

  void* shared = ::mmap(nullptr, sizeof(PerformanceLog), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  PerformanceLog& log = *new (shared) PerformanceLog;
  struct Unmap {
    void* at;
    ~Unmap() { ::munmap(at, sizeof(PerformanceLog)); }
  } unmap{shared};

  MidiOutPort_linux keepsTheDeviceOpen(1,
                                       1);  // the child's output reaches this process's recording
  auto r = inChild([&] {
    MidiPerform perform;
    {
      CapturedOut quiet;
      perform.read(path.c_str());
    }
    perform.open();
    MidiOutPort_linux start(1, 1);
    VirtualSequencer::setWriteListener(&logWrite, &log);
    // The performance starts between these two marks.
    start.rawsend(0xF8);
    perform.play();
    start.rawsend(0xFA);
    for (;;) {
      const double began = monotonicMs();
      perform.check();
      if (log.checks < PerformanceLog::kMaxChecks) {
        log.check[log.checks++] = {began, monotonicMs()};
      } else {
        log.overflowed = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(r.exitedWith(0)) << r;
  ASSERT_FALSE(log.overflowed);

  // Every event reaches the device, whole and in order.
  std::vector<Bytes> received;
  for (const VirtualSequencer::Packet& packet : seq->packets()) {
    const VirtualSequencer::Decoded decoded = seq->decode(packet);
    if (outputPortOf(*seq, decoded) != 0) continue;
    for (int i = 0; i < decoded.count; ++i) {
      if (decoded.bytes[i] >= 0x80 || received.empty()) received.emplace_back();
      received.back().push_back(decoded.bytes[i]);
    }
  }
  ASSERT_EQ(received.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(received[i], expected[i].bytes) << "event " << i;

  // The same events as the child wrote them.
  double earliestStart = -1;
  double latestStart = -1;
  struct Written {
    double time;
    Bytes bytes;
  };
  std::vector<Written> written;
  for (int w = 0; w < log.writes; ++w) {
    const PerformanceLog::Written& entry = log.written[w];
    const VirtualSequencer::Decoded decoded = seq->decode(entry.packet);
    const int port = outputPortOf(*seq, decoded);
    if (port == 1 && decoded.count == 1 && decoded.bytes[0] == 0xF8) earliestStart = entry.time;
    if (port == 1 && decoded.count == 1 && decoded.bytes[0] == 0xFA) latestStart = entry.time;
    if (port != 0) continue;
    for (int i = 0; i < decoded.count; ++i) {
      if (decoded.bytes[i] >= 0x80 || written.empty()) written.push_back({entry.time, {}});
      written.back().bytes.push_back(decoded.bytes[i]);
    }
  }
  ASSERT_GE(earliestStart, 0.0);
  ASSERT_GE(latestStart, earliestStart);
  ASSERT_EQ(written.size(), expected.size());
  ASSERT_GT(log.checks, 0);

  double worst = 0;
  double worstHeld = 0;
  int check = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "event " << i << " at tick " << expected[i].tick);
    EXPECT_EQ(written[i].bytes, expected[i].bytes);
    const double offset = expected[i].tick * 500.0 / 96;
    const double dueAtEarliest = earliestStart + offset;
    const double dueAtLatest = latestStart + offset;
    EXPECT_GE(written[i].time, dueAtEarliest - kBoundMs) << "written early";
    // The last check that began before the write and did not send the event.
    while (check + 1 < log.checks && log.check[check + 1].began <= written[i].time) ++check;
    const PerformanceLog::Check* passed = nullptr;
    for (int k = check; k >= 0; --k) {
      if (log.check[k].ended <= written[i].time) {
        passed = &log.check[k];
        break;
      }
    }
    if (passed) {
      EXPECT_LE(passed->began, dueAtLatest + kBoundMs)
          << "a check " << passed->began - dueAtLatest
          << " ms after the due time let the event pass";
    }
    worst = std::max(worst, std::fabs(written[i].time - dueAtLatest));
    if (passed)
      worstHeld = std::max(worstHeld, written[i].time - std::max(passed->ended, dueAtLatest));
  }
  RecordProperty("worst_spread_ms", std::to_string(worst));
  RecordProperty("worst_scheduling_delay_ms", std::to_string(worstHeld));
}

}  // namespace
