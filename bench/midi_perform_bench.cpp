// How closely a performance keeps time: a file of the given number of
// seconds at tempo 120 (480 ticks per beat, notes, chords and controllers in
// three tracks) is played on the virtual sequencer from a loop that checks
// once every millisecond. For every message the spread is its arrival at
// the device less its due time; the counters give its median, 99th
// percentile and largest value in milliseconds. The second argument asks
// for a real-time priority (SCHED_FIFO) for the loop and the device's
// reading thread, as a playing program would; realtime says whether the
// system granted it.
//
// The device stamps arrivals on a clock of its own. Its offset from this
// program's clock is the smallest delay seen over bytes sent to a second
// port before playing, so the spread includes no more of the device's own
// wake-up time than the fastest of those bytes did.
//
// The spread has two parts of up to a millisecond each that no loop can
// remove: the performer's clock counts whole milliseconds, and the loop
// looks only once a millisecond. Beyond them it is how late the system
// wakes the loop, which loop_late_p99_ms and loop_late_max_ms show apart.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MidiOutPort_linux.h"
#include "MidiPerform.h"
#include "TrackChunk.h"
#include "VirtualSequencer.h"

namespace {

constexpr int kTicksPerBeat = 480;
constexpr double kMsPerTick = 500.0 / kTicksPerBeat;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point origin, Clock::time_point when) {
  return std::chrono::duration<double, std::milli>(when - origin).count();
}

// Asks for a real-time priority for the calling thread and the threads it
// makes from now on; false where the system refuses.
bool raisePriority() {
  sched_param priority = {};
  priority.sched_priority = 10;
  return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority) == 0;
}

void lowerPriority() {
  sched_param normal = {};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
}

using Event = tamblo::bench::TrackEvent;
using tamblo::bench::bigEndian;
using tamblo::bench::trackChunk;

// Sixteenth notes, a three-note chord on every beat and a controller every
// eighth, over the given number of beats.
std::vector<std::vector<Event>> pieceOf(int beats) {
  std::vector<Event> melody, chords, controls;
  const int sixteenth = kTicksPerBeat / 4;
  for (int n = 0; n < beats * 4; ++n) {
    const unsigned char key = static_cast<unsigned char>(60 + n % 12);
    melody.push_back({n * sixteenth, {0x90, key, 100}});
    melody.push_back({n * sixteenth + sixteenth / 2, {0x80, key, 0}});
  }
  for (int beat = 0; beat < beats; ++beat) {
    for (unsigned char key : {48, 52, 55})
      chords.push_back({beat * kTicksPerBeat, {0x91, key, 80}});
    for (unsigned char key : {48, 52, 55})
      chords.push_back({beat * kTicksPerBeat + 400, {0x91, key, 0}});
    controls.push_back({beat * kTicksPerBeat, {0xB2, 7, static_cast<unsigned char>(beat % 128)}});
    controls.push_back({beat * kTicksPerBeat + 240, {0xB2, 10, 64}});
  }
  return {melody, chords, controls};
}

// Keeps one more track with an event far beyond the piece, so that the
// process is not ended when the piece is over, and tells when it is.
class Performance : public MidiPerform {
 public:
  bool pieceDone(int tracks) {
    for (int i = 0; i < tracks; ++i) {
      if (trackIndex[i] < midifile.getNumEvents(i)) return false;
    }
    return true;
  }
};

bool onMidiPort(const VirtualSequencer::Decoded& decoded, int port) {
  return decoded.target == VirtualSequencer::Decoded::MidiPort && decoded.device == port;
}

double percentile(const std::vector<double>& sorted, double p) {
  const size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

void BM_PlayAtTempo120PolledEveryMillisecond(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const int beats = seconds * 2;
  auto piece = pieceOf(beats);
  std::vector<std::vector<Event>> tracks = piece;
  tracks.push_back({{beats * kTicksPerBeat * 100, {0xFE}}});

  char path[] = "/tmp/tamblo-perform-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << "MThd" << bigEndian(6, 4) << bigEndian(1, 2) << bigEndian(tracks.size(), 2)
        << bigEndian(kTicksPerBeat, 2);
    for (const auto& track : tracks) out << trackChunk(track);
  }

  // The messages in the order the performer sends them: by tick, then track.
  struct Due {
    int tick;
    size_t track;
  };
  std::vector<Due> dues;
  for (size_t t = 0; t < piece.size(); ++t) {
    for (const Event& event : piece[t]) dues.push_back({event.tick, t});
  }
  std::stable_sort(dues.begin(), dues.end(), [](const Due& a, const Due& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
  });

  const bool realtime = state.range(1) != 0 && raisePriority();
  std::vector<double> spreads;
  std::vector<double> late;
  {
    VirtualSequencer::Config config;
    config.midiPorts = {"Performance", "Start"};
    VirtualSequencer sequencer(config);  // its reading thread takes this thread's priority
    sequencer.install();
    for (auto _ : state) {
      Performance perform;
      {
        std::ostringstream quiet;
        std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
        perform.read(path);
        std::cout.rdbuf(previous);
      }
      perform.open();
      MidiOutPort_linux start(1, 1);
      sequencer.clearPackets();
      const Clock::time_point origin = Clock::now();
      std::vector<double> markersSent;
      for (int i = 0; i < 20; ++i) {
        markersSent.push_back(msSince(origin, Clock::now()));
        start.rawsend(0xF8);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const double playedAt = msSince(origin, Clock::now());
      perform.play();
      auto next = Clock::now();
      std::vector<double> loopLate;  // how late each pass of the loop began
      while (!perform.pieceDone(static_cast<int>(piece.size()))) {
        loopLate.push_back(msSince(next, Clock::now()));
        perform.check();
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
      }

      state.PauseTiming();
      late.insert(late.end(), loopLate.begin(), loopLate.end());
      std::vector<double> markersArrived;
      std::vector<double> arrivals;
      for (const VirtualSequencer::Packet& packet : sequencer.packets()) {
        const VirtualSequencer::Decoded decoded = sequencer.decode(packet);
        if (onMidiPort(decoded, 1) && decoded.count == 1 && decoded.bytes[0] == 0xF8) {
          markersArrived.push_back(packet.time);
        }
        if (onMidiPort(decoded, 0) && decoded.count == 1 && decoded.bytes[0] >= 0x80) {
          arrivals.push_back(packet.time);
        }
      }
      if (markersArrived.size() != markersSent.size() || arrivals.size() != dues.size()) {
        state.SkipWithError("messages were lost");
        break;
      }
      double offset = markersArrived[0] - markersSent[0];
      for (size_t i = 1; i < markersSent.size(); ++i) {
        offset = std::min(offset, markersArrived[i] - markersSent[i]);
      }
      for (size_t i = 0; i < dues.size(); ++i) {
        spreads.push_back(arrivals[i] - offset - (playedAt + dues[i].tick * kMsPerTick));
      }
      state.ResumeTiming();
    }
  }
  if (realtime) lowerPriority();
  std::remove(path);
  if (spreads.empty()) return;
  std::sort(spreads.begin(), spreads.end());
  state.counters["messages"] = static_cast<double>(dues.size());
  state.counters["realtime"] = realtime ? 1 : 0;
  state.counters["spread_min_ms"] = spreads.front();
  state.counters["spread_p50_ms"] = percentile(spreads, 0.50);
  state.counters["spread_p99_ms"] = percentile(spreads, 0.99);
  state.counters["spread_max_ms"] = spreads.back();
  std::sort(late.begin(), late.end());
  state.counters["loop_late_p99_ms"] = percentile(late, 0.99);
  state.counters["loop_late_max_ms"] = late.back();
}

}  // namespace

// The test suite's brief run plays the shortest piece only.
// Test run: --benchmark_filter=seconds:1/
BENCHMARK(BM_PlayAtTempo120PolledEveryMillisecond)
    ->ArgNames({"seconds", "realtime"})
    ->Args({1, 0})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
