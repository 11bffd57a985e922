// A program linked with the shared library that compares each of a new
// baton's fourteen hooks with RadioBatonEmptyBehavior, the default of them
// all, as an application does. Built as a position-independent program and
// as one at a fixed address: the latter refers to the function through its
// own linkage table entry, which the library must see as the function's
// address too. Prints the hooks that differ; the status is their count.
#include <cstdio>

#include "RadioBaton.h"
#include "VirtualSequencer.h"

int main() {
  VirtualSequencer sequencer;
  sequencer.install();
  RadioBaton baton;
  const struct {
    const char* name;
    void (*hook)();
  } hooks[] = {
      {"trigger1Behavior", baton.trigger1Behavior},
      {"trigger2Behavior", baton.trigger2Behavior},
      {"position1Behavior", baton.position1Behavior},
      {"position2Behavior", baton.position2Behavior},
      {"b1Behavior", baton.b1Behavior},
      {"b2Behavior", baton.b2Behavior},
      {"f1offBehavior", baton.f1offBehavior},
      {"f1onBehavior", baton.f1onBehavior},
      {"f2offBehavior", baton.f2offBehavior},
      {"f2onBehavior", baton.f2onBehavior},
      {"d1Behavior", baton.d1Behavior},
      {"d2Behavior", baton.d2Behavior},
      {"d3Behavior", baton.d3Behavior},
      {"d4Behavior", baton.d4Behavior},
  };
  int differing = 0;
  for (const auto& h : hooks) {
    if (h.hook != RadioBatonEmptyBehavior) {
      std::printf("%s differs\n", h.name);
      ++differing;
    }
  }
  std::printf("equal %d of 14\n", 14 - differing);
  return differing;
}
