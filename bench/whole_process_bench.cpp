// Whole processes, from the start of the program to its end, each beside a
// reference of the same size of job run in the same run: an empty program
// linked with the library against the same program unlinked (bare, with
// the C++ runtime loaded, and with the C++ streams set up too), and reading
// MIDI files (small ones of 10 KB and 53 KB, one of 10 MB) against midicsv reading the
// same file; tamblo-smf --csv of the 10 MB file against midicsv writing the same
// text; and tamblo-smf --info over a batch of 2,000 files (10 to 100 KB) at one
// and at several jobs, against midicsv run once for each file. The files are
// generated once, into a temporary folder.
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
BENCHMARK(BM_ReferenceMidicsvBatch)->UseRealTime()->Unit(benchmark::kMillisecond);
