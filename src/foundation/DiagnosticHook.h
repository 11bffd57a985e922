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

// Output that must reach its file before the process ends through a fatal
// message or Diagnostic::end, which run no destructor: the buffer of an open
// file stream, a MIDI file being streamed whose track length is still a
// placeholder. finish(owner) runs once, newest owner first, before the
// cleanups above, and only in the process that added it: a forked child
// leaves the files of its parent alone. Adding an owner again replaces its
// function; an owner removes itself before it goes away.
using EndFinish = void (*)(void* owner);
void addEndFinish(void* owner, EndFinish finish);
void removeEndFinish(void* owner);

}  // namespace tamblo::detail

#endif
