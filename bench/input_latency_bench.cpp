// How soon a message injected into the virtual sequencer can be seen:
// from the injection to MidiInPort_linux::getCount counting it, one message
// at a time, the reader asleep in poll before each (the application's thread
// waits a millisecond between messages and spins on getCount). The reference
// is a bare thread that polls and reads a socket of the same kind and counts
// each message for a thread that spins on that count, at the same priority.
// Arguments: messages, whether every processor is kept busy (stress-ng),
// whether the real-time mode is on (it raises the reader; the bare thread is
// raised to the reader's priority, the spinning thread to the caller's).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BusyMachine.h"
#include "MidiInPort_linux.h"
#include "SigTimer.h"
#include "VirtualSequencer.h"

namespace {

using tamblo::bench::BusyMachine;
using tamblo::bench::RealTimeMode;
using tamblo::bench::reportDelays;

using Clock = std::chrono::steady_clock;

// The input reader's priority in the real-time mode.
constexpr int kReaderPriority = 50;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void pause() {
  const timespec millisecond{0, 1'000'000};
  nanosleep(&millisecond, nullptr);
}

void setPriority(pthread_t thread, bool realtime) {
  sched_param parameters{};
  parameters.sched_priority = realtime ? kReaderPriority : 0;
  pthread_setschedparam(thread, realtime ? SCHED_FIFO : SCHED_OTHER, &parameters);
}

struct Setting {
  int messages;
  bool loaded;
  bool realtime;
};

Setting settingOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), state.range(1) != 0, state.range(2) != 0};
}

VirtualSequencer& device() {
  static VirtualSequencer* made = [] {
    auto* sequencer = new VirtualSequencer;
    sequencer->install();
    sequencer->setRecordingLimit(0);
    return sequencer;
  }();
  return *made;
}

// One port for the process: the reader starts once and ends with the last
// port. The counter rate is known before the first stamp.
MidiInPort_linux& inputPort() {
  static MidiInPort_linux* made = [] {
    device();
    (void)SigTimer::getCpuSpeed();
    return new MidiInPort_linux(0, 1);
  }();
  return *made;
}

void BM_InjectionToGetCount(benchmark::State& state) {
  const Setting setting = settingOf(state);
  MidiInPort_linux& port = inputPort();
  BusyMachine busy(setting.loaded);
  if (!busy.ready(setting.loaded)) {
    state.SkipWithError("stress-ng did not start");
    return;
  }
  std::vector<double> delays;
  bool realtime = false;
  {
    RealTimeMode mode(setting.realtime);
    realtime = mode.grantedQ();
    const unsigned char note[3] = {0x90, 60, 100};
    for (auto _ : state) {
      for (int i = 0; i < setting.messages; ++i) {
        pause();
        const Clock::time_point start = Clock::now();
        device().inject(0, note, 3);
        while (port.getCount() == 0) {
        }
        delays.push_back(msSince(start));
        port.extract();
      }
    }
  }
  // The reader lives as long as the process: back to normal for the next run.
  setPriority(MidiInPort_linux::midiInThread, false);
  state.counters["realtime"] = realtime ? 1 : 0;
  reportDelays(state, delays, "latency");
}

// What the bare reader does with a message: one read of its packets, counted.
struct BareReader {
  int fd;
  std::atomic<int> count{0};
  std::atomic<bool> stopQ{false};
};

void readBare(BareReader& reader) {
  pollfd watched{reader.fd, POLLIN, 0};
  unsigned char packets[64];
  while (!reader.stopQ.load(std::memory_order_relaxed)) {
    if (poll(&watched, 1, 100) <= 0) continue;
    const ssize_t got = read(reader.fd, packets, sizeof packets);
    if (got > 0) reader.count.fetch_add(1, std::memory_order_release);
  }
}

void BM_BarePollAndRead(benchmark::State& state) {
  const Setting setting = settingOf(state);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  BusyMachine busy(setting.loaded);
  if (!busy.ready(setting.loaded)) {
    state.SkipWithError("stress-ng did not start");
    return;
  }
  BareReader reader{ends[1]};
  std::vector<double> delays;
  bool realtime = false;
  {
    RealTimeMode mode(setting.realtime);
    realtime = mode.grantedQ();
    std::thread thread(readBare, std::ref(reader));
    setPriority(thread.native_handle(), realtime);
    // A time mark and the three bytes, as the device delivers a message.
    const unsigned char packets[16] = {2, 1, 0, 0, 5, 0x90, 0, 0, 5, 60, 0, 0, 5, 100, 0, 0};
    int seen = 0;
    for (auto _ : state) {
      for (int i = 0; i < setting.messages; ++i) {
        pause();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(write(ends[0], packets, sizeof packets));
        while (reader.count.load(std::memory_order_acquire) == seen) {
        }
        delays.push_back(msSince(start));
        ++seen;
      }
    }
    reader.stopQ = true;
    thread.join();
  }
  close(ends[0]);
  close(ends[1]);
  state.counters["realtime"] = realtime ? 1 : 0;
  reportDelays(state, delays, "latency");
}

void settings(benchmark::internal::Benchmark* b) {
  b->ArgNames({"messages", "load", "realtime"});
  for (int messages : {200, 2000}) {
    for (int load : {0, 1}) {
      for (int realtime : {0, 1}) b->Args({messages, load, realtime});
    }
  }
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// The test suite's brief run sends a few messages on an idle machine.
// Test run: --benchmark_filter=messages:200/load:0/
BENCHMARK(BM_InjectionToGetCount)->Apply(settings);
BENCHMARK(BM_BarePollAndRead)->Apply(settings);
