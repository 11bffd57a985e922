// Internal: what happens when the library ends the process. Fuzz targets and
// tests can turn the endings into exceptions, so one process survives the
// expected fatal exits; parts of the library can put outside state back first.
#ifndef TAMBLO_DIAGNOSTIC_HOOK_H
#define TAMBLO_DIAGNOSTIC_HOOK_H

namespace tamblo::detail {

// Called with the exit status instead of ending the process; it must not
// return (throw, longjmp or end the process itself). Null restores the default.
using EndHook = void (*)(int status);
void setEndHook(EndHook hook);

// Run, in the order added, just before the process ends through a fatal
// message or Diagnostic::end: for state outside the process that must not be
// left behind, such as a terminal in raw mode. Adding the same function again
// does nothing; at most a handful can be held.
using EndCleanup = void (*)();
void addEndCleanup(EndCleanup cleanup);

}  // namespace tamblo::detail

#endif
