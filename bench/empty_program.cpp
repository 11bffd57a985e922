// The smallest program there is, built four ways: linked with the shared
// library (and using one of its symbols, so that the link is kept), without
// it, without it but with the C++ runtime the library needs (one symbol of
// libstdc++, nothing set up), and with the C++ streams as well. The
// differences of their whole-process times are what loading the library
// costs every program.
#if defined(TAMBLO_LINKED)
#include "SigTimer.h"
#elif defined(TAMBLO_RUNTIME)
#include <exception>
#elif defined(TAMBLO_STREAMS)
#include <iostream>
#endif

int main() {
#if defined(TAMBLO_LINKED)
  return SigTimer::globalOffset == 0 ? 1 : 0;
#elif defined(TAMBLO_RUNTIME)
  return std::get_terminate() != nullptr ? 0 : 1;
#elif defined(TAMBLO_STREAMS)
  std::cout.flush();
  return 0;
#else
  return 0;
#endif
}
