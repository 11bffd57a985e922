#include <gtest/gtest.h>

#include <iostream>

#include "ChildProcess.h"
#include "Diagnostic.h"

using tamblo::Diagnostic;
using tamblo::test::endedFatally;
using tamblo::test::Stream;
using tamblo::test::runInChild;

TEST(Diagnostic, FatalWritesOneLineOnTheNamedStreamAndEndsWithStatusOne) {
  auto err = runInChild([] { Diagnostic::fatalParts(Diagnostic::Err, "Error: value ", 5, " max ", -1L); });
  EXPECT_TRUE(endedFatally(err, Stream::Err, "Error: value 5 max -1\n"));

  auto out = runInChild([] { Diagnostic::fatal(Diagnostic::Out, "Error: cannot open"); });
  EXPECT_TRUE(endedFatally(out, Stream::Out, "Error: cannot open\n"));
}

TEST(Diagnostic, ValuesAreDecimalWhateverTheStreamWasLeftIn) {
  auto r = runInChild([] {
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
  auto r = runInChild([] {
    std::cout << "unflushed";
    Diagnostic::end(0);
  });
  EXPECT_TRUE(r.exitedWith(0)) << r;
  EXPECT_EQ(r.out, "unflushed");
}
