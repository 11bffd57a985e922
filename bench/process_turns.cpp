// Whole processes taking turns: each round runs every program once, in the
// order given, so that what the machine does meanwhile falls on all of them
// alike. Prints each program's median wall time (and quartiles) in
// milliseconds, and the median over the first program's.
// process_turns ROUNDS PROGRAM...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The wall time of one run in milliseconds, its output to /dev/null; a
// negative value when it could not start or did not end with status 0.
double runOnce(const std::string& program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::atoi(argv[1]) < 1) {
    std::fprintf(stderr, "usage: process_turns ROUNDS PROGRAM...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::vector<std::string> programs(argv + 2, argv + argc);
  std::vector<std::vector<double>> times(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const double ms = runOnce(programs[i]);
      if (ms < 0) {
        std::fprintf(stderr, "%s did not run to a status of 0\n", programs[i].c_str());
        return 1;
      }
      times[i].push_back(ms);
    }
  }
  double first = 0;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::vector<double>& t = times[i];
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2];
    if (i == 0) first = median;
    std::printf("%-40s %7.3f ms  (quartiles %.3f %.3f)  %.3fx\n", programs[i].c_str(), median,
                t[t.size() / 4], t[t.size() * 3 / 4], median / first);
  }
  return 0;
}
