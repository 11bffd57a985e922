// Reading and writing large generated Standard MIDI Files: megabytes and
// events per second, for one track and for the same bytes spread over many
// tracks. The reader's progress lines go to a null stream, so the figures are
// those of parsing and building the model.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "Collection.h"
#include "MidiFile.h"
#include "_MFEvent.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietOut {
 public:
  QuietOut() : previous_(std::cout.rdbuf(&sink_)) {}
  ~QuietOut() { std::cout.rdbuf(previous_); }

 private:
  NullBuffer sink_;
  std::streambuf* previous_;
};

// The generated files live in a private folder removed at exit.
char folderName[] = "/tmp/midi_file_bench.XXXXXX";

std::string folder() {
  static const bool made = [] {
    if (!mkdtemp(folderName)) std::abort();
    std::atexit([] {
      const std::string command = std::string("rm -rf '") + folderName + "'";
      if (std::system(command.c_str()) != 0) std::cerr << "could not remove " << folderName << "\n";
    });
    return true;
  }();
  (void)made;
  return folderName;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// About totalBytes of note-ons and note-offs with small deltas, a controller
// now and then and running status in every other note, split evenly over the
// tracks, behind a track name.
struct Generated {
  std::string path;
  std::size_t bytes = 0;
  long events = 0;
};

// With stored false the events are text and system exclusive events, which
// the reader parses and skips: the figures are those of the parser alone.
const Generated& generated(int tracks, bool stored = true) {
  static std::map<std::pair<int, bool>, Generated> files;
  auto found = files.find({tracks, stored});
  if (found != files.end()) return found->second;
  constexpr std::size_t kTotal = 10 * 1000 * 1000;
  Generated g;
  std::string file = "MThd";
  put32(file, 6);
  file += std::string{0, 1, static_cast<char>(tracks >> 8), static_cast<char>(tracks & 0xFF), 1,
                      static_cast<char>(0xE0)};
  for (int t = 0; t < tracks; ++t) {
    std::string events = std::string{0, static_cast<char>(0xFF), 3, 5} + "track";
    unsigned seed = 12345u + static_cast<unsigned>(t);
    long count = 0;
    while (!stored && events.size() < kTotal / tracks) {
      events += std::string{1, static_cast<char>(0xFF), 0x01, 12} + "twelve bytes";
      events += std::string{1, static_cast<char>(0xF0), 5, 0x7E, 0x7F, 0x09, 0x01,
                            static_cast<char>(0xF7)};
      count += 2;
    }
    while (events.size() < kTotal / tracks) {
      seed = seed * 1103515245u + 12345u;
      const char key = static_cast<char>(36 + (seed >> 16) % 60);
      const char channel = static_cast<char>(t % 16);
      events += std::string{static_cast<char>((seed >> 8) % 100), static_cast<char>(0x90 | channel),
                            key, 100};
      events += std::string{static_cast<char>(0x81), 0x00, key, 0};  // running status
      count += 2;
      if ((seed >> 20) % 16 == 0) {
        events += std::string{0, static_cast<char>(0xB0 | channel), 7, 90};
        ++count;
      }
    }
    events += std::string{0, static_cast<char>(0xFF), 0x2F, 0};
    file += "MTrk";
    put32(file, static_cast<std::uint32_t>(events.size()));
    file += events;
    g.events += count;
  }
  g.path = folder() + "/generated-" + std::to_string(tracks) + (stored ? "" : "-skipped") + ".mid";
  std::ofstream(g.path, std::ios::binary) << file;
  g.bytes = file.size();
  return files[{tracks, stored}] = g;
}

void reportRates(benchmark::State& state, std::size_t bytes, long events) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(state.iterations() * events),
                                                  benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Read(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)));
  QuietOut quiet;
  for (auto _ : state) {
    auto file = std::make_unique<MidiFile>();
    if (file->read(g.path.c_str()) != 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(file->getNumEvents(0));
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  reportRates(state, g.bytes, g.events);
}

void BM_ReadSkippedEvents(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)), false);
  QuietOut quiet;
  for (auto _ : state) {
    MidiFile file;
    if (file.read(g.path.c_str()) != 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(file.getNumEvents(0));
  }
  reportRates(state, g.bytes, g.events);
}

// What the model itself costs: room for as many events in as many tracks as
// the generated file holds, each event given three bytes, with no parsing at
// all. Every event owns its bytes, so this is one allocation per event plus
// the events' own storage; reading cannot be faster than this.
void BM_EventStorage(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const Generated& g = generated(tracks);
  const unsigned char note[3] = {0x90, 60, 100};
  for (auto _ : state) {
    std::vector<std::unique_ptr<Collection<_MFEvent>>> model;
    for (int t = 0; t < tracks; ++t) {
      const long count = g.events / tracks + (t < g.events % tracks ? 1 : 0);
      auto track = std::make_unique<Collection<_MFEvent>>();
      track->setAllocSize(count);
      _MFEvent* events = track->getBase();
      for (long i = 0; i < count; ++i) {
        events[i].time = static_cast<int>(i);
        events[i].track = t;
        events[i].data.setSize(3);
        std::memcpy(events[i].data.getBase(), note, sizeof note);
      }
      model.push_back(std::move(track));
    }
    benchmark::DoNotOptimize(model.back()->getBase());
    state.PauseTiming();
    model.clear();
    state.ResumeTiming();
  }
  reportRates(state, g.bytes, g.events);
}

void BM_Write(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)));
  QuietOut quiet;
  MidiFile file;
  file.read(g.path.c_str());
  const std::string out = folder() + "/written.mid";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(out.c_str());
    state.ResumeTiming();
    file.write(out.c_str());
  }
  reportRates(state, g.bytes, g.events);
}

BENCHMARK(BM_Read)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSkippedEvents)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventStorage)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
