// Runs one of the built programs as a real process whose standard output is
// a pipe read while it runs, line by line, and whose standard error is kept
// in a file; the test can signal it and wait for its end.
#ifndef TAMBLO_TEST_LIVE_PROGRAM_H
#define TAMBLO_TEST_LIVE_PROGRAM_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRunner.h"
#include "TempDir.h"

namespace tamblo::test {

class LiveProgram {
 public:
  // setup runs in the child before the program starts.
  LiveProgram(
      const std::string& name, const std::vector<std::string>& args,
      const std::function<void()>& setup = [] {}) {
    errPath = folder.file("stderr");
    writeFile(errPath, "");
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      close(out[0]);
      setup();
      std::vector<std::string> words{programPath(name)};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    outFd = out[0];
  }
  ~LiveProgram() {
    if (pid > 0 && !endedQ) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (outFd >= 0) close(outFd);
  }
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  bool started() const { return pid > 0; }
  pid_t id() const { return pid; }

  // The next whole line of standard output (without its end), false when
  // none came in time or the output ended.
  bool readLine(std::string& line, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t end = pending.find('\n');
      if (end != std::string::npos) {
        line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }

  void signal(int number) { kill(pid, number); }
  // The reader goes away: the program's next write meets a closed pipe.
  void closeOutput() {
    close(outFd);
    outFd = -1;
  }

  // The exit status, 128 + the signal that ended it, or -1 when it did not
  // end in time. The rest of standard output stays readable by rest().
  int wait(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        endedQ = true;
        while (readSome(100)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > until) return -1;
      readSome(10);
    }
  }

  std::string rest() const { return pending; }
  std::string err() const { return readFile(errPath); }

 private:
  bool readSome(int timeoutMs) {
    if (outFd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs < 10 ? timeoutMs : 10));
      return false;
    }
    pollfd entry{outFd, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) return false;
    char block[4096];
    const ssize_t got = read(outFd, block, sizeof block);
    if (got <= 0) return false;
    pending.append(block, static_cast<size_t>(got));
    return true;
  }

  TempDir folder;
  std::string errPath;
  pid_t pid = -1;
  int outFd = -1;
  bool endedQ = false;
  std::string pending;
};

}  // namespace tamblo::test

#endif
