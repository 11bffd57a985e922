// Runs a piece of code in a forked child and reports how the child ended and
// what it wrote on standard output and standard error, kept apart.
#ifndef TAMBLO_TEST_CHILD_PROCESS_H
#define TAMBLO_TEST_CHILD_PROCESS_H

#include <functional>
#include <ostream>
#include <string>

namespace tamblo::test {

struct ChildResult {
  bool exited = false;   // ended through exit/_Exit (else: by a signal)
  int status = -1;       // exit status when exited, else the signal number
  std::string out;       // everything written on standard output
  std::string err;       // everything written on standard error

  bool exitedWith(int code) const { return exited && status == code; }
};

std::ostream& operator<<(std::ostream& os, const ChildResult& r);

struct ChildOptions {
  // Descriptor that becomes the child's standard input; -1 gives /dev/null.
  int stdinFd = -1;
  // The child is killed with SIGALRM after this many seconds.
  unsigned timeoutSeconds = 60;
};

// The body runs in the child with standard output and error redirected; when
// it returns, the child flushes its streams and exits with status 0.
ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options = {});

// Expects the body to end the process with status 1 after writing exactly the
// message and an end of line on standard error, and nothing on standard output.
void expectFatalOnStderr(const std::function<void()>& body, const std::string& message);

}  // namespace tamblo::test

#endif
