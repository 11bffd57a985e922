// Internal: lets fuzz targets and tests turn the library's process endings into
// exceptions, so one process can survive the expected fatal exits.
#ifndef TAMBLO_DIAGNOSTIC_HOOK_H
#define TAMBLO_DIAGNOSTIC_HOOK_H

namespace tamblo::detail {

// Called with the exit status instead of ending the process; it must not
// return (throw, longjmp or end the process itself). Null restores the default.
using EndHook = void (*)(int status);
void setEndHook(EndHook hook);

}  // namespace tamblo::detail

#endif
