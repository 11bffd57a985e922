/*
 * Checks what Diagnostic prints and how it ends a process. Each ending runs in a child, and the
 * parent then inspects the exit status, the captured output and the files the child wrote. The
 * later tests concern buffered file streams: an ending has to write out those opened by the ending
 * process, but not those inherited from its parent by the fork.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Diagnostic.h"
#include "FileIO.h"
#include "TempDir.h"

using tamblo::Diagnostic;
using tamblo::test::endedFatally;
using tamblo::test::runInChild;
using tamblo::test::Stream;

TEST(Diagnostic, FatalWritesOneLineOnTheNamedStreamAndEndsWithStatusOne) {
  auto err =
      runInChild([] { Diagnostic::fatalParts(Diagnostic::Err, "Error: value ", 5, " max ", -1L); });
  EXPECT_TRUE(endedFatally(err, Stream::Err, "Error: value 5 max -1\n"));

  auto out = runInChild([] { Diagnostic::fatal(Diagnostic::Out, "Error: cannot open"); });
  EXPECT_TRUE(endedFatally(out, Stream::Out, "Error: cannot open\n"));
}

TEST(Diagnostic, ValuesAreDecimalWhateverTheStreamWasLeftIn) {
  auto r = runInChild([] {
    // Left in hexadecimal, the stream would print 255 as ff.
    std::cout << std::hex;
    Diagnostic::fatalParts(Diagnostic::Out, "Error: ", 255);
  });
  EXPECT_EQ(r.out, "Error: 255\n");
}

TEST(Diagnostic, WarningGoesOnAndEarlierOutputIsKept) {
  auto r = runInChild([] {
    std::cout << "before ";
    Diagnostic::warningParts(Diagnostic::Err, "Warning: odd ", 3);
    std::cout << "after";
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "before after");
  EXPECT_EQ(r.err, "Warning: odd 3\n");
}

TEST(Diagnostic, EndFlushesPendingOutputAndUsesTheStatus) {
  // Text still held by std::cout would be lost if the process ended without a flush.
  auto r = runInChild([] {
    std::cout << "unflushed";
    Diagnostic::end(0);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "unflushed");
}

// The ending skips every destructor; what file streams still buffer must not
// be lost with them.
TEST(Diagnostic, EndingWritesOutWhatOpenFileStreamsBuffer) {
  tamblo::test::TempDir dir;
  struct Case {
    const char* name;
    std::function<void()> end;
    int status;
  };
  const std::vector<Case> cases = {
      {"end", [] { Diagnostic::end(0); }, 0},
      {"fatal", [] { Diagnostic::fatal(Diagnostic::Err, "Error: gone"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    auto r = runInChild([&] {
      // Still in scope but already closed when the process ends, so the ending also meets a stream
      // with nothing left to write.
      FileIO closedEarly(dir.file(std::string(c.name) + ".closed").c_str(), std::ios::out);
      closedEarly.close();
      // Has no matching delete, so the line reaches the file only if the ending itself writes it
      // out.
      auto* log = new FileIO(path.c_str(), std::ios::out);
      *log << "buffered line\n";
      c.end();
    });
    EXPECT_TRUE(r.exitedWith(c.status)) << r;
    EXPECT_EQ(tamblo::test::readFile(path), "buffered line\n");
  }
}

TEST(Diagnostic, ForkedChildLeavesTheBuffersOfItsParentAlone) {
  tamblo::test::TempDir dir;
  const std::string path = dir.file("parent.txt");
  {
    FileIO log(path.c_str(), std::ios::out);
    log << "written once\n";
    // The child starts with a copy of the unwritten line. If its ending wrote that copy, the file
    // would not be empty below, and the line would appear a second time once the parent closes
    // log.
    auto r = runInChild([] { Diagnostic::end(0); });
    EXPECT_TRUE(r.exitedWith(0)) << r;
    EXPECT_EQ(tamblo::test::readFile(path), "");
  }
  EXPECT_EQ(tamblo::test::readFile(path), "written once\n");
}

TEST(Diagnostic, StreamsMadeInTheChildAfterAForkAreStillWrittenOut) {
  tamblo::test::TempDir dir;
  const std::string path = dir.file("child.txt");
  // Opened before the fork, so the child holds an inherited stream beside its own and must still
  // write out its own.
  FileIO parentLog(dir.file("parent.txt").c_str(), std::ios::out);
  auto r = runInChild([&] {
    auto* log = new FileIO(path.c_str(), std::ios::out);
    *log << "from the child\n";
    Diagnostic::end(0);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(tamblo::test::readFile(path), "from the child\n");
}
