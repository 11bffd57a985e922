// The performer's check on a file of many tracks, each holding one note far
// ahead, beside the same notes in a single track: with the next due event
// kept in a heap, a check costs the same however many tracks there are.
// Reading the file is measured too, against the same notes in one track.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "MidiFile.h"
#include "MidiPerform.h"
#include "VirtualSequencer.h"

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void putVlv(std::string& out, std::uint32_t value) {
  std::string bytes(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  out += bytes;
}

// notes notes, one at tick 100000 + n each, in tracks tracks.
std::string pathOf(int notes, int tracks) {
  const std::string path = "/tmp/midi_file_many_tracks_bench." + std::to_string(getpid()) + "." +
                           std::to_string(tracks) + ".mid";
  std::string file = "MThd";
  put32(file, 6);
  file +=
      std::string{0, 1, static_cast<char>(tracks >> 8), static_cast<char>(tracks & 0xFF), 0, 96};
  const int perTrack = notes / tracks;
  for (int t = 0; t < tracks; ++t) {
    std::string events;
    std::uint32_t last = 0;
    for (int i = 0; i < perTrack; ++i) {
      const std::uint32_t tick = 100000 + static_cast<std::uint32_t>(t * perTrack + i);
      putVlv(events, tick - last);
      last = tick;
      events += std::string{static_cast<char>(0x90), 60, 100};
    }
    events += std::string{0, static_cast<char>(0xFF), 0x2F, 0};
    file += "MTrk";
    put32(file, static_cast<std::uint32_t>(events.size()));
    file += events;
  }
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

constexpr int kNotes = 65535;

void BM_Read(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const std::string path = pathOf(kNotes, tracks);
  std::ostringstream quiet;
  std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
  for (auto _ : state) {
    MidiFile file;
    if (file.read(path.c_str()) != 1) state.SkipWithError("read failed");
    quiet.str("");
  }
  std::cout.rdbuf(previous);
  ::unlink(path.c_str());
}

void BM_CheckWithNothingDue(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const std::string path = pathOf(kNotes, tracks);
  VirtualSequencer sequencer;
  sequencer.install();
  {
    MidiPerform perform;
    std::ostringstream quiet;
    std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
    perform.read(path.c_str());
    std::cout.rdbuf(previous);
    perform.open();
    perform.play();
    for (auto _ : state) perform.check();
  }
  ::unlink(path.c_str());
}

BENCHMARK(BM_Read)->Arg(1)->Arg(kNotes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckWithNothingDue)->Arg(1)->Arg(kNotes)->UseRealTime();

}  // namespace
