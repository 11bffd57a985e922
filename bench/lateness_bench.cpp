// How late a performance's messages leave: a file played through MidiPerform
// on the virtual sequencer. The time each message is written is taken in the
// writing thread by the virtual sequencer's write listener; its lateness is
// that time less its due time from the start of play. Each way of playing
// has a bare loop beside it that writes the same packets itself when they
// are due, under the same load and priority (its writes are raw, past the
// listener, so it notes their times itself). Both also show how late the
// system woke the loop (wake_...).
//
// Two ways of waking:
// - Grid: a loop that wakes on a millisecond grid (clock_nanosleep to
//   absolute times) and checks the performer on each pass, its clock in
//   whole milliseconds; the bare loop sleeps to the same grid and also sees
//   time in whole milliseconds, so the performer can do no better than it.
//   The piece: sixty-fourth notes at ever-changing distances from the grid.
// - Due: the performer timed by the clock's fraction (setFineTiming), the
//   loop sleeping until the next due time (getDueInMs, clock_nanosleep to
//   that absolute time on the monotonic clock), as tamblo-play plays; the
//   bare loop sleeps to each message's exact due time. The piece: notes 5 ms
//   apart and a controller every 20 ms, all on whole milliseconds (half: 0)
//   or all on half milliseconds (half: 1).
//
// Arguments: the piece's length in seconds, whether every processor is kept
// busy (stress-ng), whether the library's real-time mode is on (realtime
// says whether the system granted it), and for the due way the half.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BusyMachine.h"
#include "MidiOutPort_linux.h"
#include "MidiPerform.h"
#include "Sequencer_linux.h"
#include "TrackChunk.h"
#include "VirtualSequencer.h"

namespace {

using tamblo::bench::BusyMachine;
using tamblo::bench::RealTimeMode;
using tamblo::bench::reportDelays;

constexpr int kTicksPerBeat = 480;
// The piece of the due way: a tick lasts half a millisecond at tempo 120.
constexpr int kDueTicksPerBeat = 1000;

using Event = tamblo::bench::TrackEvent;
using tamblo::bench::bigEndian;
using tamblo::bench::trackChunk;

// Sixty-fourth notes, a chord on every beat and a controller every eighth:
// about 80 messages a second, at ever-changing distances from the grid.
std::vector<std::vector<Event>> pieceOf(int beats) {
  std::vector<Event> melody, chords, controls;
  const int step = kTicksPerBeat / 16;
  for (int n = 0; n < beats * 16; ++n) {
    const unsigned char key = static_cast<unsigned char>(60 + n % 12);
    melody.push_back({n * step, {0x90, key, 100}});
    melody.push_back({n * step + step / 2, {0x80, key, 0}});
  }
  for (int beat = 0; beat < beats; ++beat) {
    for (unsigned char key : {48, 52, 55})
      chords.push_back({beat * kTicksPerBeat, {0x91, key, 80}});
    for (unsigned char key : {48, 52, 55})
      chords.push_back({beat * kTicksPerBeat + 400, {0x91, key, 0}});
    for (int eighth = 0; eighth < 2; ++eighth) {
      controls.push_back({beat * kTicksPerBeat + eighth * 240 + 7,
                          {0xB2, 7, static_cast<unsigned char>((beat + eighth) % 128)}});
    }
  }
  return {melody, chords, controls};
}

// Notes 5 ms apart, 2 ms long, and a controller every 20 ms, each on a whole
// millisecond or, half, half a millisecond later.
std::vector<std::vector<Event>> duePieceOf(int seconds, bool half) {
  std::vector<Event> notes, controls;
  const int offset = half ? 1 : 0;
  for (int n = 0; n < seconds * 200; ++n) {
    const unsigned char key = static_cast<unsigned char>(60 + n % 12);
    notes.push_back({10 * n + offset, {0x90, key, 100}});
    notes.push_back({10 * n + 4 + offset, {0x80, key, 0}});
  }
  for (int n = 0; n < seconds * 50; ++n)
    controls.push_back({40 * n + 2 + offset, {0xB2, 7, static_cast<unsigned char>(n % 128)}});
  return {notes, controls};
}

struct Piece {
  double msPerTick = 0;
  std::string path;
  std::vector<std::vector<Event>> tracks;
  std::vector<Event> inOrder;  // as the performer sends them: by tick, then track
};

// due: the piece of the due way, half says which.
Piece writePiece(int seconds, bool due, bool half) {
  Piece piece;
  const int division = due ? kDueTicksPerBeat : kTicksPerBeat;
  piece.msPerTick = 500.0 / division;  // tempo 120
  piece.tracks = due ? duePieceOf(seconds, half) : pieceOf(seconds * 2);
  for (const auto& track : piece.tracks)
    piece.inOrder.insert(piece.inOrder.end(), track.begin(), track.end());
  std::stable_sort(piece.inOrder.begin(), piece.inOrder.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  auto tracks = piece.tracks;
  // One more track, far beyond the piece, so that the performer goes on.
  tracks.push_back({{seconds * 2 * division * 100, {0xFE}}});
  char path[] = "/tmp/tamblo-lateness-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  piece.path = path;
  std::ofstream out(path, std::ios::binary);
  out << "MThd" << bigEndian(6, 4) << bigEndian(1, 2) << bigEndian(tracks.size(), 2)
      << bigEndian(static_cast<unsigned long>(division), 2);
  for (const auto& track : tracks) out << trackChunk(track);
  return piece;
}

class Performance : public MidiPerform {
 public:
  bool pieceDone(int tracks) {
    for (int i = 0; i < tracks; ++i) {
      if (trackIndex[i] < midifile.getNumEvents(i)) return false;
    }
    return true;
  }
};

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point origin, Clock::time_point when) {
  return std::chrono::duration<double, std::milli>(when - origin).count();
}

// When each message to port 0 began to be written: its status byte's packet.
struct Writes {
  std::vector<Clock::time_point> times;
  std::atomic<size_t> count{0};
};

void noteWrite(const VirtualSequencer::Packet& packet, void* context) {
  auto* writes = static_cast<Writes*>(context);
  if (packet.bytes[0] != 5 || packet.bytes[1] < 0x80 || packet.bytes[2] != 0) return;
  const size_t index = writes->count.load(std::memory_order_relaxed);
  if (index < writes->times.size()) writes->times[index] = Clock::now();
  writes->count.store(index + 1, std::memory_order_relaxed);
}

// The grid both loops wake on: whole milliseconds from start.
class Grid {
 public:
  Grid() { clock_gettime(CLOCK_MONOTONIC, &next); }
  // Sleeps to the next grid point; how late the wake-up was, in ms.
  double sleep() {
    next.tv_nsec += 1'000'000;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      next.tv_sec += 1;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - next.tv_sec) * 1e3 +
           static_cast<double>(now.tv_nsec - next.tv_nsec) / 1e6;
  }

 private:
  timespec next{};
};

timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec later(timespec at, double ms) {
  const auto ns = static_cast<long long>(ms * 1e6);
  at.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  at.tv_nsec += static_cast<long>(ns % 1'000'000'000);
  if (at.tv_nsec >= 1'000'000'000) {
    at.tv_nsec -= 1'000'000'000;
    at.tv_sec += 1;
  }
  return at;
}

// Sleeps until the absolute time; how late the wake-up was, in ms.
double sleepUntil(const timespec& at) {
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
  }
  const timespec now = monotonicNow();
  return static_cast<double>(now.tv_sec - at.tv_sec) * 1e3 +
         static_cast<double>(now.tv_nsec - at.tv_nsec) / 1e6;
}

struct Measured {
  std::vector<double> late;
  std::vector<double> wake;
};

// Writes the piece's message next when it is due by elapsed ms, with those
// due with it; returns the index after them.
size_t writeDue(const Piece& piece, size_t next, double elapsed, int fd, Writes& writes) {
  while (next < piece.inOrder.size() && piece.inOrder[next].tick * piece.msPerTick <= elapsed) {
    // Raw writes pass the listener by: the loop notes the time itself.
    writes.times[writes.count.load(std::memory_order_relaxed)] = Clock::now();
    writes.count.fetch_add(1, std::memory_order_relaxed);
    for (unsigned char byte : piece.inOrder[next].bytes) {
      const unsigned char packet[4] = {5, byte, 0, 0};
      benchmark::DoNotOptimize(::write(fd, packet, 4));
    }
    ++next;
  }
  return next;
}

// performer: MidiPerform plays the piece; else the bare loop writes it. due:
// the due way of waking, else the grid.
void measure(benchmark::State& state, bool performer, bool due) {
  const int seconds = static_cast<int>(state.range(0));
  const bool loaded = state.range(1) != 0;
  const bool half = due && state.range(3) != 0;
  const Piece piece = writePiece(seconds, due, half);
  Measured all;
  bool realtime = false;
  {
    VirtualSequencer::Config config;
    config.midiPorts = {"Performance"};
    VirtualSequencer sequencer(config);
    sequencer.install();
    sequencer.setRecordingLimit(0);
    BusyMachine busy(loaded);
    if (!busy.ready(loaded)) {
      state.SkipWithError("stress-ng did not start");
      std::remove(piece.path.c_str());
      return;
    }
    RealTimeMode mode(state.range(2) != 0);
    realtime = mode.grantedQ();
    for (auto _ : state) {
      Performance perform;
      {
        std::ostringstream quiet;
        std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
        perform.read(piece.path.c_str());
        std::cout.rdbuf(previous);
      }
      perform.open();
      MidiOutPort_linux out(0, 1);
      const int fd = Sequencer_linux::getFd();
      Writes writes;
      writes.times.resize(piece.inOrder.size() + 16);
      VirtualSequencer::setWriteListener(noteWrite, &writes);
      Grid grid;
      const Clock::time_point start = Clock::now();
      const timespec monotonicStart = monotonicNow();
      std::vector<double> wake;
      wake.reserve(static_cast<size_t>(seconds) * 1100);
      const int tracks = static_cast<int>(piece.tracks.size());
      if (performer && due) {
        perform.setFineTiming(true);
        perform.play();
        for (;;) {
          perform.check();
          if (perform.pieceDone(tracks)) break;
          wake.push_back(sleepUntil(later(monotonicNow(), perform.getDueInMs())));
        }
      } else if (performer) {
        perform.play();
        while (!perform.pieceDone(tracks)) {
          perform.check();
          wake.push_back(grid.sleep());
        }
      } else if (due) {
        size_t next = 0;
        while (next < piece.inOrder.size()) {
          const double dueMs = piece.inOrder[next].tick * piece.msPerTick;
          wake.push_back(sleepUntil(later(monotonicStart, dueMs)));
          next = writeDue(piece, next, msSince(start, Clock::now()), fd, writes);
        }
      } else {
        size_t next = 0;
        while (next < piece.inOrder.size()) {
          const auto elapsed = static_cast<int>(msSince(start, Clock::now()));
          next = writeDue(piece, next, elapsed, fd, writes);
          wake.push_back(grid.sleep());
        }
      }
      VirtualSequencer::setWriteListener(nullptr, nullptr);
      state.PauseTiming();
      if (writes.count.load() != piece.inOrder.size()) {
        state.SkipWithError("messages were lost");
        break;
      }
      for (size_t i = 0; i < piece.inOrder.size(); ++i) {
        all.late.push_back(msSince(start, writes.times[i]) -
                           piece.inOrder[i].tick * piece.msPerTick);
      }
      all.wake.insert(all.wake.end(), wake.begin(), wake.end());
      state.ResumeTiming();
    }
  }
  std::remove(piece.path.c_str());
  state.counters["realtime"] = realtime ? 1 : 0;
  reportDelays(state, all.wake, "wake");
  reportDelays(state, all.late, "late");
}

void BM_PerformLateness(benchmark::State& state) { measure(state, true, false); }
void BM_BareLoopLateness(benchmark::State& state) { measure(state, false, false); }
void BM_PerformDueLateness(benchmark::State& state) { measure(state, true, true); }
void BM_BareDueLoopLateness(benchmark::State& state) { measure(state, false, true); }

void lengths(benchmark::internal::Benchmark* b) {
  b->ArgNames({"seconds", "load", "realtime"});
  for (int load : {0, 1}) {
    for (int realtime : {0, 1}) b->Args({1, load, realtime});
  }
  for (int load : {0, 1}) {
    for (int realtime : {0, 1}) b->Args({10, load, realtime});
  }
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void dueLengths(benchmark::internal::Benchmark* b) {
  b->ArgNames({"seconds", "load", "realtime", "half"});
  for (int seconds : {1, 10}) {
    for (int load : {0, 1}) {
      for (int realtime : {0, 1}) {
        for (int half : {0, 1}) b->Args({seconds, load, realtime, half});
      }
    }
  }
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// The test suite's brief run plays the shortest piece on an idle machine.
// Test run: --benchmark_filter=seconds:1/load:0/realtime:0(/half:1)?/
BENCHMARK(BM_PerformLateness)->Apply(lengths);
BENCHMARK(BM_BareLoopLateness)->Apply(lengths);
BENCHMARK(BM_PerformDueLateness)->Apply(dueLengths);
BENCHMARK(BM_BareDueLoopLateness)->Apply(dueLengths);
