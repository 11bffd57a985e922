// The smallest program there is, built three ways: linked with the shared
// library (and using one of its symbols, so that the link is kept), without
// it, and without it but with the C++ streams, which load the same C++
// runtime the library needs. The differences of their whole-process times
// are what loading the library costs every program.
#if defined(TAMBLO_LINKED)
#include "SigTimer.h"
#elif defined(TAMBLO_STREAMS)
#include <iostream>
#endif

int main() {
#if defined(TAMBLO_LINKED)
  return SigTimer::globalOffset == 0 ? 1 : 0;
#elif defined(TAMBLO_STREAMS)
  std::cout.flush();
  return 0;
#else
  return 0;
#endif
}
