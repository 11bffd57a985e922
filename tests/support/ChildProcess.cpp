/*
 * Runs a body in a forked child whose output goes to two temporary files, then turns the child's
 * end and those files into a ChildResult. The parent first waits with a limit in endsWithin, which
 * leaves the child uncollected, kills it if the limit passes, and only then collects its status
 * through waitFor. The files are read after that, when the child can write no more. The fatal
 * checks are built on this result.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace tamblo::test {
namespace {

// The rewind is needed because the child's writes moved the file offset, which both processes
// share after the fork. Closing deletes the temporary file, so each can be read only once.
std::string readAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, n);
  }
  std::fclose(file);
  return text;
}

// Waits for the child, retrying only when a signal cut the wait short.
int waitFor(pid_t pid, int options, int& wstatus) {
  for (;;) {
    pid_t got = ::waitpid(pid, &wstatus, options);
    if (got >= 0) return got;
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
}

// True when the child ended within the time-out. A descriptor for the
// process lets poll wait for its end; without one (an old kernel) the
// parent looks every few milliseconds.
bool endsWithin(pid_t pid, unsigned seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (processFd >= 0) {
    for (;;) {
      // The time left is worked out anew on each round, so a signal that interrupts poll does not
      // lengthen the time-out. Once nothing is left, ready is 0 and the answer is false.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd entry{processFd, POLLIN, 0};
      int ready = left > 0 ? ::poll(&entry, 1, static_cast<int>(left)) : 0;
      if (ready < 0 && errno == EINTR) continue;
      ::close(processFd);
      return ready > 0;
    }
  }
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected by waitFor, which needs its status. With
    // WNOHANG and a child still running, the call succeeds and si_pid stays 0.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      return true;  // nothing left to wait for; waitFor reports it
    }
    if (info.si_pid == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ChildResult& r) {
  os << (r.exited ? "exit status " : "signal ") << r.status << (r.timedOut ? " (timed out)" : "")
     << "\nstdout: [" << r.out << "]\nstderr: [" << r.err << "]";
  return os;
}

ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options) {
  // Temporary files rather than pipes: the child may write more than a pipe holds.
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  if (!outFile || !errFile) throw std::runtime_error("tmpfile failed");

  std::cout.flush();
  std::cerr.flush();
  // Text still buffered at the fork would be copied into the child and come out in its captured
  // output too.
  std::fflush(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = options.stdinFd >= 0 ? options.stdinFd : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fileno(outFile), 1);
    dup2(fileno(errFile), 2);
    // An error state inherited from the parent's streams would make the child's writes through
    // them vanish.
    std::cout.clear();
    std::cerr.clear();
    body();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Leaves without running exit handlers or static destructors, and keeps the child from
    // returning into the parent's test run.
    _exit(0);
  }

  ChildResult result;
  if (!endsWithin(pid, options.timeoutSeconds)) {
    ::kill(pid, SIGKILL);
    result.timedOut = true;
  }
  int wstatus = 0;
  // Needed after a kill as well, so that the child does not remain a zombie and its final status
  // is known.
  waitFor(pid, 0, wstatus);
  result.exited = WIFEXITED(wstatus);
  // A child that calls exit(1) gives exited true and status 1; one killed after the time-out gives
  // exited false and status 9, the number of SIGKILL.
  result.status = result.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  result.out = readAll(outFile);
  result.err = readAll(errFile);
  return result;
}

::testing::AssertionResult endedFatally(const ChildResult& result, Stream stream,
                                        const std::string& text) {
  const std::string& named = stream == Stream::Out ? result.out : result.err;
  const std::string& other = stream == Stream::Out ? result.err : result.out;
  if (result.exitedWith(1) && named == text && other.empty()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected status 1, [" << text << "] on "
                                       << (stream == Stream::Out ? "stdout" : "stderr")
                                       << " and nothing on the other stream; got " << result;
}

::testing::AssertionResult endedFatally(const std::function<void()>& body, Stream stream,
                                        const std::string& text) {
  return endedFatally(runInChild(body), stream, text);
}

void expectFatalOnStderr(const std::function<void()>& body, const std::string& message) {
  EXPECT_TRUE(endedFatally(body, Stream::Err, message + "\n"));
}

}  // namespace tamblo::test
