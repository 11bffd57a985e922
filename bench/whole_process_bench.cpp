// Whole processes, from the start of the program to its end, each beside a
// reference of the same size of job run in the same run: an empty program
// linked with the library against the same program unlinked (bare, with
// the C++ runtime loaded, and with the C++ streams set up too), and reading
// MIDI files (small ones of 10 KB and 53 KB, one of 10 MB) against midicsv reading the
// same file; tamblo-smf --csv of the 10 MB file against midicsv writing the same
// text; and tamblo-smf --info over a batch of 2,000 files (10 to 100 KB) at one
// and at several jobs, against midicsv run once for each file, against one
// python3 process going through every file with mido for the same summary
// (its tracks, events, notes and duration in seconds), and, when
// TAMBLO_BENCH_BASELINE_SMF names another build's tamblo-smf, against that
// program doing the same. The files are generated once, into a temporary
// folder. The brief run of the test suite leaves the mido loop out: it takes
// over a minute.
// Test run: --benchmark_filter=-ReferenceMidoBatch
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GeneratedMidiFile.h"

extern char** environ;

namespace {

const std::string kBench = TAMBLO_BENCH_BINARY_DIR;
const std::string kPrograms = TAMBLO_PROGRAMS_BINARY_DIR;

// Runs the words as a process, its output to /dev/null; the exit status, or
// -1 when it could not start or was killed.
int run(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Files {
  std::string folder;
  std::string tiny;
  std::string small;
  std::string large;
  std::vector<std::string> batch;
};

constexpr int kBatchFiles = 2000;

const Files& files() {
  static const Files made = [] {
    Files f;
    char folder[] = "/tmp/tamblo-whole-process-XXXXXX";
    f.folder = mkdtemp(folder);
    f.tiny = f.folder + "/ten-kilobytes.mid";
    f.small = f.folder + "/small.mid";
    f.large = f.folder + "/ten-megabytes.mid";
    run({kBench + "/midi_file_generate", "4", "0.010", f.tiny});
    run({kBench + "/midi_file_generate", "4", "0.053", f.small});
    run({kBench + "/midi_file_generate", "16", "10", f.large});
    for (int i = 0; i < kBatchFiles; ++i) {
      f.batch.push_back(f.folder + "/batch-" + std::to_string(i) + ".mid");
      const std::size_t bytes = 10000 + static_cast<std::size_t>(i % 10) * 10000;
      std::ofstream(f.batch.back(), std::ios::binary)
          << tamblo::bench::generateMidiFile(1 + i % 16, bytes).bytes;
    }
    std::atexit([] {
      for (const std::string& name : files().batch) unlink(name.c_str());
      unlink(files().tiny.c_str());
      unlink(files().small.c_str());
      unlink(files().large.c_str());
      rmdir(files().folder.c_str());
    });
    return f;
  }();
  return made;
}

bool available(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  return run({"sh", "-c", "command -v " + program}) == 0;
}

// A status other than 0 spoils the figure (the empty program linked with
// the library gives 0 when the load has set the zero point).
void runProcesses(benchmark::State& state, const std::vector<std::string>& words) {
  if (!available(words[0])) {
    state.SkipWithError((words[0] + " is not available").c_str());
    return;
  }
  for (auto _ : state) {
    const int status = run(words);
    if (status != 0) {
      state.SkipWithError(("exit status " + std::to_string(status)).c_str());
      break;
    }
  }
}

void BM_EmptyProgramLinked(benchmark::State& state) {
  runProcesses(state, {kBench + "/empty_program_linked"});
}
void BM_BareEmptyProgram(benchmark::State& state) {
  runProcesses(state, {kBench + "/empty_program"});
}
// The C++ runtime, which the library brings with it: loaded alone, and
// with the standard streams set up as well.
void BM_BareEmptyProgramWithRuntime(benchmark::State& state) {
  runProcesses(state, {kBench + "/empty_program_runtime"});
}
void BM_BareEmptyProgramWithStreams(benchmark::State& state) {
  runProcesses(state, {kBench + "/empty_program_streams"});
}

void BM_SmfCountTenKilobytes(benchmark::State& state) {
  runProcesses(state, {kPrograms + "/tamblo-smf", "--count", files().tiny});
}
void BM_ReferenceMidicsvTenKilobytes(benchmark::State& state) {
  runProcesses(state, {"midicsv", files().tiny, "/dev/null"});
}

void BM_SmfCountSmallFile(benchmark::State& state) {
  runProcesses(state, {kPrograms + "/tamblo-smf", "--count", files().small});
}
void BM_ReferenceMidicsvSmallFile(benchmark::State& state) {
  runProcesses(state, {"midicsv", files().small, "/dev/null"});
}

void BM_ReadTenMegabytes(benchmark::State& state) {
  runProcesses(state, {kBench + "/midi_file_count", files().large});
}
void BM_SmfCountTenMegabytes(benchmark::State& state) {
  runProcesses(state, {kPrograms + "/tamblo-smf", "--count", files().large});
}
void BM_ReferenceMidicsvTenMegabytes(benchmark::State& state) {
  runProcesses(state, {"midicsv", files().large, "/dev/null"});
}

// The text midicsv writes, to /dev/null.
void BM_SmfCsvTenMegabytes(benchmark::State& state) {
  runProcesses(state, {kPrograms + "/tamblo-smf", "--csv", files().large});
}

// --info of every file of the batch, one job or state.range(0) at once.
void BM_SmfInfoBatch(benchmark::State& state) {
  std::vector<std::string> words{kPrograms + "/tamblo-smf", "--info", "-j",
                                 std::to_string(state.range(0))};
  words.insert(words.end(), files().batch.begin(), files().batch.end());
  runProcesses(state, words);
  state.counters["files"] = kBatchFiles;
}
// midicsv once for each file of the batch, one after another.
void BM_ReferenceMidicsvBatch(benchmark::State& state) {
  if (!available("midicsv")) {
    state.SkipWithError("midicsv is not available");
    return;
  }
  for (auto _ : state) {
    for (const std::string& file : files().batch) {
      if (run({"midicsv", file, "/dev/null"}) != 0) {
        state.SkipWithError("midicsv failed");
        return;
      }
    }
  }
  state.counters["files"] = kBatchFiles;
}

// Another build's tamblo-smf (the one before a change, say) doing what
// BM_SmfInfoBatch/1 does, when the environment names one.
void BM_ReferenceBaselineInfoBatch(benchmark::State& state) {
  const char* program = std::getenv("TAMBLO_BENCH_BASELINE_SMF");
  if (program == nullptr || *program == '\0') {
    state.SkipWithError("TAMBLO_BENCH_BASELINE_SMF names no other tamblo-smf");
    return;
  }
  std::vector<std::string> words{program, "--info", "-j", "1"};
  words.insert(words.end(), files().batch.begin(), files().batch.end());
  runProcesses(state, words);
  state.counters["files"] = kBatchFiles;
}

// What --info says of each file that a mido user works out alike: tracks,
// events (end of track among them), notes and the duration in seconds
// through the tempo changes of every track.
const char kMidoSummary[] = R"(import sys
import mido


def summary(name):
    f = mido.MidiFile(name)
    tempos = []
    end = events = notes = 0
    for track in f.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == 'note_on' and m.velocity > 0:
                notes += 1
            elif m.type == 'set_tempo':
                tempos.append((tick, m.tempo))
        events += len(track)
        end = max(end, tick)
    tempos.sort(key=lambda change: change[0])
    seconds, at, tempo = 0.0, 0, 500000
    for tick, then in tempos:
        if tick >= end:
            break
        seconds += mido.tick2second(tick - at, f.ticks_per_beat, tempo)
        at, tempo = tick, then
    seconds += mido.tick2second(end - at, f.ticks_per_beat, tempo)
    return len(f.tracks), events, notes, seconds


for name in sys.argv[1:]:
    tracks, events, notes, seconds = summary(name)
    print(f'{name}: {tracks} tracks, {events} events, {notes} notes, {seconds:.3f} s')
)";

// The python3 that has mido: Debian's python3-mido is for the system's
// python3, which need not be the first on the path. "" when there is none.
std::string pythonWithMido() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (available(python) && run({python, "-c", "import mido"}) == 0) return python;
  }
  return std::string();
}

// One python3 process reading every file of the batch with mido, one after
// another, as BM_SmfInfoBatch/1 reads them.
void BM_ReferenceMidoBatch(benchmark::State& state) {
  const std::string python = pythonWithMido();
  if (python.empty()) {
    state.SkipWithError("python3 with mido (python3-mido) is not available");
    return;
  }
  std::vector<std::string> words{python, "-c", kMidoSummary};
  words.insert(words.end(), files().batch.begin(), files().batch.end());
  runProcesses(state, words);
  state.counters["files"] = kBatchFiles;
}

}  // namespace

BENCHMARK(BM_EmptyProgramLinked)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEmptyProgram)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEmptyProgramWithRuntime)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEmptyProgramWithStreams)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmfCountTenKilobytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceMidicsvTenKilobytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmfCountSmallFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceMidicsvSmallFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTenMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmfCountTenMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceMidicsvTenMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmfCsvTenMegabytes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmfInfoBatch)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceBaselineInfoBatch)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceMidicsvBatch)->UseRealTime()->Unit(benchmark::kMillisecond);
// A minute or more a run: once is enough.
BENCHMARK(BM_ReferenceMidoBatch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
