// A program that never includes <iostream>, linked with the shared library as
// an application is: nothing but the library can set the standard streams up
// here. Each mode makes the library write and prints beside it with stdio.
//   standard_streams_probe MODE
#include <cstdio>
#include <cstring>

#include "Event.h"
#include "LineDisplay.h"
#include "SigTimer.h"

#if defined(_GLIBCXX_IOSTREAM) || defined(_LIBCPP_IOSTREAM)
#error "the probe is a program without <iostream>"
#endif

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "event") == 0) {
    // Left unflushed: the exit writes it.
    Event e;
    e.setType(10);
    e.setTime1(-20);
    e.print();
    return 0;
  }
  if (std::strcmp(mode, "display") == 0) {
    std::printf("before\n");
    {
      LineDisplay line;
      line.display("hi", 0);
    }
    std::printf("after\n");
    return 0;
  }
  if (std::strcmp(mode, "fatal") == 0) {
    std::printf("before\n");
    SigTimer().setPeriod(0.5);
    std::printf("not reached\n");
    return 0;
  }
  return 2;
}
