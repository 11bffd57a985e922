// Reading and writing large generated Standard MIDI Files: megabytes and
// events per second, for one track and for the same bytes spread over many
// tracks, and the heap blocks reading takes per event. The reader's progress
// lines go to a null stream, so the figures are those of parsing and building
// the model.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "Collection.h"
#include "GeneratedMidiFile.h"
#include "MidiFile.h"
#include "_MFEvent.h"

// Every heap block of the process, the library's included, is counted.
namespace {
std::atomic<long> heapBlocks{0};
}

// Out of line, so that the compiler does not pair the malloc inside with a
// delete it sees elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
  heapBlocks.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

struct Generated {
  std::string path;
  std::size_t bytes = 0;
  long events = 0;
};

const Generated& generated(int tracks, bool stored = true) {
  static std::map<std::pair<int, bool>, Generated> files;
  auto found = files.find({tracks, stored});
  if (found != files.end()) return found->second;
  const tamblo::bench::GeneratedMidiFile file =
      tamblo::bench::generateMidiFile(tracks, 10 * 1000 * 1000, stored);
  Generated g;
  g.path = folder() + "/generated-" + std::to_string(tracks) + (stored ? "" : "-skipped") + ".mid";
  std::ofstream(g.path, std::ios::binary) << file.bytes;
  g.bytes = file.bytes.size();
  g.events = file.storedEvents;
  return files[{tracks, stored}] = g;
}

void reportRates(benchmark::State& state, std::size_t bytes, long events) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(state.iterations() * events),
                                                  benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
}

// References for the same run: loading the file's bytes, and writing as much
// fresh memory as the events of the model take (56 bytes each), which is
// what a machine's memory allows at best.
void BM_ReferenceLoadBytes(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::ifstream in(g.path, std::ios::binary);
    std::vector<char> bytes(g.bytes);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  reportRates(state, g.bytes, g.events);
}

void BM_ReferenceFreshMemory(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)));
  const std::size_t size = static_cast<std::size_t>(g.events) * sizeof(_MFEvent);
  for (auto _ : state) {
    void* memory = std::malloc(size);
    std::memset(memory, 1, size);
    benchmark::DoNotOptimize(memory);
    state.PauseTiming();
    std::free(memory);
    state.ResumeTiming();
  }
  reportRates(state, g.bytes, g.events);
}

void BM_Read(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)));
  QuietOut quiet;
  long blocks = 0;
  long events = 0;
  for (auto _ : state) {
    auto file = std::make_unique<MidiFile>();
    const long before = heapBlocks.load(std::memory_order_relaxed);
    if (file->read(g.path.c_str()) != 1) state.SkipWithError("read failed");
    blocks += heapBlocks.load(std::memory_order_relaxed) - before;
    state.PauseTiming();
    for (int t = 0; t < file->getNumTracks(); ++t) events += file->getNumEvents(t);
    file.reset();
    state.ResumeTiming();
  }
  if (events != state.iterations() * g.events) state.SkipWithError("events missing");
  reportRates(state, g.bytes, g.events);
  state.counters["allocs/event"] = static_cast<double>(blocks) / static_cast<double>(events);
}

// The complete reading of the same files, beside the default one: it also
// keeps the track names and the ends of track.
void BM_ReadComplete(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)));
  QuietOut quiet;
  for (auto _ : state) {
    auto file = std::make_unique<MidiFile>();
    file->setComplete(true);
    if (file->read(g.path.c_str()) != 1) state.SkipWithError("read failed");
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  reportRates(state, g.bytes, g.events);
}

// Text and system exclusive events, which the complete reading keeps and
// the default one skips.
void BM_ReadCompleteSkippedEvents(benchmark::State& state) {
  const Generated& g = generated(static_cast<int>(state.range(0)), false);
  QuietOut quiet;
  for (auto _ : state) {
    MidiFile file;
    file.setComplete(true);
    if (file.read(g.path.c_str()) != 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(file.getNumEvents(0));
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
// all; reading cannot be faster than this.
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

BENCHMARK(BM_ReferenceLoadBytes)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceFreshMemory)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Read)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadComplete)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadSkippedEvents)->Arg(1)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCompleteSkippedEvents)
    ->Arg(1)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EventStorage)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Write)
    ->Arg(1)
    ->Arg(16)
    ->Arg(256)
    ->Arg(3000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
