// Runs one of the built command-line programs on a real pseudo-terminal, as a
// user at a terminal runs it: keys typed (Ctrl-C included) go through the
// terminal's line discipline, and everything the program writes comes back.
#ifndef TAMBLO_TEST_PTY_PROCESS_H
#define TAMBLO_TEST_PTY_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRunner.h"

namespace tamblo::test {

class PtyProcess {
 public:
  PtyProcess(const std::string& name, const std::vector<std::string>& args,
             const std::vector<std::string>& environment = {}) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) execProgram(name, args, environment);
  }
  ~PtyProcess() {
    if (pid > 0 && !endedQ) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool started() const { return pid > 0 && master >= 0; }

  void type(const std::string& keys) {
    if (::write(master, keys.data(), keys.size()) < 0) return;
  }

  // Reads what the program writes until text appears or the time runs out;
  // true when it appeared. Everything read stays in output().
  bool waitFor(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (shown.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
        return shown.find(text) != std::string::npos;
      }
    }
    return true;
  }

  // Waits for the program to end, reading its output meanwhile; the exit
  // status, 128 + the signal number, or -1 when it did not end in time.
  int wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        endedQ = true;
        while (readSome(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      readSome(20);
    }
  }

  const std::string& output() const { return shown; }

 private:
  bool readSome(int timeoutMs) {
    pollfd entry{master, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return false;  // EIO once the program has closed the terminal
    shown.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid = -1;
  int master = -1;
  bool endedQ = false;
  std::string shown;
};

}  // namespace tamblo::test

#endif
