// Runs a piece of code in a forked child and reports how the child ended and
// what it wrote on standard output and standard error, kept apart; and the
// one check of a fatal path: status 1, the exact text on the named stream,
// nothing on the other.
#ifndef TAMBLO_TEST_CHILD_PROCESS_H
#define TAMBLO_TEST_CHILD_PROCESS_H

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace tamblo::test {

struct ChildResult {
  bool exited = false;    // ended through exit/_Exit (else: by a signal)
  int status = -1;        // exit status when exited, else the signal number
  bool timedOut = false;  // killed by the parent after its time-out
  std::string out;        // everything written on standard output
  std::string err;        // everything written on standard error

  bool exitedWith(int code) const { return exited && status == code; }
};

std::ostream& operator<<(std::ostream& os, const ChildResult& r);

struct ChildOptions {
  // Descriptor that becomes the child's standard input; -1 gives /dev/null.
  int stdinFd = -1;
  // The parent kills the child (SIGKILL) when it has not ended after this
  // many seconds; the result then says timedOut.
  unsigned timeoutSeconds = 60;
};

// The body runs in the child with standard output and error redirected; when
// it returns, the child flushes its streams and exits with status 0.
ChildResult runInChild(const std::function<void()>& body, const ChildOptions& options = {});

enum class Stream { Out, Err };

// Success when the child ended with status 1 after writing exactly text on
// the stream (the fatal message and its end of line, after anything the
// child wrote there before it) and nothing on the other stream.
//   EXPECT_TRUE(endedFatally(result, Stream::Err, "Error: ...\n")) << c.what;
::testing::AssertionResult endedFatally(const ChildResult& result, Stream stream,
                                        const std::string& text);
// The same for a body run in a child.
::testing::AssertionResult endedFatally(const std::function<void()>& body, Stream stream,
                                        const std::string& text);

// Shorthand: the body ends the process with the message and an end of line
// on standard error.
void expectFatalOnStderr(const std::function<void()>& body, const std::string& message);

}  // namespace tamblo::test

#endif
