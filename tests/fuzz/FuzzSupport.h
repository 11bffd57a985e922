// Shared by the fuzz targets: the library's own fatal exits are expected
// outcomes of bad input, so they become an exception that ends one input
// instead of the process; anything else (a crash, a sanitizer report, a hang)
// is a finding.
#ifndef TAMBLO_FUZZ_SUPPORT_H
#define TAMBLO_FUZZ_SUPPORT_H

#include <iostream>
#include <streambuf>

#include "foundation/DiagnosticHook.h"

namespace tamblo::fuzz {

struct ExpectedEnd {
  int status;
};

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

template <class Body>
int guarded(Body&& body) {
  static NullBuffer sink;
  static bool ready = [] {
    tamblo::detail::setEndHook([](int status) { throw ExpectedEnd{status}; });
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
    return true;
  }();
  (void)ready;
  try {
    body();
  } catch (const ExpectedEnd&) {
  }
  std::cout.clear();
  std::cerr.clear();
  std::cout.flags(std::ios::dec | std::ios::skipws);
  return 0;
}

}  // namespace tamblo::fuzz

#endif
