#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace tamblo::test {
namespace {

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

}  // namespace

std::ostream& operator<<(std::ostream& os, const ChildResult& r) {
  os << (r.exited ? "exit status " : "signal ") << r.status << "\nstdout: [" << r.out
     << "]\nstderr: [" << r.err << "]";
  return os;
}

ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options) {
  // Temporary files rather than pipes: the child may write more than a pipe holds.
  std::FILE* outFile = std::tmpfile();
  std::FILE* errFile = std::tmpfile();
  if (!outFile || !errFile) throw std::runtime_error("tmpfile failed");

  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = options.stdinFd >= 0 ? options.stdinFd : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fileno(outFile), 1);
    dup2(fileno(errFile), 2);
    std::cout.clear();
    std::cerr.clear();
    alarm(options.timeoutSeconds);
    body();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(0);
  }

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ChildResult result;
  result.exited = WIFEXITED(wstatus);
  result.status = result.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  result.out = readAll(outFile);
  result.err = readAll(errFile);
  return result;
}

void expectFatalOnStderr(const std::function<void()>& body, const std::string& message) {
  auto r = runInChild(body);
  EXPECT_TRUE(r.exitedWith(1)) << r;
  EXPECT_EQ(r.err, message + "\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace tamblo::test
