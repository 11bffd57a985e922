// Reading generated Standard MIDI Files of 1, 10 and 100 MB in 1 to 65,535
// tracks in this process: MidiFile reading again into the same object (as a
// program reading file after file does) and into a fresh one, in the default
// and the complete way, beside libsmf and portsmf loading the same file and
// a bare copy of the file's bytes into memory and a bare write of as much
// memory as the events take, all in the same run. The
// arguments are the megabytes and the tracks. libsmf takes time growing with
// the number of events (more than their square in one track): it runs only
// on the files it reads within seconds.
// Test run: --benchmark_filter=^BM_(Read[A-Za-z]*/1/1|[A-Za-z]+/1/256)/
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "GeneratedMidiFile.h"
#include "MidiFile.h"
#include "_MFEvent.h"

#ifdef TAMBLO_BENCH_PORTSMF
#include <allegro.h>
#endif

#ifdef TAMBLO_BENCH_LIBSMF
extern "C" long smfLoadAndCount(const char* path);
#endif

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The reader's progress lines go nowhere: parsing and building are measured.
class QuietOut {
 public:
  QuietOut() : previous(std::cout.rdbuf(&sink)) {}
  ~QuietOut() { std::cout.rdbuf(previous); }
  QuietOut(const QuietOut&) = delete;
  QuietOut& operator=(const QuietOut&) = delete;

 private:
  NullBuffer sink;
  std::streambuf* previous;
};

struct Generated {
  std::string path;
  std::size_t bytes = 0;
  long events = 0;
};

// One file at a time is kept: the largest take a hundred megabytes each.
const Generated& generated(int megabytes, int tracks) {
  static char folder[] = "/tmp/midi_file_scaling_bench.XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(folder)) std::abort();
    std::atexit([] {
      const std::string command = std::string("rm -rf '") + folder + "'";
      if (std::system(command.c_str()) != 0) std::cerr << "could not remove " << folder << "\n";
    });
    return true;
  }();
  (void)made;
  static std::pair<int, int> current{0, 0};
  static Generated file;
  if (current != std::make_pair(megabytes, tracks)) {
    if (!file.path.empty()) ::unlink(file.path.c_str());
    const tamblo::bench::GeneratedMidiFile g =
        tamblo::bench::generateMidiFile(tracks, static_cast<std::size_t>(megabytes) * 1000 * 1000);
    file.path = std::string(folder) + "/notes-" + std::to_string(megabytes) + "-" +
                std::to_string(tracks) + ".mid";
    std::ofstream(file.path, std::ios::binary) << g.bytes;
    file.bytes = g.bytes.size();
    file.events = g.storedEvents;
    current = {megabytes, tracks};
  }
  return file;
}

const Generated& generated(const benchmark::State& state) {
  return generated(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

void reportRates(benchmark::State& state, const Generated& g) {
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(g.bytes) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["events/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * g.events), benchmark::Counter::kIsRate);
}

long eventsIn(MidiFile& file) {
  long events = 0;
  for (int t = 0; t < file.getNumTracks(); ++t) events += file.getNumEvents(t);
  return events;
}

// The file's bytes read into memory a program already has: what any reader
// pays before it parses.
void BM_ReferenceFileCopy(benchmark::State& state) {
  const Generated& g = generated(state);
  std::vector<char> bytes(g.bytes);
  for (auto _ : state) {
    const int fd = ::open(g.path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != g.bytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.data());
  }
  reportRates(state, g);
}

// Writing as many bytes as the model's events take into memory a program
// already has: what building them costs at the least.
void BM_ReferenceEventMemory(benchmark::State& state) {
  const Generated& g = generated(state);
  std::vector<unsigned char> memory(static_cast<std::size_t>(g.events) * sizeof(_MFEvent));
  unsigned char value = 0;
  for (auto _ : state) {
    std::memset(memory.data(), ++value, memory.size());
    benchmark::DoNotOptimize(memory.data());
  }
  reportRates(state, g);
}

void readInto(benchmark::State& state, MidiFile& file, const Generated& g) {
  if (file.read(g.path.c_str()) != 1) state.SkipWithError("read failed");
}

// One object reading the file again and again: its events' memory is kept
// from the first reading, which is not timed.
void BM_Read(benchmark::State& state) {
  const Generated& g = generated(state);
  QuietOut quiet;
  MidiFile file;
  readInto(state, file, g);
  for (auto _ : state) readInto(state, file, g);
  if (eventsIn(file) != g.events) state.SkipWithError("events missing");
  reportRates(state, g);
}

void BM_ReadComplete(benchmark::State& state) {
  const Generated& g = generated(state);
  QuietOut quiet;
  MidiFile file;
  file.setComplete(true);
  readInto(state, file, g);
  for (auto _ : state) readInto(state, file, g);
  reportRates(state, g);
}

// A fresh object each time: the memory is new, and given back at the end
// (not timed).
void BM_ReadFresh(benchmark::State& state) {
  const Generated& g = generated(state);
  QuietOut quiet;
  for (auto _ : state) {
    auto file = std::make_unique<MidiFile>();
    readInto(state, *file, g);
    state.PauseTiming();
    file.reset();
    state.ResumeTiming();
  }
  reportRates(state, g);
}

#ifdef TAMBLO_BENCH_PORTSMF
void BM_Portsmf(benchmark::State& state) {
  const Generated& g = generated(state);
  for (auto _ : state) {
    auto seq = std::make_unique<Alg_seq>(g.path.c_str(), true);
    if (seq->get_read_error() != 0) state.SkipWithError("portsmf could not read");
    benchmark::DoNotOptimize(seq->tracks());
    state.PauseTiming();
    seq.reset();
    state.ResumeTiming();
  }
  reportRates(state, g);
}
#endif

#ifdef TAMBLO_BENCH_LIBSMF
void BM_Libsmf(benchmark::State& state) {
  const Generated& g = generated(state);
  for (auto _ : state) {
    if (smfLoadAndCount(g.path.c_str()) != g.events + state.range(1) * 2) {
      state.SkipWithError("libsmf read another number of events");
    }
  }
  reportRates(state, g);
}
#endif

// Every reader of one file before the next file is made, so that each is
// generated once and only one is kept.
struct Registered {
  Registered() {
    using Body = void (*)(benchmark::State&);
    const std::pair<const char*, Body> readers[] = {
        {"BM_ReferenceFileCopy", BM_ReferenceFileCopy},
        {"BM_ReferenceEventMemory", BM_ReferenceEventMemory},
        {"BM_Read", BM_Read},
        {"BM_ReadComplete", BM_ReadComplete},
        {"BM_ReadFresh", BM_ReadFresh},
#ifdef TAMBLO_BENCH_PORTSMF
        {"BM_Portsmf", BM_Portsmf},
#endif
#ifdef TAMBLO_BENCH_LIBSMF
        {"BM_Libsmf", BM_Libsmf},
#endif
    };
    for (int megabytes : {1, 10, 100}) {
      for (int tracks : {1, 16, 256, 4096, 65535}) {
        for (const auto& [name, body] : readers) {
          const bool slow = megabytes > 10 || (megabytes == 10 && tracks != 256) || tracks == 65535;
          if (std::string(name) == "BM_Libsmf" && slow) continue;
          benchmark::RegisterBenchmark(name, body)
              ->Args({megabytes, tracks})
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime();
        }
      }
    }
  }
} registered;

}  // namespace
